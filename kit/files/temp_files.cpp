/*
 * Keeps a fixed table of file names that remove_temp_files unlinks if a run stops early.
 * Registering hands out a slot number, which the caller gives back once the file is renamed or
 * gone. Static storage lets a signal handler walk the table without allocating.
 */
#include "temp_files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kit {
namespace {

constexpr int kSlots = 8;
constexpr int kPathMax = PATH_MAX + 32;  // a name beside the longest target
char g_paths[kSlots][kPathMax];
int g_dirs[kSlots];  // the folder each name stands in (AT_FDCWD: the path alone)
volatile sig_atomic_t g_used[kSlots];

}  // namespace

int register_temp_file(const char* path) {
  return register_temp_file_at(AT_FDCWD, path);
}

int register_temp_file_at(int dir, const char* path) {
  size_t n = std::strlen(path);
  if (n >= kPathMax) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (!g_used[i]) {
      std::memcpy(g_paths[i], path, n + 1);
      // Kept as a bare descriptor, so it must stay open while the slot is used.
      g_dirs[i] = dir;
      // Set last, so that a signal before this line skips the half-filled slot.
      g_used[i] = 1;
      return i;
    }
  }
  return -1;
}

void unregister_temp_file(int slot) {
  // A slot of -1, from a failed registration, is ignored.
  if (slot >= 0 && slot < kSlots) g_used[slot] = 0;
}

namespace {

struct SignalsHeld {
  sigset_t before;
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before, nullptr); }
};

}  // namespace

int create_registered(const char* path, int& slot, const char* text) {
  SignalsHeld held;
  int fd;
  do
    fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  size_t n = std::strlen(text);
  // A short write leaves the file empty rather than holding part of the text.
  if (n && ::write(fd, text, n) != static_cast<ssize_t>(n)) (void)::ftruncate(fd, 0);
  ::close(fd);
  slot = register_temp_file(path);
  return 0;
}

void remove_registered(const char* path, int slot) {
  // A signal between the two steps could otherwise unlink a new file of the same name.
  SignalsHeld held;
  ::unlink(path);
  unregister_temp_file(slot);
}

void remove_temp_files() {
  for (int i = 0; i < kSlots; ++i) {
    if (g_used[i]) {
      ::unlinkat(g_dirs[i], g_paths[i], 0);
      g_used[i] = 0;
    }
  }
}

}  // namespace kit
