// File names, held whole up to the host's own limit: a name from an argument or composed
// by a program may be longer than a text's 255 characters.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "text.hpp"

namespace kit {

// The longest name the host takes (its PATH_MAX, less the terminating NUL), in bytes.
constexpr int kNameMax = 4095;

// A file name in code page 865, up to kNameMax characters. A longer one keeps one character
// more than the host takes, so that it is refused as too long where it is opened, never
// cut to a shorter name that may exist.
class FileName {
 public:
  FileName() = default;
  FileName(const char* s) { assign(s); }
  FileName(std::string_view s) { assign(s); }
  template <int N>
  FileName(const BoundedText<N>& t) {
    assign(t.view());
  }
  FileName& operator=(const char* s) {
    assign(s);
    return *this;
  }
  FileName& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  template <int N>
  FileName& operator=(const BoundedText<N>& t) {
    assign(t.view());
    return *this;
  }

  void assign(std::string_view s) {
    size_t n = s.size() < static_cast<size_t>(kHeld) ? s.size() : kHeld;
    if (n) std::memmove(ch_, s.data(), n);
    len_ = static_cast<uint16_t>(n);
  }
  // Appends s: a composed name is not cut at 255 like a text.
  void append(std::string_view s) {
    size_t room = static_cast<size_t>(kHeld) - len_;
    size_t n = s.size() < room ? s.size() : room;
    if (n) std::memcpy(ch_ + len_, s.data(), n);
    len_ = static_cast<uint16_t>(len_ + n);
  }
  int length() const { return len_; }
  bool empty() const { return len_ == 0; }
  std::string_view view() const { return {ch_, len_}; }
  std::string str() const { return std::string(view()); }
  // Written to the screen or a file like any text.
  operator std::string_view() const { return view(); }

 private:
  static constexpr int kHeld = kNameMax + 1;
  uint16_t len_ = 0;
  char ch_[kHeld];
};

inline bool operator==(const FileName& a, std::string_view b) {
  return a.view() == b;
}

}  // namespace kit
