#include "render.hpp"

#include <algorithm>

namespace kit {
namespace {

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

}  // namespace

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

namespace {

TermSize usable(TermSize size) {
  if (size.cols < 1 || size.rows < 1) return TermSize{};
  return TermSize{std::min(size.cols, Screen::kCols), std::min(size.rows, Screen::kRows)};
}

// One axis of the view: its first position, following the cursor at pos.
int follow(int first, int pos, int shown, int whole) {
  if (pos < first) first = pos;
  if (pos > first + shown - 1) first = pos - shown + 1;
  return std::clamp(first, 1, whole - shown + 1);
}

}  // namespace

View follow_cursor(View v, const Screen& screen, TermSize size) {
  const TermSize s = usable(size);
  return View{follow(v.left, screen.wherex(), s.cols, Screen::kCols),
              follow(v.top, screen.wherey(), s.rows, Screen::kRows)};
}

void render(const Screen* prev, const Screen& next, TermSize size, const Charset& cs,
            std::string& out) {
  render(prev, View{}, next, View{}, size, cs, out);
}

void render(const Screen* prev, View prev_view, const Screen& next, View view, TermSize size,
            const Charset& cs, std::string& out) {
  const TermSize shown = usable(size);
  const int cols = shown.cols;
  const int rows = shown.rows;
  if (size.cols < 1 || size.rows < 1) size = TermSize{};

  // Where the terminal's cursor stands (0: unknown) and the attribute it writes in (-1:
  // unknown). After a frame the cursor is at the model's cursor; the attribute is not kept.
  int at_row = 0, at_col = 0, pen = -1;
  const Screen* old = prev;
  if (!old) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    old = &cleared();
    prev_view = view;
    at_row = at_col = 1;
    pen = 7;
  } else {
    at_row = prev->wherey() - prev_view.top + 1;
    at_col = prev->wherex() - prev_view.left + 1;
    if (at_row < 1 || at_row > rows || at_col < 1 || at_col > cols) at_row = at_col = 0;
  }

  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= cols; ++c) {
      const Cell& cell = next.at(c + view.left - 1, r + view.top - 1);
      if (cell == old->at(c + prev_view.left - 1, r + prev_view.top - 1)) continue;
      if (at_row != r || at_col != c) append_cup(out, r, c);
      if (pen != cell.attr) {
        append_sgr(out, cell.attr);
        pen = cell.attr;
      }
      out += cs.glyph(cell.ch);
      at_row = r;
      // In the terminal's last column the cursor waits there to wrap; only a cursor
      // move may follow, so that nothing wraps or scrolls.
      at_col = c == size.cols ? 0 : c + 1;
    }
  }

  const int want_row = std::clamp(next.wherey() - view.top + 1, 1, rows);
  const int want_col = std::clamp(next.wherex() - view.left + 1, 1, cols);
  if (at_row != want_row || at_col != want_col) append_cup(out, want_row, want_col);
}

}  // namespace kit
