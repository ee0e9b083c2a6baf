/*
 * Cuts, compares nothing, and upper-cases bounded texts by value: UPPERCASE runs upcase over a
 * copy, byte for byte, so the length stays and the source is untouched.
 */
#include "text.hpp"

namespace kit {

Text COPY(std::string_view text, int start, int count) {
  Text r;
  if (start < 1) start = 1;
  int len = static_cast<int>(text.size());
  if (start > len || count <= 0) return r;
  // For "abcdef" from 4 this is 6 - 4 + 1 = 3, so a count of 99 drops to 3.
  int n = len - start + 1;
  if (count < n) n = count;
  r.assign(text.data() + start - 1, n);
  return r;
}

Byte upcase(Byte c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  switch (c) {
    case 145:
      return 146;  // ae
    case 155:
      return 157;  // o slash
    case 134:
      return 143;  // a ring
    case 148:
      return 153;  // o umlaut
    case 132:
      return 142;  // a umlaut
    case 129:
      return 154;  // u umlaut
    default:
      return c;
  }
}

Text UPPERCASE(std::string_view text) {
  Text r(text);
  for (int p = 1; p <= r.length(); ++p)
    r.set_char(p, upcase(r[p]));
  return r;
}

Text CHR(Byte c) {
  Text r;
  r.append(c);
  return r;
}

}  // namespace kit
