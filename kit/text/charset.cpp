/*
 * Builds tables for one host charset, of how each code is shown and how codes from 128 up are
 * spelt in names, and decodes host bytes back into codes. The constructor settles the kind first,
 * since make_tables branches on it; after that glyph and to_host only look things up, while decode
 * keeps using the descriptor in in_. to_cp865 runs decode over a whole text. One process-wide
 * pointer selects the charset in use.
 */
#include "charset.hpp"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "cp865.hpp"

namespace kit {
namespace {

// iconv_open reports failure with this value, not with null.
const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

bool same_name(const char* a, const char* b) {
  // Compares ignoring case and the dashes and underscores that spellings differ in.
  for (;;) {
    while (*a == '-' || *a == '_')
      ++a;
    while (*b == '-' || *b == '_')
      ++b;
    // Only a to z are folded, by hand, so the result does not depend on the locale: "utf8" equals
    // "UTF-8".
    char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
    char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
    if (x != y) return false;
    if (x == 0) return true;
    ++a, ++b;
  }
}

bool names_ascii(const char* codeset) {
  for (const char* n : {"ANSI_X3.4-1968", "ASCII", "US-ASCII", "646"})
    if (same_name(codeset, n)) return true;
  return false;
}

// One Unicode character in the charset of cd: the byte count, 0 when it lacks the character.
size_t encode(iconv_t cd, char32_t cp, char* out, size_t cap) {
  // The bytes are laid out low first to match UTF-32LE whatever the machine's own order: U+00E6
  // becomes E6 00 00 00.
  char in[4] = {static_cast<char>(cp & 0xFF), static_cast<char>((cp >> 8) & 0xFF),
                static_cast<char>((cp >> 16) & 0xFF), static_cast<char>(cp >> 24)};
  // The descriptor serves many characters, so each starts from the initial shift state.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* ip = in;
  size_t il = sizeof in;
  char* op = out;
  size_t ol = cap;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1)) return 0;
  // A charset with shift states writes its return sequence here, so that the bytes stand on their
  // own.
  if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return 0;
  return cap - ol;
}

}  // namespace

Charset::Charset(const char* codeset) {
  if (codeset && same_name(codeset, "UTF-8")) {
    kind_ = Kind::utf8;
  } else if (codeset && !names_ascii(codeset)) {
    iconv_t in = iconv_open("UTF-32LE", codeset);
    iconv_t out = iconv_open(codeset, "UTF-32LE");
    // Both directions are needed; with only one the kind stays ASCII and the descriptor that did
    // open is closed.
    if (in != kNoIconv && out != kNoIconv) {
      kind_ = Kind::iconv;
      in_ = in;
      make_tables(out);
    } else if (in != kNoIconv) {
      iconv_close(in);
    }
    // The glyphs and names are all in the tables: the outward descriptor is done with.
    if (out != kNoIconv) iconv_close(out);
    if (kind_ == Kind::iconv) return;
  }
  // Reached for UTF-8 and ASCII only, and neither branch of make_tables uses the descriptor.
  make_tables(nullptr);
}

Charset::~Charset() {
  if (in_) iconv_close(static_cast<iconv_t>(in_));
}

const Charset& Charset::utf8() {
  static const Charset cs("UTF-8");
  return cs;
}

void Charset::make_tables(void* out_cd) {
  for (int code = 0; code < 256; ++code) {
    const char32_t cp = cp865_glyph(static_cast<Byte>(code));
    char bytes[8];
    size_t len = 0;
    if (code >= 32 && code < 127) {
      bytes[0] = static_cast<char>(code);
      len = 1;
    } else if (kind_ == Kind::utf8) {
      std::string s;
      append_utf8(s, cp);
      std::memcpy(bytes, s.data(), s.size());
      len = s.size();
    } else if (kind_ == Kind::ascii) {
      // Only code 0 passes this test, as its glyph is U+0020; the other codes that come here have
      // glyphs outside ASCII.
      if (cp >= 32 && cp < 127) bytes[0] = static_cast<char>(cp), len = 1;
    } else {
      len = encode(static_cast<iconv_t>(out_cd), cp, bytes, sizeof bytes);
      const Byte b = static_cast<Byte>(bytes[0]);
      // Stored before the length is cleared below: in EUC-JP code 196 keeps its two-byte name
      // although its glyph becomes "?".
      if (code >= 128) {  // the name's bytes, which may take more than one
        std::memcpy(name_[code - 128], bytes, len);
        name_len_[code - 128] = static_cast<unsigned char>(len);
      }
      // A single byte in the control range would act on the terminal instead of showing a
      // character.
      if (len != 1 || b < 32 || b == 127) len = 0;
    }
    if (kind_ == Kind::utf8 && code >= 128) {
      std::memcpy(name_[code - 128], bytes, len);
      name_len_[code - 128] = static_cast<unsigned char>(len);
    }
    if (len == 0) {
      bytes[0] = cp == 0xA0 ? ' ' : '?';  // a no-break space still looks like a blank
      len = 1;
    }
    // The length fits the four bytes of a glyph: UTF-8 needs at most three for the characters in
    // the tables, and the other kinds give one.
    std::memcpy(glyph_[code], bytes, len);
    glyph_len_[code] = static_cast<unsigned char>(len);
  }
}

size_t Charset::decode(const Byte* p, size_t n, int& code) const {
  if (n == 0) return 0;
  if (p[0] < 0x80) {
    code = p[0];
    return 1;
  }
  if (kind_ == Kind::utf8) {
    char32_t cp;
    size_t used = decode_utf8(p, n, cp);
    // Bit 31 is decode_utf8's mark for a byte that is no character. The -1 of cp865_from_unicode
    // passes through as kLacking, so the two values must stay equal.
    if (used > 0) code = cp & 0x80000000u ? kInvalid : cp865_from_unicode(cp);
    return used;
  }
  if (kind_ == Kind::ascii) {
    code = kInvalid;
    return 1;
  }
  iconv_t cd = static_cast<iconv_t>(in_);
  // Clears what an earlier call may have left in the shared descriptor. decode is const but
  // changes that state, so two threads must not decode with one Charset at once.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* ip = reinterpret_cast<char*>(const_cast<Byte*>(p));
  size_t il = n;
  unsigned char u[4];
  char* op = reinterpret_cast<char*>(u);
  size_t ol = sizeof u;  // room for one character: iconv stops after it
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  const size_t used = n - il;
  // The output is looked at before the result, because iconv also fails when more input follows:
  // for F8 E5 in Latin-1 it converts F8, finds no room for E5 and returns an error, yet one
  // character came out and one byte was used.
  if (ol == 0) {
    char32_t cp = u[0] | u[1] << 8 | u[2] << 16 | static_cast<char32_t>(u[3]) << 24;
    code = cp865_from_unicode(cp);
    return used;
  }
  if (r == static_cast<size_t>(-1) && errno == EINVAL) return 0;  // more bytes to come
  if (r == static_cast<size_t>(-1) || used == 0) {
    code = kInvalid;
    return 1;
  }
  code = kLacking;  // bytes taken that gave no character
  return used;
}

bool Charset::to_cp865(std::string_view host, std::string& out) const {
  out.clear();
  const Byte* p = reinterpret_cast<const Byte*>(host.data());
  size_t n = host.size();
  while (n > 0) {
    int code = kInvalid;
    size_t used = decode(p, n, code);
    // A character cut off at the end of the text fails just as a lacking or invalid one does. On
    // failure out holds the part converted so far.
    if (used == 0 || code < 0) return false;
    out += static_cast<char>(code);
    p += used;
    n -= used;
  }
  if (kind_ != Kind::iconv) return true;
  // A charset with two spellings of a character: the name must come back byte for byte.
  std::string back;
  return to_host(out, back) && back == host;
}

bool Charset::to_host(std::string_view text, std::string& out) const {
  out.clear();
  for (char c : text) {
    const Byte b = static_cast<Byte>(c);
    if (b < 128) {
      // In ASCII the name lengths all stay 0, so there a single code from 128 up makes the whole
      // text fail.
      out += c;
    } else if (name_len_[b - 128] > 0) {
      out.append(name_[b - 128], name_len_[b - 128]);
    } else {
      return false;
    }
  }
  return true;
}

namespace {
// Not owned: the charset set here must outlive its use. Null stands for UTF-8.
const Charset* g_host = nullptr;
}

const Charset& host_charset() {
  return g_host ? *g_host : Charset::utf8();
}

void set_host_charset(const Charset* cs) {
  g_host = cs;
}

}  // namespace kit
