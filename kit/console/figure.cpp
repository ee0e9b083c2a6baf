// The screen's live figures: formatting them when someone looks, and the updates that
// cannot take the quick path (a new figure, a text that changes length, one that would
// wrap or scroll).
#include <cstring>

#include "screen.hpp"

namespace kit {
namespace {

constexpr int64_t kPow10[] = {1,       10,       100,       1000,       10000,       100000,
                              1000000, 10000000, 100000000, 1000000000, 10000000000, 100000000000};

int32_t clamp32(int64_t v) {
  if (v < INT32_MIN) return INT32_MIN;
  if (v > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(v);
}

// The values whose number text in a field of width is len characters long, as the range
// around v (which is one of them).
void same_length(int32_t v, int width, int len, int32_t& lo, int32_t& hi) {
  if (len == width && width > 10) {  // every 32-bit number fits the field
    lo = INT32_MIN;
    hi = INT32_MAX;
  } else if (len == width) {  // blanks fill the field: every number of at most len characters
    lo = clamp32(-(kPow10[width - 1] - 1));
    hi = clamp32(kPow10[width] - 1);
  } else if (v >= 0) {  // len digits
    lo = clamp32(len == 1 ? 0 : kPow10[len - 1]);
    hi = clamp32(kPow10[len] - 1);
  } else {  // a sign and len - 1 digits
    const int digits = len - 1;
    lo = clamp32(-(kPow10[digits] - 1));
    hi = clamp32(digits == 1 ? -1 : -kPow10[digits - 1]);
  }
}

}  // namespace

int figure_number(int32_t value, int width, char (&buf)[256]) {
  char digits[11];
  int n = 0;
  uint32_t u = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    digits[10 - n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  if (value < 0) digits[10 - n++] = '-';
  const int total = width > 255 ? 255 : width > n ? width : n;
  const int start = 256 - total;
  std::memset(buf + start, ' ', static_cast<size_t>(total - n));
  std::memcpy(buf + 256 - n, digits + 11 - n, static_cast<size_t>(n));
  return start;
}

void Screen::format(Figure& f) const {
  char buf[256];
  const int start = figure_number(f.value, f.width, buf);
  Cell* cell = &cells_[f.row - 1][f.col - 1];
  for (int i = 0; i < f.label_size; ++i)
    *cell++ = Cell{static_cast<Byte>(f.label[i]), f.attr};
  for (int i = start; i < 256; ++i)
    *cell++ = Cell{static_cast<Byte>(buf[i]), f.attr};
  f.dirty = false;
}

void Screen::settle_figures() const {
  for (Figure& f : figures_)
    if (f.dirty) format(f);
  any_dirty_ = false;
}

void Screen::figure_update(int col, int row, FigureLabel label, int32_t value, int width,
                           bool line_end) {
  if (width < 0) width = 0;  // as NUM takes its field
  if (width > 255) width = 255;
  char buf[256];
  const int start = figure_number(value, width, buf);
  const int len = 256 - start;
  const int cells = label.size() + len;
  // A figure stays in its row: one that would wrap or scroll is written at once.
  const bool on_screen = col >= 1 && col <= kCols && row >= 1 && row <= kRows;
  if (!on_screen || col + cells > kCols || (line_end && row == kRows)) {
    gotoxy(col, row);
    write(std::string_view(label.text(), label.size()));
    write(std::string_view(buf + start, len));
    if (line_end) this->line_end();
    return;
  }

  const uint32_t key = figure_key(col, row, width, line_end, TEXTATTR);
  Figure* f = nullptr;
  for (Figure& g : figures_)
    if (g.label == label.text() && g.key == key) f = &g;
  if (!f) {
    for (Figure& g : figures_)
      if (!f && !g.label) f = &g;
    for (Figure& g : figures_)
      if (!f && !g.dirty) f = &g;
    if (!f) f = &figures_[0];
    if (f->dirty) format(*f);
    *f = Figure{};
  }
  // A shorter text leaves the end of the longer one on the screen.
  if (f->dirty && cells < f->cells) format(*f);
  // Figures under the new cells are formatted first, so that this one lands on top.
  for (Figure& g : figures_) {
    if (&g != f && g.dirty && g.row == row && g.col < col + cells && col < g.col + g.cells)
      format(g);
  }

  f->label = label.text();
  f->key = key;
  f->label_size = label.size();
  f->col = col;
  f->row = row;
  f->width = width;
  f->line_end = line_end;
  f->attr = TEXTATTR;
  f->value = value;
  f->cells = cells;
  same_length(value, width, len, f->lo, f->hi);
  f->cursor_col = line_end ? 1 : col + cells;
  f->cursor_row = line_end ? row + 1 : row;
  f->dirty = true;
  any_dirty_ = true;
  col_ = f->cursor_col;
  row_ = f->cursor_row;
  ++version_;
}

}  // namespace kit
