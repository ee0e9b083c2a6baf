// Live figures: a label and a number at a fixed place on the screen, updated for every line
// of a big file. The screen stores the number and formats it into cells only when someone
// looks, so a figure costs a few stores per update.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kit {

// The label of a live figure: a literal, so it stays the same for the whole run and a
// figure is known again by where its label lies. A control code in it (bell, backspace,
// CR, LF) would move the cursor or sound, which a figure cannot do; the compiler refuses it.
class FigureLabel {
 public:
  template <size_t N>
  consteval FigureLabel(const char (&s)[N]) : text_(s), size_(static_cast<int>(N - 1)) {
    for (size_t i = 0; i + 1 < N; ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c == 7 || c == 8 || c == 10 || c == 13) throw "a figure's label holds no control codes";
    }
  }
  const char* text() const { return text_; }
  int size() const { return size_; }

 private:
  const char* text_;
  int size_;
};

// One figure the screen knows: where it stands and what it shows. While dirty, its cells on
// the screen are not yet formatted; otherwise it only remembers the place, so that the next
// update of the same figure is quick.
struct Figure {
  const char* label = nullptr;  // nullptr: the slot is free
  uint32_t key = 0;             // column, row, field width, line end and attribute
  int label_size = 0;
  int col = 0, row = 0, width = 0;
  bool line_end = false;
  unsigned char attr = 7;
  bool dirty = false;
  int32_t value = 0;
  int cells = 0;                       // label and number: the cells the figure covers
  int32_t lo = 0, hi = -1;             // the values whose text is as long as the current one's
  int cursor_col = 1, cursor_row = 1;  // where the figure leaves the cursor
};

// The characters of NUM(value, width) (a field of at most 255) into the end of buf;
// returns where they start.
int figure_number(int32_t value, int width, char (&buf)[256]);

}  // namespace kit
