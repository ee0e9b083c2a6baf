// What happens to a few names of one folder, as it happens: made, removed, renamed, opened
// or read. Part of the host's narrow seam, beside os_file.hpp. Where the host cannot watch
// (no inotify, or none left), start fails and a caller falls back on the folder's times.
#pragma once

namespace kit::os {

class NameWatch {
 public:
  static constexpr int kNames = 2;
  static constexpr int kNameBytes = 256;

  NameWatch() = default;
  NameWatch(const NameWatch&) = delete;
  NameWatch& operator=(const NameWatch&) = delete;
  ~NameWatch() { stop(); }

  // Watches folder for what happens to the names (last names in it, up to kNames): 0, or
  // -1 with errno.
  int start(const char* folder, const char* const* names, int n);
  void stop();
  bool watching() const { return fd_ >= 0; }
  // Waits up to ms for one of the names to be touched: true when one was since the last
  // call (events of other names in the folder count for nothing).
  bool touched(unsigned ms);

 private:
  int fd_ = -1;
  int count_ = 0;
  char names_[kNames][kNameBytes] = {};
};

}  // namespace kit::os
