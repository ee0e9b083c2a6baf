/*
 * Reads and writes integers by hand. VAL_GENERAL moves one 1-based position through blanks, sign,
 * "$" and digits, and on failure that position becomes the code. NUM and FIELD put blanks in front
 * to fill a field.
 */
#include "convert.hpp"

namespace kit {

Conversion VAL_GENERAL(std::string_view s) {
  const int len = static_cast<int>(s.size());
  auto at = [&](int p) { return static_cast<Byte>(s[p - 1]); };
  auto fail = [](int pos) { return Conversion{0, static_cast<Integer>(pos)}; };
  int p = 1;
  while (p <= len && at(p) == ' ')
    ++p;
  bool negative = false;
  if (p <= len && (at(p) == '+' || at(p) == '-')) {
    negative = at(p) == '-';
    ++p;
  }
  bool hex = false;
  if (p <= len && at(p) == '$') {
    hex = true;
    ++p;
  }
  uint64_t value = 0;
  int digits = 0;
  for (; p <= len; ++p) {
    Byte c = at(p);
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (hex && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else if (hex && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else {
      break;
    }
    uint64_t next = hex ? value * 16 + d : value * 10 + d;
    // Checked at every digit, so value stays within 32 bits and the next step cannot overflow 64.
    // The sign is not considered: "-2147483648" fails at its last digit, position 11.
    if (next > (hex ? 0xFFFFFFFFull : 2147483647ull)) return fail(p);
    value = next;
    ++digits;
  }
  // With no digits the trouble is the next character, or one past the end: "+" gives 2.
  if (digits == 0) return fail(p <= len ? p : len + 1);
  if (p <= len) return fail(p);
  LongInt v =
      hex ? static_cast<LongInt>(static_cast<uint32_t>(value)) : static_cast<LongInt>(value);
  // Negated as unsigned, which is defined for every value, "-$80000000" included.
  if (negative) v = static_cast<LongInt>(0u - static_cast<uint32_t>(v));
  return {v, 0};
}

Text NUM(LongInt v, int width) {
  // Digits from the right end of a buffer that has room for the widest field used.
  char buf[256];
  int pos = sizeof buf;
  uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  // Runs at least once, so that 0 gives a digit.
  do {
    buf[--pos] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  if (v < 0) buf[--pos] = '-';
  if (width > 255) width = 255;
  while (static_cast<int>(sizeof buf) - pos < width)
    buf[--pos] = ' ';
  return Text(std::string_view(buf + pos, sizeof buf - pos));
}

Text FIELD(std::string_view text, int width) {
  Text r;
  for (int i = static_cast<int>(text.size()); i < width; ++i)
    r.append(' ');
  r.append(text.data(), text.size());
  return r;
}

}  // namespace kit
