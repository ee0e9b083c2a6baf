/*
 * Converts a decimal or $-prefixed hexadecimal text in one pass: spaces, sign, prefix, then the
 * longest run of digits. Overflow is judged on that run before anything after it, because the
 * error reported is the leftmost one.
 */
#include "convert_model.hpp"

#include <string>

namespace fuzz {
namespace {

bool is_digit(char c, bool hex) {
  if (c >= '0' && c <= '9') return true;
  return hex && ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'));
}

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a') return c - 'a' + 10;
  return c - 'A' + 10;
}

}  // namespace

ModelConversion model_val(std::string_view s) {
  const size_t n = s.size();
  size_t i = s.find_first_not_of(' ');
  if (i == std::string_view::npos) return {0, static_cast<long>(n) + 1};
  bool negative = s[i] == '-';
  if (s[i] == '+' || s[i] == '-') ++i;
  bool hex = i < n && s[i] == '$';
  if (hex) ++i;
  size_t first = i;
  while (i < n && is_digit(s[i], hex))
    ++i;
  std::string_view run = s.substr(first, i - first);
  // Leading zeros never make a value too big; the significant digits decide.
  size_t zeros = run.find_first_not_of('0');
  if (zeros == std::string_view::npos) zeros = run.size();
  std::string_view sig = run.substr(zeros);
  size_t sig_start = first + zeros;  // 0-based index of the first significant digit
  if (hex) {
    // Eight hex digits fill 32 bits, so the ninth significant one is the trouble.
    if (sig.size() > 8) return {0, static_cast<long>(sig_start + 8) + 1};
  } else {
    // At equal length, text order is number order. 2147483648 fails here at its tenth digit;
    // 21474836470 starts with exactly the limit, so it passes and fails below at its eleventh.
    if (sig.size() >= 10 && sig.substr(0, 10) > "2147483647")
      return {0, static_cast<long>(sig_start + 9) + 1};
    if (sig.size() > 10) return {0, static_cast<long>(sig_start + 10) + 1};
  }
  if (run.empty()) return {0, static_cast<long>(i < n ? i + 1 : n + 1)};
  if (i < n) return {0, static_cast<long>(i) + 1};
  uint32_t v = 0;
  for (char c : sig)
    v = v * (hex ? 16u : 10u) + static_cast<uint32_t>(digit_value(c));
  // Unsigned arithmetic wraps, so $FFFFFFFF becomes -1 and -$FFFFFFFF becomes 1.
  if (negative) v = 0u - v;
  return {static_cast<int32_t>(v), 0};
}

}  // namespace fuzz
