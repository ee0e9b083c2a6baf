/*
 * Keeps copies of the paths in fixed static slots, so that remove_temp_files needs no allocation
 * and calls only unlink, which a signal handler may do.
 */
#include "temp_files.hpp"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace kit {
namespace {

constexpr int kSlots = 8;
constexpr int kPathMax = PATH_MAX + 32;  // a name beside the longest target
char g_paths[kSlots][kPathMax];
volatile sig_atomic_t g_used[kSlots];

}  // namespace

int register_temp_file(const char* path) {
  size_t n = std::strlen(path);
  if (n >= kPathMax) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (!g_used[i]) {
      std::memcpy(g_paths[i], path, n + 1);
      // Set after the copy, because a set flag makes remove_temp_files unlink whatever path the
      // slot holds.
      g_used[i] = 1;
      return i;
    }
  }
  return -1;
}

void unregister_temp_file(int slot) {
  if (slot >= 0 && slot < kSlots) g_used[slot] = 0;
}

void remove_temp_files() {
  for (int i = 0; i < kSlots; ++i) {
    if (g_used[i]) {
      ::unlink(g_paths[i]);
      g_used[i] = 0;
    }
  }
}

}  // namespace kit
