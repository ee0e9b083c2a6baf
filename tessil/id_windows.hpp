// What the count pass needs of 64 bytes of the ID file at a time, as bit masks (the lowest
// bit for the first byte): its line ends and the places where "# " begins.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessil {

struct WindowMasks {
  uint64_t cr = 0;          // CR (13)
  uint64_t lf = 0;          // LF (10)
  uint64_t hash_blank = 0;  // a "#" with a blank after it (the 65th byte too is read)
  bool ctrl_z = false;      // a Ctrl-Z (26) somewhere among the 64
};

// The 64 bytes at p, and the one after them, each loaded once for all the masks.
inline WindowMasks masks_of_64(const char* p) {
  WindowMasks m;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(13), lf = _mm_set1_epi8(10), hash = _mm_set1_epi8('#'),
                blank = _mm_set1_epi8(' '), z = _mm_set1_epi8(26);
  __m128i any_z = _mm_setzero_si128();
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i + 1));
    auto bits = [&](__m128i x) {
      return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(x))) << (16 * i);
    };
    m.cr |= bits(_mm_cmpeq_epi8(v, cr));
    m.lf |= bits(_mm_cmpeq_epi8(v, lf));
    m.hash_blank |= bits(_mm_and_si128(_mm_cmpeq_epi8(v, hash), _mm_cmpeq_epi8(next, blank)));
    any_z = _mm_or_si128(any_z, _mm_cmpeq_epi8(v, z));
  }
  m.ctrl_z = _mm_movemask_epi8(any_z) != 0;
#else
  for (int i = 0; i < 64; ++i) {
    const uint64_t bit = uint64_t{1} << i;
    if (p[i] == 13) m.cr |= bit;
    if (p[i] == 10) m.lf |= bit;
    if (p[i] == '#' && p[i + 1] == ' ') m.hash_blank |= bit;
    if (p[i] == 26) m.ctrl_z = true;
  }
#endif
  return m;
}

// The bits set in m, without a call: the build targets hosts without a popcount
// instruction, where std::popcount is a call into the compiler's library.
inline int bits_set(uint64_t m) {
  m -= (m >> 1) & 0x5555555555555555ull;
  m = (m & 0x3333333333333333ull) + ((m >> 2) & 0x3333333333333333ull);
  m = (m + (m >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((m * 0x0101010101010101ull) >> 56);
}

}  // namespace tessil
