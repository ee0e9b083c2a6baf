// The search for the end of a line: the first CR or LF, in one pass over the bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kit {

// The first CR (13) or LF (10) in [p, end), or end: eight bytes at a time on any host.
inline const char* find_line_end_by_words(const char* p, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    while (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      uint64_t c = w ^ (kOnes * 13), l = w ^ (kOnes * 10);
      // A zero byte of c or l marks a CR or LF. The lowest marked byte is always exact:
      // the borrow that can mark a wrong byte only runs upwards from a true one.
      uint64_t hit = ((c - kOnes) & ~c & kHigh) | ((l - kOnes) & ~l & kHigh);
      if (hit) return p + std::countr_zero(hit) / 8;
      p += 8;
    }
  }
  for (; p < end; ++p)
    if (*p == 13 || *p == 10) return p;
  return end;
}

#if defined(__SSE2__)
// A bit for each CR or LF among the 16 or 32 bytes at p, the lowest for the first byte.
inline unsigned line_ends_in_16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(_mm_movemask_epi8(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(13)), _mm_cmpeq_epi8(v, _mm_set1_epi8(10)))));
}
inline unsigned line_ends_in_32(const char* p) {
  return line_ends_in_16(p) | line_ends_in_16(p + 16) << 16;
}
#endif

// The same, sixteen bytes at a time where the host has SSE2 (every x86-64 does).
inline const char* find_line_end(const char* p, const char* end) {
#if defined(__SSE2__)
  // Most lines end within 32 bytes: two blocks and one test, then a block at a time.
  while (end - p >= 32) {
    unsigned hit = line_ends_in_32(p);
    if (hit) return p + std::countr_zero(hit);
    p += 32;
  }
  while (end - p >= 16) {
    unsigned hit = line_ends_in_16(p);
    if (hit) return p + std::countr_zero(hit);
    p += 16;
  }
#endif
  return find_line_end_by_words(p, end);
}

// The room behind a buffer's bytes that the searches below may read: a whole window of
// 64 bytes from any place before the end.
constexpr size_t kLineEndSlack = 64;

// A bit for each control byte among the 64 at p (below 32, or 127: CR, LF, Ctrl-Z, TAB,
// ESC, DEL), the lowest for the first byte: the line ends of a window and whatever else a
// line's reader must look at, in one mask. Where the host has SSE2 the bytes from 128 up
// are marked too (one compare instead of two); a reader looks at each marked byte anyway.
inline uint64_t controls_in_64(const char* p) {
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi8(32), del = _mm_set1_epi8(127);
  auto block = [&](int at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    return static_cast<uint64_t>(static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmplt_epi8(v, below), _mm_cmpeq_epi8(v, del)))));
  };
  return block(0) | block(16) << 16 | block(32) << 32 | block(48) << 48;
#else
  uint64_t m = 0;
  for (int i = 0; i < 64; ++i) {
    const unsigned char c = static_cast<unsigned char>(p[i]);
    m |= static_cast<uint64_t>(c < 32 || c == 127) << i;
  }
  return m;
#endif
}

// The same where at least kLineEndSlack bytes past end may be read (a buffer with room
// behind it): whole blocks of 32 from p, without a test of the room left; a hit behind
// end gives end. Most lines end in the first block.
inline const char* find_line_end_padded(const char* p, const char* end) {
#if defined(__SSE2__)
  for (;;) {
    unsigned hit = line_ends_in_32(p);
    if (hit) {
      const char* t = p + std::countr_zero(hit);
      return t < end ? t : end;
    }
    p += 32;
    if (p >= end) return end;
  }
#else
  return find_line_end(p, end);
#endif
}

}  // namespace kit
