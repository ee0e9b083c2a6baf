// The keyboard line input: the typed line is edited with a few keys and echoed on the
// screen; reads take their characters from the line it delivers.
#pragma once

#include "text.hpp"

namespace kit {

class Console;

class LineInput {
 public:
  static constexpr int kMaxLine = 126;

  // The next character of the typed line, its line end as CR; types a new line when the
  // last one is used up.
  Byte next(Console& con);
  // The next character without taking it.
  Byte peek(Console& con);
  // True when the last typed line is used up, its line end included.
  bool used_up() const { return pos_ >= len_; }
  void reset() { pos_ = len_ = 0; }

 private:
  void type_line(Console& con);

  char line_[kMaxLine + 1];
  int len_ = 0;  // with the CR
  int pos_ = 0;
  char prev_[kMaxLine];
  int prev_len_ = 0;
};

}  // namespace kit
