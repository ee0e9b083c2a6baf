// Conversion between texts and integers.
#pragma once

#include "text.hpp"

namespace kit {

struct Conversion {
  LongInt value = 0;
  // 0 when the whole text is a number, else the 1-based position of the trouble.
  Integer code = 0;
};

// The general case of VAL: blanks, signs, hexadecimal, overflow and every failure.
Conversion VAL_GENERAL(std::string_view text);

// Leading blanks, an optional sign, decimal digits or "$" and hexadecimal digits, nothing after.
// A short text of digits alone, the usual case, takes a loop and no more.
inline Conversion VAL(std::string_view text) {
  if (text.empty() || text.size() > 9) return VAL_GENERAL(text);
  LongInt v = 0;
  for (char c : text) {
    unsigned d = static_cast<unsigned char>(c) - unsigned{'0'};
    if (d > 9) return VAL_GENERAL(text);
    v = v * 10 + static_cast<LongInt>(d);
  }
  return {v, 0};
}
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
