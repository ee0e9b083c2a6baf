// The search for the end of a line: the first CR or LF, eight bytes at a time.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kit {

// The first CR (13) or LF (10) in [p, end), or end.
inline const char* find_line_end(const char* p, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    while (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      uint64_t cr = w ^ (kOnes * 13), lf = w ^ (kOnes * 10);
      // A zero byte of cr or lf marks a CR or LF. The lowest marked byte is always exact:
      // the borrow that can mark a wrong byte only runs upwards from a true one.
      uint64_t hit = ((cr - kOnes) & ~cr & kHigh) | ((lf - kOnes) & ~lf & kHigh);
      if (hit) return p + std::countr_zero(hit) / 8;
      p += 8;
    }
  }
  for (; p < end; ++p)
    if (*p == 13 || *p == 10) return p;
  return end;
}

}  // namespace kit
