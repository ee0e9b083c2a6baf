#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "break.hpp"
#include "name.hpp"
#include "os_file.hpp"

namespace kit::os {

static_assert(PATH_MAX == kNameMax + 1, "a file name is held whole up to the host's limit");

Faults& faults() {
  static Faults f;
  return f;
}

namespace {

// A call cut short by a signal is made again, but not by the break key: the caller then
// sees EINTR and the run stops as the break key stops it. A call that may block (an open
// of a FIFO, a read of a pipe) is not begun while a break waits; one that arrives in the
// instant between this look and the call is seen at the next press.
bool break_waits() {
  if (!break_pending()) return false;
  errno = EINTR;
  return true;
}
bool again(long r) {
  return r < 0 && errno == EINTR && !break_pending();
}

}  // namespace

int create_new(const char* path) {
  int fd;
  do
    fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int link(const char* from, const char* to) {
  return ::link(from, to);
}

int remove(const char* path) {
  return ::unlink(path);
}

int remove_at(int dir, const char* name) {
  return ::unlinkat(dir, name, 0);
}

int truncate(int fd, long long len) {
  int r;
  do
    r = ::ftruncate(fd, static_cast<off_t>(len));
  while (again(r));
  return r;
}

ssize_t read(int fd, void* buf, size_t n) {
  if (faults().read_errno) {
    errno = faults().read_errno;
    return -1;
  }
  if (faults().read_limit && n > faults().read_limit) n = faults().read_limit;
  if (break_waits()) return -1;
  ssize_t r;
  do
    r = ::read(fd, buf, n);
  while (again(r));
  return r;
}

long long& write_wait_limit_ms() {
  static long long limit = 60 * 1000;
  return limit;
}

namespace {

// A FIFO or device that takes nothing now is waited for, up to the limit: 0 when it takes
// something again, else -1 with kTookNothing (or the break key's EINTR).
long long monotonic_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int wait_to_write(int fd) {
  const long long until = monotonic_ms() + write_wait_limit_ms();
  for (;;) {
    if (break_waits()) return -1;
    long long left = until - monotonic_ms();
    if (left <= 0) break;
    pollfd p{fd, POLLOUT, 0};
    int r = ::poll(&p, 1, static_cast<int>(left < 1000 ? left : 1000));
    if (r > 0) return 0;
    if (r < 0 && errno != EINTR) return -1;
  }
  errno = kTookNothing;
  return -1;
}

// Writes all of buf. kHeedBreak: a pending break key stops the write (EINTR), as it stops
// every call that may wait; else the write goes on, for a file made with the signals held.
template <bool kHeedBreak>
int write_whole(int fd, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  Faults& f = faults();
  while (n > 0) {
    size_t chunk = n;
    bool fault = false;
    if (f.write_budget >= 0 && static_cast<long long>(chunk) > f.write_budget) {
      chunk = static_cast<size_t>(f.write_budget);
      fault = true;
    }
    if (chunk > 0) {
      if (kHeedBreak && break_waits()) return -1;
      ssize_t w = ::write(fd, p, chunk);
      if (w < 0) {
        if (kHeedBreak ? again(w) : errno == EINTR) continue;
        if (errno == EAGAIN && wait_to_write(fd) == 0) continue;
        return -1;
      }
      if (w == 0) {
        errno = ENOSPC;
        return -1;
      }
      if (f.write_budget >= 0) f.write_budget -= w;
      p += w;
      n -= static_cast<size_t>(w);
      if (static_cast<size_t>(w) < chunk) continue;
    }
    if (fault) {
      errno = f.write_errno ? f.write_errno : ENOSPC;
      return -1;
    }
  }
  return 0;
}

}  // namespace

int write_all(int fd, const void* buf, size_t n) {
  return write_whole<true>(fd, buf, n);
}

int write_all_held(int fd, const void* buf, size_t n) {
  return write_whole<false>(fd, buf, n);
}

void start_writeback(int fd) {
#if defined(__linux__)
  ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
#endif
}

int sync(int fd) {
  int r;
  do
    r = ::fsync(fd);
  while (again(r));
  // Pipes and terminals cannot be synced; that is no failure.
  if (r < 0 && (errno == EINVAL || errno == EROFS)) return 0;
  return r;
}

int close(int fd) {
  return ::close(fd);
}

bool is_directory(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

void fill_identity(const struct stat& st, FileIdentity& id) {
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = st.st_size;
  id.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  id.change_ns = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
}

int identity(int fd, FileIdentity& id) {
  struct stat st;
  if (::fstat(fd, &st) < 0) return -1;
  fill_identity(st, id);
  return 0;
}

int seek(int fd, long long offset) {
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? -1 : 0;
}

int create_unlinked_temp() {
  const char* dir = std::getenv("TMPDIR");
  if (!dir || !*dir) dir = "/tmp";
  int fd;
  do
    fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  while (fd < 0 && errno == EINTR);
  if (fd >= 0) return fd;
  // A file system without unnamed files: a named one, unlinked at once.
  std::string tmpl = std::string(dir) + "/.kit.XXXXXX";
  fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(tmpl.c_str());
  return fd;
}

long long now_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void sleep_ms(unsigned ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  ::nanosleep(&ts, nullptr);
}

int reserve(int fd, long long len) {
  const Faults& f = faults();
  struct stat st;
  if (f.write_budget >= 0 && ::fstat(fd, &st) == 0 && len - st.st_size > f.write_budget) {
    errno = f.write_errno ? f.write_errno : ENOSPC;
    return -1;
  }
  int r;
  do
    r = ::posix_fallocate(fd, 0, static_cast<off_t>(len));
  while (r == EINTR);
  if (r == 0 || r == EOPNOTSUPP || r == ENODEV || r == ESPIPE || (r == EINVAL && len > 0)) return 0;
  errno = r;
  return -1;
}

int read_at(int fd, void* buf, size_t n, long long offset) {
  char* p = static_cast<char*>(buf);
  while (n > 0) {
    ssize_t r = ::pread(fd, p, n, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) return 0;
    p += r;
    n -= static_cast<size_t>(r);
    offset += r;
  }
  return 0;
}

int write_at(int fd, const void* buf, size_t n, long long offset) {
  const char* p = static_cast<const char*>(buf);
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(offset));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return -1;
    if (w == 0) {
      errno = ENOSPC;
      return -1;
    }
    p += w;
    n -= static_cast<size_t>(w);
    offset += w;
  }
  return 0;
}

// ---- The run itself ----

int lock_exclusive(int fd) {
  int r;
  do
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  while (r < 0 && errno == EINTR);
  return r;
}

void open_missing_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor: this one, as those below it are open by now.
    int got = ::open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
    if (got >= 0 && got != fd) {
      ::dup2(got, fd);
      ::close(got);
    }
  }
}

int change_folder(const char* path) {
  return ::chdir(path) == 0 ? 0 : errno;
}

std::string current_folder() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

}  // namespace kit::os
