/*
 * Applies a console's writing rules to cells, cursor and attribute, in memory only. write and put
 * place characters and leave a full row through down, which scrolls at the bottom. Figures may
 * still await formatting, so they are settled before cells are written or read, except that a full
 * clear drops them.
 */
#include "screen.hpp"

#include <algorithm>
#include <cstring>

namespace kit {

// version_ stays 0 here, which the terminal backend takes as nothing to draw yet.
Screen::Screen(Byte start_attr) : TEXTATTR(start_attr) {
  for (auto& row : cells_)
    for (auto& c : row)
      c = Cell{' ', start_attr};
}

void Screen::clrscr() {
  // Every cell is blanked, so no figure needs formatting first.
  for (Figure& f : figures_)
    f.dirty = false;
  any_dirty_ = false;
  for (auto& row : cells_)
    for (auto& c : row)
      c = Cell{' ', TEXTATTR};
  col_ = row_ = 1;
  ++version_;
}

void Screen::clreol() {
  // A pending figure must land before the blanks, or it would later be formatted over them.
  settle();
  for (int c = col_; c <= kCols; ++c)
    cells_[row_ - 1][c - 1] = Cell{' ', TEXTATTR};
  ++version_;
}

void Screen::gotoxy(int col, int row) {
  if (col < 1 || col > kCols || row < 1 || row > kRows) return;
  col_ = col;
  row_ = row;
  ++version_;
}

void Screen::textcolor(int c) {
  TEXTATTR = static_cast<Byte>((TEXTATTR & 0x70) | (c & 0x0F) | (c >= 16 ? BLINK : 0));
}

void Screen::textbackground(int c) {
  TEXTATTR = static_cast<Byte>((TEXTATTR & 0x8F) | ((c & 0x07) << 4));
}

void Screen::down() {
  if (row_ < kRows) {
    ++row_;
    return;
  }
  std::memmove(&cells_[0][0], &cells_[1][0], sizeof cells_ - sizeof cells_[0]);
  for (auto& c : cells_[kRows - 1])
    c = Cell{' ', TEXTATTR};
  // Callers raise version_ after this: at version 7 the scroll is marked 8, so scrolled_since(7)
  // is true and scrolled_since(8) is false.
  scroll_version_ = version_ + 1;
}

void Screen::put(Byte c) {
  settle();
  switch (c) {
    case 7:
      ++bells_;
      // Leaves version_ alone, as a bell changes no cell.
      return;
    case 8:
      if (col_ > 1) --col_;
      break;
    case 10:
      down();
      break;
    case 13:
      col_ = 1;
      break;
    default:
      cells_[row_ - 1][col_ - 1] = Cell{c, TEXTATTR};
      if (++col_ > kCols) {
        col_ = 1;
        down();
      }
  }
  ++version_;
}

void Screen::write(std::string_view s) {
  // Runs of ordinary characters go straight into the row; only the four control codes
  // take the slow path. The programs write a counter per line of a big file through here.
  settle();
  const Byte* p = reinterpret_cast<const Byte*>(s.data());
  const Byte* end = p + s.size();
  while (p < end) {
    if (is_control(*p)) {
      put(*p++);
      continue;
    }
    Cell* cell = &cells_[row_ - 1][col_ - 1];
    const Byte attr = TEXTATTR;
    // Stops at the row's end or the text's: from column 78 with 10 bytes left, at most 3 go in
    // this run.
    const int limit = static_cast<int>(std::min<std::ptrdiff_t>(kCols - col_ + 1, end - p));
    int n = 0;
    for (; n < limit; ++n) {
      const Byte c = p[n];
      if (is_control(c)) break;
      cell[n] = Cell{c, attr};
    }
    p += n;
    col_ += n;
    if (col_ > kCols) {
      col_ = 1;
      down();
    }
  }
  ++version_;
}

void Screen::line_end() {
  settle();
  col_ = 1;
  down();
  ++version_;
}

std::string Screen::row_text(int row) const {
  settle();
  std::string s;
  for (const Cell& c : cells_[row - 1])
    s += static_cast<char>(c.ch);
  return s;
}

}  // namespace kit
