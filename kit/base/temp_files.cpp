#include "temp_files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>

#include <cerrno>
#include <cstring>

#include "os_file.hpp"
#include "os_place.hpp"

namespace kit {
namespace {

constexpr int kSlots = 8;
constexpr int kPathMax = PATH_MAX + 32;  // a name beside the longest target
char g_paths[kSlots][kPathMax];
int g_dirs[kSlots];  // the folder each name stands in (AT_FDCWD: the path alone)
volatile sig_atomic_t g_used[kSlots];

}  // namespace

int register_temp_file_at(int dir, const char* path) {
  size_t n = std::strlen(path);
  if (n >= kPathMax) return -1;
  for (int i = 0; i < kSlots; ++i) {
    if (!g_used[i]) {
      std::memcpy(g_paths[i], path, n + 1);
      g_dirs[i] = dir;
      g_used[i] = 1;
      return i;
    }
  }
  return -1;
}

void unregister_temp_file(int slot) {
  if (slot >= 0 && slot < kSlots) g_used[slot] = 0;
}

// A name that another file holds already (EEXIST) was registered for one call only: a
// signal just then could remove that file, a chance of one in 62^6 against a name that a
// run of this program made in the same folder.
int create_registered_temp(const os::Place& place, char* name_out, size_t cap, int& slot) {
  slot = -1;
  for (int tries = 0; tries < 100; ++tries) {
    if (place.temp_name(name_out, cap) < 0) return -1;
    slot = register_temp_file_at(place.folder(), name_out);
    int fd = place.create_named(name_out);
    if (fd >= 0) return fd;
    int err = errno;
    unregister_temp_file(slot);
    slot = -1;
    errno = err;
    if (err != EEXIST) return -1;
  }
  return -1;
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

// Writes text into a new file beside the place's name (".name.XXXXXX") and gives it the
// name as a second name, which fails where the name exists, as O_EXCL does: the file
// appears with its text, so a run killed in between leaves no empty file under it. 1 where
// the folder takes no second names; else 0 with the file's identity, or -1 with errno.
int link_whole(const os::Place& place, const char* text, size_t n, os::FileIdentity& id) {
  char tmp[kPathMax];
  int fd = -1;
  for (int tries = 0; tries < 100 && fd < 0; ++tries) {
    if (place.temp_name(tmp, sizeof tmp) < 0) return 1;
    fd = place.create_named(tmp);
    if (fd < 0 && errno != EEXIST) return 1;
  }
  if (fd < 0) return 1;
  // Synced before it takes the name: after a power loss the name never stands for an
  // empty file, which would be taken for another program's lock.
  const bool written =
      os::write_all_held(fd, text, n) == 0 && os::sync(fd) == 0 && os::identity(fd, id) == 0;
  os::close(fd);
  int r = written ? place.link_beside(tmp) : -1;
  int err = errno;
  // A folder without second names (FAT): the file moves to the name instead, where the
  // file system refuses to move it over one that exists.
  const bool no_links = err == EPERM || err == ENOTSUP || err == EXDEV || err == EMLINK;
  if (written && r < 0 && no_links) {
    if (place.move_beside(tmp) == 0) return 0;
    err = errno;
    if (err == EEXIST) {
      place.remove(tmp);
      errno = err;
      return -1;
    }
  }
  if (place.remove(tmp) < 0 && errno != ENOENT && r == 0) {
    // The lock would keep a second name that nobody removes: it goes, and the take fails.
    err = errno;
    place.remove(place.last());
    errno = err;
    return -1;
  }
  if (r == 0) return 0;
  if (!written || no_links) return 1;
  errno = err;
  return -1;
}

}  // namespace

int create_registered(const os::Place& place, int& slot, os::FileIdentity& id, const char* text) {
  SignalsHeld held;
  const size_t n = std::strlen(text);
  int made = n ? link_whole(place, text, n, id) : 1;
  if (made < 0) return -1;
  if (made == 1) {
    // No text, or a folder without second names: created, then written.
    int fd = place.create_named(place.last());
    if (fd < 0) return -1;
    // A line that could not be written whole goes: the file is then empty, as one made
    // without a line (where even the cut fails, it keeps what was written).
    if (n && os::write_all_held(fd, text, n) < 0) os::truncate(fd, 0);
    os::identity(fd, id);
    os::close(fd);
  }
  slot = register_temp_file_at(place.folder(), place.last());
  return 0;
}

void remove_temp_files() {
  for (int i = 0; i < kSlots; ++i) {
    if (g_used[i]) {
      os::remove_at(g_dirs[i], g_paths[i]);
      g_used[i] = 0;
    }
  }
}

}  // namespace kit
