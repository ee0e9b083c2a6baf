#include "render.hpp"

#include <algorithm>
#include <cstring>

#include "cp865.hpp"

namespace kit {
namespace {

// The glyph of every code, encoded once per charset.
struct GlyphTable {
  char bytes[256][4];
  unsigned char len[256];
};

// The byte of a Unicode character in an 8-bit charset, or '?' where it has none.
char eight_bit(char32_t cp, Charset cs) {
  if (cp >= 0x20 && cp < 0x7F) return static_cast<char>(cp);
  if (cp == 0xA0 && cs == Charset::ascii) return ' ';
  if (cs == Charset::ascii || cp < 0xA0) return '?';
  if (cs == Charset::latin9) {
    // ISO-8859-15 replaced these eight of ISO-8859-1's characters.
    static constexpr char32_t kGone[] = {0xA4, 0xA6, 0xA8, 0xB4, 0xB8, 0xBC, 0xBD, 0xBE};
    static constexpr char32_t kNew[] = {0x20AC, 0x0160, 0x0161, 0x017D,
                                        0x017E, 0x0152, 0x0153, 0x0178};
    for (int i = 0; i < 8; ++i) {
      if (cp == kGone[i]) return '?';
      if (cp == kNew[i]) return static_cast<char>(kGone[i]);
    }
  }
  return cp <= 0xFF ? static_cast<char>(cp) : '?';
}

GlyphTable make_table(Charset cs) {
  GlyphTable t{};
  for (int code = 0; code < 256; ++code) {
    char32_t cp = cp865_glyph(static_cast<Byte>(code));
    std::string s;
    if (cs == Charset::utf8)
      append_utf8(s, cp);
    else
      s = eight_bit(cp, cs);
    std::memcpy(t.bytes[code], s.data(), s.size());
    t.len[code] = static_cast<unsigned char>(s.size());
  }
  return t;
}

const GlyphTable& table(Charset cs) {
  static const GlyphTable utf8 = make_table(Charset::utf8);
  static const GlyphTable latin1 = make_table(Charset::latin1);
  static const GlyphTable latin9 = make_table(Charset::latin9);
  static const GlyphTable ascii = make_table(Charset::ascii);
  switch (cs) {
    case Charset::utf8:
      return utf8;
    case Charset::latin1:
      return latin1;
    case Charset::latin9:
      return latin9;
    case Charset::ascii:
      break;
  }
  return ascii;
}

void append_number(std::string& out, int n) {
  char buf[12];
  int len = 0;
  do {
    buf[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  while (len > 0)
    out += buf[--len];
}

void append_cup(std::string& out, int row, int col) {
  out += "\x1b[";
  append_number(out, row);
  out += ';';
  append_number(out, col);
  out += 'H';
}

// What a cleared terminal shows: blanks in the default colours, which attribute 7 maps to.
const Screen& cleared() {
  static const Screen blank(7);
  return blank;
}

bool same_name(const char* a, const char* b) {
  // Compares ignoring case and the dashes and underscores that spellings differ in.
  for (;;) {
    while (*a == '-' || *a == '_')
      ++a;
    while (*b == '-' || *b == '_')
      ++b;
    char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
    char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 32) : *b;
    if (x != y) return false;
    if (x == 0) return true;
    ++a, ++b;
  }
}

}  // namespace

Charset charset_from_name(const char* codeset) {
  if (!codeset) return Charset::ascii;
  if (same_name(codeset, "UTF-8")) return Charset::utf8;
  if (same_name(codeset, "ISO-8859-1") || same_name(codeset, "ISO8859-1") ||
      same_name(codeset, "LATIN1"))
    return Charset::latin1;
  if (same_name(codeset, "ISO-8859-15") || same_name(codeset, "ISO8859-15") ||
      same_name(codeset, "LATIN9"))
    return Charset::latin9;
  return Charset::ascii;
}

void append_glyph(std::string& out, Byte code, Charset cs) {
  const GlyphTable& t = table(cs);
  out.append(t.bytes[code], t.len[code]);
}

void append_sgr(std::string& out, Byte attr) {
  // DOS colour order (blue is 1, red 4) to ANSI order (red is 1, blue 4).
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  out += "\x1b[0";
  if ((attr & 0x7F) != 7) {
    int fg = attr & 0x0F;
    int bg = (attr >> 4) & 0x07;
    out += ';';
    append_number(out, (fg & 8 ? 90 : 30) + kAnsi[fg & 7]);
    out += ';';
    append_number(out, 40 + kAnsi[bg]);
  }
  if (attr & BLINK) out += ";5";
  out += 'm';
}

void render(const Screen* prev, const Screen& next, TermSize size, Charset cs, std::string& out) {
  if (size.cols < 1 || size.rows < 1) size = TermSize{};
  const int cols = std::min(size.cols, Screen::kCols);
  const int rows = std::min(size.rows, Screen::kRows);
  const GlyphTable& glyphs = table(cs);

  // Where the terminal's cursor stands (0: unknown) and the attribute it writes in (-1:
  // unknown). After a frame the cursor is at the model's cursor; the attribute is not kept.
  int at_row = 0, at_col = 0, pen = -1;
  const Screen* old = prev;
  if (!old) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    old = &cleared();
    at_row = at_col = 1;
    pen = 7;
  } else {
    at_row = std::min(prev->wherey(), rows);
    at_col = std::min(prev->wherex(), cols);
  }

  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      const Cell& cell = next.at(c, r);
      if (cell == old->at(c, r)) continue;
      if (at_row != r || at_col != c) append_cup(out, r, c);
      if (pen != cell.attr) {
        append_sgr(out, cell.attr);
        pen = cell.attr;
      }
      out.append(glyphs.bytes[cell.ch], glyphs.len[cell.ch]);
      at_row = r;
      // In the terminal's last column the cursor waits there to wrap; only a cursor
      // move may follow, so that nothing wraps or scrolls.
      at_col = c == size.cols ? 0 : c + 1;
    }
  }

  const int want_row = std::min(next.wherey(), rows);
  const int want_col = std::min(next.wherex(), cols);
  if (at_row != want_row || at_col != want_col) append_cup(out, want_row, want_col);
}

}  // namespace kit
