// The console's screen model: 80 by 25 cells, the cursor, the text attribute and the
// writing rules. It does no I/O; a backend shows it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "figure.hpp"
#include "text.hpp"

namespace kit {

enum Colour : Byte {
  BLACK = 0,
  BLUE,
  GREEN,
  CYAN,
  RED,
  MAGENTA,
  BROWN,
  LIGHTGRAY,
  DARKGRAY,
  LIGHTBLUE,
  LIGHTGREEN,
  LIGHTCYAN,
  LIGHTRED,
  LIGHTMAGENTA,
  YELLOW,
  WHITE,
};
constexpr Byte BLINK = 128;

struct Cell {
  Byte ch = ' ';
  Byte attr = 7;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  static constexpr int kCols = 80;
  static constexpr int kRows = 25;

  explicit Screen(Byte start_attr = 7);

  void clrscr();
  void clreol();
  void gotoxy(int col, int row);
  void textcolor(int c);
  void textbackground(int c);
  // Writes bytes by the console's writing rules; code 7 counts a bell.
  void write(std::string_view s);
  void put(Byte c);
  // A line end: column 1 of the next row, scrolling at row 25.
  void line_end();
  // What gotoxy(col, row), write(label), write(NUM(value, width)) and, with line_end, a
  // line end would do. The number is formatted into the cells only when they are looked
  // at (at, row_text), written over, scrolled or cleared; the cursor moves at once.
  void figure(int col, int row, FigureLabel label, int32_t value, int width, bool line_end) {
    if (static_cast<unsigned>(col - 1) < kCols && static_cast<unsigned>(row - 1) < kRows &&
        static_cast<unsigned>(width) <= 255u) {
      const uint32_t key = figure_key(col, row, width, line_end, TEXTATTR);
      for (Figure& f : figures_) {
        if (f.label != label.text() || f.key != key) continue;
        if (f.dirty && value >= f.lo && value <= f.hi) {
          f.value = value;
          col_ = f.cursor_col;
          row_ = f.cursor_row;
          ++version_;
          return;
        }
        break;
      }
    }
    figure_update(col, row, label, value, width, line_end);
  }

  int wherex() const { return col_; }
  int wherey() const { return row_; }
  Byte TEXTATTR = 7;

  const Cell& at(int col, int row) const {
    settle();
    return cells_[row - 1][col - 1];
  }
  // The characters of a row (1-based), trailing blanks kept.
  std::string row_text(int row) const;
  // Bells sounded since the last take.
  int take_bells() {
    int b = bells_;
    bells_ = 0;
    return b;
  }
  // Raised by every change, so that a backend can tell when to draw.
  uint64_t version() const { return version_; }
  bool scrolled_since(uint64_t v) const { return scroll_version_ > v; }

 private:
  void down();
  // Formats the figures that are not yet in the cells.
  void settle() const {
    if (any_dirty_) settle_figures();
  }
  void settle_figures() const;
  void format(Figure& f) const;
  void figure_update(int col, int row, FigureLabel label, int32_t value, int width, bool line_end);
  static uint32_t figure_key(int col, int row, int width, bool line_end, Byte attr) {
    return static_cast<uint32_t>(col) | static_cast<uint32_t>(row) << 7 |
           static_cast<uint32_t>(width) << 12 | static_cast<uint32_t>(line_end) << 20 |
           static_cast<uint32_t>(attr) << 21;
  }
  static constexpr int kFigures = 4;
  static bool is_control(Byte c) { return c <= 13 && (c == 7 || c == 8 || c == 10 || c == 13); }

  // The cells and the figures change when someone looks: formatting a figure changes
  // nothing that can be seen, so the readers stay const.
  mutable Cell cells_[kRows][kCols];
  mutable Figure figures_[kFigures];
  mutable bool any_dirty_ = false;
  int col_ = 1;
  int row_ = 1;
  int bells_ = 0;
  uint64_t version_ = 0;
  uint64_t scroll_version_ = 0;
};

}  // namespace kit
