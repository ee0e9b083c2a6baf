/*
 * Maps code page 865 to Unicode and back, reads and writes UTF-8, and converts whole texts between
 * the host's charset and the code page. host_to_cp865 returns a text that does not convert as its
 * own bytes and records it in g_raw. cp865_to_host looks there first, so that those bytes return
 * to the host as they came. That record is shared by the whole process and is never emptied.
 */
#include "cp865.hpp"

#include <cstring>

#include "charset.hpp"

namespace kit {
namespace {

// Entry 0 is a blank, so a zero byte shows as an empty cell.
constexpr char32_t kLow[32] = {0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                               0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                               0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                               0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00A4,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

}  // namespace

char32_t cp865_glyph(Byte code) {
  if (code < 32) return kLow[code];
  if (code == 127) return 0x2302;
  if (code < 128) return code;
  return kHigh[code - 128];
}

// Not a full inverse of cp865_glyph: the symbols of codes 1 to 31 are not searched, so U+263A
// gives -1 and not the control code 1. A blank gives 32, never 0.
int cp865_from_unicode(char32_t cp) {
  if (cp >= 32 && cp < 127) return static_cast<int>(cp);
  if (cp == 0x2302) return 127;
  for (int i = 0; i < 128; ++i)
    if (kHigh[i] == cp) return 128 + i;
  return -1;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+2500 becomes E2 94 80: the top 4 bits, then two groups of 6.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

size_t decode_utf8(const Byte* p, size_t n, char32_t& cp) {
  if (n == 0) return 0;
  Byte b = p[0];
  auto raw = [&] {
    // No character has bit 31 set, so callers can tell a stray byte from a decoded one. Only one
    // byte is used up, and reading resumes at the next.
    cp = 0x80000000u | b;
    return size_t{1};
  };
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  size_t need;
  char32_t v;
  char32_t min;
  // C0 and C1 could only begin overlong forms, and bytes from F5 up would pass U+10FFFF, so they
  // fall to raw.
  if (b >= 0xC2 && b <= 0xDF) {
    need = 2, v = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 3, v = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 4, v = b & 0x07, min = 0x10000;
  } else {
    return raw();
  }
  for (size_t i = 1; i < need; ++i) {
    // The bytes so far are a sound beginning, as in E2 82, so the caller is asked for more and cp
    // is left unset.
    if (i >= n) return 0;
    // For C3 41 only C3 is rejected; the 41 is then read as "A".
    if ((p[i] & 0xC0) != 0x80) return raw();
    // C3 A6 starts with v = 3, and 3 * 64 + 26 hex gives E6.
    v = (v << 6) | (p[i] & 0x3F);
  }
  // Refuses overlong forms, such as E0 80 80 whose value 0 is below 800 hex, values past the
  // Unicode range, and surrogates.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return raw();
  cp = v;
  return need;
}

namespace {

// Host texts that did not convert and were taken as their bytes: the same bytes must go back
// to the host unchanged, whatever code page 865 makes of them.
char g_raw[4096];
// Bytes in use; the texts lie one after another, each followed by a NUL.
size_t g_raw_used = 0;

void remember_raw(std::string_view host) {
  // The text must fit together with its NUL. The count never passes the buffer's size, so the
  // subtraction cannot wrap.
  if (host.empty() || host.size() + 1 > sizeof g_raw - g_raw_used) return;
  std::memcpy(g_raw + g_raw_used, host.data(), host.size());
  g_raw_used += host.size();
  g_raw[g_raw_used++] = 0;
}

bool word_edge(const char* p) {
  return static_cast<Byte>(*p) <= 32;  // the NUL between texts included
}

// True when text is one of the remembered texts, or a word of one (between its ends and
// bytes 0 to 32, as the command line's words are).
bool was_raw(std::string_view text) {
  if (text.empty()) return false;
  const char* end = g_raw + g_raw_used;
  for (const char* p = g_raw; p + text.size() <= end; ++p) {
    if (std::memcmp(p, text.data(), text.size()) != 0) continue;
    // After "w\xFF x" was remembered, "w\xFF" matches, but "\xFF" alone does not, because "w"
    // stands before it.
    if ((p == g_raw || word_edge(p - 1)) && word_edge(p + text.size())) return true;
  }
  return false;
}

}  // namespace

std::string host_to_cp865(std::string_view host) {
  std::string out;
  if (host_charset().to_cp865(host, out)) return out;
  remember_raw(host);
  return std::string(host);
}

std::string cp865_to_host(std::string_view text) {
  std::string out;
  // The record is asked first because such bytes often do convert: FF has a code page character,
  // and to_host would turn it into C2 A0.
  if (was_raw(text) || !host_charset().to_host(text, out)) return std::string(text);
  return out;
}

// For showing a text, not for naming a file: it cannot fail, and a character the charset lacks
// becomes "?", so the result may not convert back.
std::string cp865_to_locale(std::string_view text) {
  std::string out;
  const Charset& cs = host_charset();
  for (char c : text)
    out += cs.glyph(static_cast<Byte>(c));
  return out;
}

}  // namespace kit
