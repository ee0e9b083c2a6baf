#include "charset.hpp"

#include <gtest/gtest.h>

#include <string>

#include "cp865.hpp"

namespace kit {
namespace {

// The C library's converters are part of the system: one it lacks fails its cases.
bool converts(const Charset& cs, const char* codeset) {
  if (!cs.is_ascii()) return true;
  ADD_FAILURE() << "iconv does not know " << codeset;
  return false;
}

TEST(Charset, Glyphs) {
  struct Case {
    const char* codeset;
    Byte code;
    const char* want;
  } cases[] = {
      {"UTF-8", 'A', "A"},
      {"UTF-8", 145, "\xC3\xA6"},      // æ
      {"UTF-8", 196, "\xE2\x94\x80"},  // ─
      {"UTF-8", 1, "\xE2\x98\xBA"},    // ☺
      {"UTF-8", 0, " "},
      {"UTF-8", 255, "\xC2\xA0"},
      {"ISO-8859-1", 145, "\xE6"},
      {"ISO-8859-1", 155, "\xF8"},
      {"ISO-8859-1", 134, "\xE5"},
      {"ISO-8859-1", 225, "\xDF"},  // ß
      {"ISO-8859-1", 171, "\xBD"},  // ½
      {"ISO-8859-1", 196, "?"},     // no box drawing
      {"ISO-8859-1", 127, "?"},     // ⌂
      {"ISO-8859-1", 1, "?"},       // a DOS symbol, never a control byte
      {"ISO-8859-1", 0, " "},
      {"ISO-8859-15", 171, "?"},  // -15 gave ½ away
      {"ISO-8859-15", 134, "\xE5"},
      {"CP850", 145, "\x91"},
      {"CP850", 155, "\x9B"},
      {"CP850", 205, "\xCD"},  // ═
      {"CP850", 158, "?"},     // ₧, where 850 has ×
      {"CP865", 157, "\x9D"},
      {"CP865", 176, "\xB0"},
      {"CP865", 'z', "z"},
      {"KOI8-R", 196, "\x80"},  // ─
      {"KOI8-R", 248, "\x9C"},  // °
      {"KOI8-R", 145, "?"},
      {"EUC-JP", 'A', "A"},
      {"EUC-JP", 196, "?"},  // a glyph of two bytes would take two columns
      {"ANSI_X3.4-1968", 145, "?"},
      {"ANSI_X3.4-1968", 255, " "},
      {"ANSI_X3.4-1968", 'z', "z"},
      {"ANSI_X3.4-1968", 0, " "},
      {"no such charset", 145, "?"},
  };
  for (const Case& c : cases) {
    Charset cs(c.codeset);
    EXPECT_EQ(cs.glyph(c.code), c.want) << c.codeset << " " << int(c.code);
  }
  EXPECT_TRUE(Charset("utf8").is_utf8());
  EXPECT_TRUE(Charset("ANSI_X3.4-1968").is_ascii());
  EXPECT_TRUE(Charset(nullptr).is_ascii());
}

TEST(Charset, DecodesOneCharacter) {
  constexpr int kMore = -100;  // the bytes are only the beginning of a character
  struct Case {
    const char* codeset;
    std::string bytes;
    int want;
    size_t used;
  } cases[] = {
      {"ISO-8859-1", "\xE6", 0x91, 1},
      {"ISO-8859-1", "\xF8\xE5", 0x9B, 1},  // one character at a time
      {"ISO-8859-1", "\xA4", 0xAF, 1},      // ¤
      {"ISO-8859-1", "\xBE", Charset::kLacking, 1},
      {"ISO-8859-1", "\x7F", 127, 1},
      {"ISO-8859-15", "\xA4", Charset::kLacking, 1},  // €
      {"CP850", "\x91", 0x91, 1},
      {"CP850", "\x9E", Charset::kLacking, 1},  // ×
      {"KOI8-R", "\x80", 0xC4, 1},
      {"KOI8-R", "\xC1", Charset::kLacking, 1},  // Cyrillic a
      {"EUC-JP", "\xA4", kMore, 0},
      {"EUC-JP", "\xA4\xA2", Charset::kLacking, 2},  // Hiragana a
      {"EUC-JP", "\244A", Charset::kInvalid, 1},     // a lead byte (octal 244), then no trail
      {"UTF-8", "\xC3", kMore, 0},
      {"UTF-8", "\xC3\xA6", 0x91, 2},
      {"UTF-8", "\xE2\x82\xAC", Charset::kLacking, 3},
      {"UTF-8", "\xFF", Charset::kInvalid, 1},
      {"ANSI_X3.4-1968", "\xE6", Charset::kInvalid, 1},
      {"ANSI_X3.4-1968", "a", 'a', 1},
  };
  for (const Case& c : cases) {
    Charset cs(c.codeset);
    if (!cs.is_utf8() && std::string(c.codeset) != "ANSI_X3.4-1968" && !converts(cs, c.codeset))
      continue;
    int code = kMore;
    size_t used = cs.decode(reinterpret_cast<const Byte*>(c.bytes.data()), c.bytes.size(), code);
    EXPECT_EQ(used, c.used) << c.codeset << " " << c.bytes;
    EXPECT_EQ(code, c.want) << c.codeset << " " << c.bytes;
  }
}

// The process's charset for one test.
struct HostCharset {
  explicit HostCharset(const char* codeset) : cs(codeset) { set_host_charset(&cs); }
  ~HostCharset() { set_host_charset(nullptr); }
  Charset cs;
};

TEST(Charset, NamesInLatin1) {
  HostCharset host("ISO-8859-1");
  if (!converts(host.cs, "ISO-8859-1")) return;
  EXPECT_EQ(host_to_cp865("\xE6\xF8\xE5.txt"), "\x91\x9B\x86.txt");
  EXPECT_EQ(cp865_to_host("\x91\x9B\x86.txt"), "\xE6\xF8\xE5.txt");
  // ─ has no Latin-1 byte: the name is its own bytes, as on the board's disk.
  EXPECT_EQ(cp865_to_host("\xC4-log"), "\xC4-log");
  // ¾ has no code: the argument is taken as it is, and goes back as it came.
  EXPECT_EQ(host_to_cp865("L\xBE"), "L\xBE");
  EXPECT_EQ(cp865_to_host("L\xBE"), "L\xBE");
  EXPECT_EQ(cp865_to_locale("\x91 \xC4"), "\xE6 ?");
}

TEST(Charset, NamesThatDoNotConvertGoBackUnchanged) {
  HostCharset host("UTF-8");
  // Bytes that are no UTF-8, and a character the code page lacks, in a command line.
  EXPECT_EQ(host_to_cp865("w\xFF \xE2\x82\xAC.cfg"), "w\xFF \xE2\x82\xAC.cfg");
  EXPECT_EQ(cp865_to_host("w\xFF"), "w\xFF");
  EXPECT_EQ(cp865_to_host("\xE2\x82\xAC.cfg"), "\xE2\x82\xAC.cfg");
  // Only the remembered words: the same code elsewhere is a code page 865 character.
  EXPECT_EQ(cp865_to_host("\xFF"), "\xC2\xA0");
  EXPECT_EQ(cp865_to_host("\xE2\x82"), "\xCE\x93\xC3\xA9");
}

TEST(Charset, NamesInTheCLocale) {
  HostCharset host("ANSI_X3.4-1968");
  EXPECT_EQ(host_to_cp865("plain.id"), "plain.id");
  EXPECT_EQ(cp865_to_host("\x91.id"), "\x91.id");
  EXPECT_EQ(cp865_to_locale("\x91x"), "?x");
}

}  // namespace
}  // namespace kit
