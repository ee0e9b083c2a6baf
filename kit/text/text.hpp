// Bounded texts: a length byte and a fixed array of code page 865 bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kit {

using Byte = unsigned char;
using Integer = int16_t;
using LongInt = int32_t;

// A text that holds at most N bytes (1..255). Storing a longer text keeps its first N.
template <int N>
class BoundedText {
  static_assert(N >= 1 && N <= 255, "a text holds 1 to 255 characters");

 public:
  static constexpr int capacity = N;

  BoundedText() = default;
  BoundedText(const char* s) { assign(s, std::strlen(s)); }
  BoundedText(std::string_view s) { assign(s.data(), s.size()); }
  template <int M>
  BoundedText(const BoundedText<M>& t) {
    assign(t.data(), t.length());
  }
  BoundedText(const BoundedText&) = default;
  BoundedText& operator=(const BoundedText&) = default;
  template <int M>
  BoundedText& operator=(const BoundedText<M>& t) {
    assign(t.data(), t.length());
    return *this;
  }
  BoundedText& operator=(const char* s) {
    assign(s, std::strlen(s));
    return *this;
  }

  int length() const { return len_; }
  bool empty() const { return len_ == 0; }
  // The character at position p, counted from 1; 0 outside 1..length.
  Byte operator[](int p) const { return static_cast<unsigned>(p - 1) < len_ ? ch_[p - 1] : 0; }
  const char* data() const { return reinterpret_cast<const char*>(ch_); }
  std::string_view view() const { return {data(), static_cast<size_t>(len_)}; }
  std::string str() const { return std::string(view()); }

  void clear() { len_ = 0; }
  // Replaces the contents with the first bytes of s, as many as fit.
  void assign(const char* s, size_t n) {
    if (n > static_cast<size_t>(N)) n = N;
    if (n) std::memmove(ch_, s, n);
    len_ = static_cast<uint8_t>(n);
  }
  // Appends as many bytes of s as fit.
  void append(const char* s, size_t n) {
    size_t room = N - len_;
    if (n > room) n = room;
    if (n) std::memcpy(ch_ + len_, s, n);
    len_ = static_cast<uint8_t>(len_ + n);
  }
  void append(Byte c) { append(reinterpret_cast<const char*>(&c), 1); }
  void set_char(int p, Byte c) {
    if (p >= 1 && p <= len_) ch_[p - 1] = c;
  }
  // For readers that fill the text in place: its N bytes, then the length they filled.
  char* storage() { return reinterpret_cast<char*>(ch_); }
  void set_length(size_t n) { len_ = static_cast<uint8_t>(n < static_cast<size_t>(N) ? n : N); }

 private:
  uint8_t len_ = 0;
  Byte ch_[N];
};

using Text = BoundedText<255>;

template <int A, int B>
bool operator==(const BoundedText<A>& a, const BoundedText<B>& b) {
  return a.view() == b.view();
}
template <int A>
bool operator==(const BoundedText<A>& a, const char* b) {
  return a.view() == std::string_view(b);
}

// Joining: the result stops at 255 characters.
template <int A, int B>
Text operator+(const BoundedText<A>& a, const BoundedText<B>& b) {
  Text r(a);
  r.append(b.data(), b.length());
  return r;
}
template <int A>
Text operator+(const BoundedText<A>& a, const char* b) {
  Text r(a);
  r.append(b, std::strlen(b));
  return r;
}
template <int A>
Text operator+(const char* a, const BoundedText<A>& b) {
  Text r(a);
  r.append(b.data(), b.length());
  return r;
}
template <int A>
Text operator+(const BoundedText<A>& a, char c) {
  Text r(a);
  r.append(static_cast<Byte>(c));
  return r;
}

// Part of a text: from position start (below 1 counts as 1), at most count characters.
Text COPY(std::string_view text, int start, int count);
template <int A>
Text COPY(const BoundedText<A>& t, int start, int count) {
  return COPY(t.view(), start, count);
}

// The same part as a view into the text, where no copy is needed (it lives as long as t).
inline std::string_view COPY_VIEW(std::string_view text, int start, int count) {
  if (start < 1) start = 1;
  int len = static_cast<int>(text.size());
  if (start > len || count <= 0) return {};
  int n = len - start + 1;
  if (count < n) n = count;
  return text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(n));
}
template <int A>
std::string_view COPY_VIEW(const BoundedText<A>& t, int start, int count) {
  return COPY_VIEW(t.view(), start, count);
}

// out = COPY(t, start, count) without a temporary (out is not t). A short part goes as one
// fixed block, which both texts have room for: a move or two, where a copy of n is a loop.
template <int N, int A>
[[gnu::always_inline]] inline void COPY_INTO(BoundedText<N>& out, const BoundedText<A>& t,
                                             int start, int count) {
  const std::string_view part = COPY_VIEW(t, start, count);
  constexpr size_t kBlock = 32;
  if (part.empty()) {
    out.clear();
  } else if (N >= static_cast<int>(kBlock) && part.size() <= kBlock &&
             static_cast<size_t>(part.data() - t.data()) + kBlock <= static_cast<size_t>(A)) {
    std::memcpy(out.storage(), part.data(), kBlock);
    out.set_length(part.size());
  } else {
    out.assign(part.data(), part.size());
  }
}

// Upper-casing of code page 865: a..z and the Nordic letters; nothing else changes.
Byte upcase(Byte c);
Text UPPERCASE(std::string_view text);
template <int A>
Text UPPERCASE(const BoundedText<A>& t) {
  return UPPERCASE(t.view());
}

// A single character as a text.
Text CHR(Byte c);

}  // namespace kit
