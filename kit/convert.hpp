// Conversion between texts and integers.
#pragma once

#include "text.hpp"

namespace kit {

struct Conversion {
  LongInt value = 0;
  // 0 when the whole text is a number, else the 1-based position of the trouble.
  Integer code = 0;
};

// Leading blanks, an optional sign, decimal digits or "$" and hexadecimal digits, nothing after.
Conversion VAL(std::string_view text);
template <int A>
Conversion VAL(const BoundedText<A>& t) {
  return VAL(t.view());
}

// True when v fits a 16-bit Integer.
inline bool fits_integer(LongInt v) {
  return v >= -32768 && v <= 32767;
}

// The decimal text of v, right-aligned in a field of width (never cut; 0 means no field).
Text NUM(LongInt v, int width = 0);

// A text right-aligned in a field of width: blanks first, never cut.
Text FIELD(std::string_view text, int width);
template <int A>
Text FIELD(const BoundedText<A>& t, int width) {
  return FIELD(t.view(), width);
}

}  // namespace kit
