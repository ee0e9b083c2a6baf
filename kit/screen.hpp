// The console's screen model: 80 by 25 cells, the cursor, the text attribute and the
// writing rules. It does no I/O; a backend shows it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

  int wherex() const { return col_; }
  int wherey() const { return row_; }
  Byte TEXTATTR = 7;

  const Cell& at(int col, int row) const { return cells_[row - 1][col - 1]; }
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
  static bool is_control(Byte c) { return c <= 13 && (c == 7 || c == 8 || c == 10 || c == 13); }

  Cell cells_[kRows][kCols];
  int col_ = 1;
  int row_ = 1;
  int bells_ = 0;
  uint64_t version_ = 0;
  uint64_t scroll_version_ = 0;
};

}  // namespace kit
