/*
 * Wraps the host's file calls and builds a file save on them. save_plan chooses how a target is
 * written; for a rename, the new content goes into the file from create_temp_beside, through
 * write_all and sync, and replace then moves it over the target. Symbolic links are resolved
 * first, so a link stays and the file behind it is replaced. read and write_all consult the shared
 * Faults record, which can bring about errors and short transfers. The descriptor calls report -1
 * with errno set, while save_plan, save_check, replace_allowed and folder_writable return the
 * error number itself, 0 for success.
 */
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "name.hpp"
#include "os_file.hpp"

namespace kit::os {

// PATH_MAX counts the terminating null: with 4096, kNameMax must be 4095.
static_assert(PATH_MAX == kNameMax + 1, "a file name is held whole up to the host's limit");

// One record for the whole process, handed out by reference, so a change made by a caller is seen
// by the next read or write_all.
Faults& faults() {
  static Faults f;
  return f;
}

int open_read(const char* path) {
  int fd;
  do
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int open_write_empty(const char* path) {
  int fd;
  do
    fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// The old bytes stay. When the new content is shorter, truncate must cut the file afterwards, or
// the old tail remains.
int open_write_keep(const char* path) {
  int fd;
  do
    fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int truncate(int fd, long long len) {
  int r;
  do
    r = ::ftruncate(fd, static_cast<off_t>(len));
  while (r < 0 && errno == EINTR);
  return r;
}

namespace {

// The file a name finally refers to, following symbolic links; the name itself otherwise.
std::string resolve_target(const char* target) {
  std::string path = target;
  // The limit ends a cycle of links. readlink fails on a plain file and on a missing name alike,
  // so a dangling link yields the name it points to.
  for (int hops = 0; hops < 40; ++hops) {
    char link[PATH_MAX];
    ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
    if (n < 0) break;
    // readlink writes no terminating null; the buffer's last byte was held back for it.
    link[n] = 0;
    if (link[0] == '/') {
      path = link;
    } else {
      // A relative link counts from the link's own folder: /a/b pointing to c gives /a/c.
      size_t slash = path.rfind('/');
      path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
    }
  }
  return path;
}

// "f" gives ".", "/f" gives "/" and "/a/f" gives "/a".
std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

int create_temp_beside(const char* target, char* tmp_out, size_t cap) {
  std::string real = resolve_target(target);
  std::string dir = dir_of(real);
  size_t slash = real.rfind('/');
  std::string base = slash == std::string::npos ? real : real.substr(slash + 1);
  // In the target's own folder, because rename cannot cross file systems. /a/f gives /a/.f.XXXXXX.
  std::string tmpl = dir + "/." + base + ".XXXXXX";
  if (tmpl.size() + 1 > cap) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // mkostemp fills in the X's in the caller's buffer, which then holds the name that replace or
  // remove needs.
  std::memcpy(tmp_out, tmpl.c_str(), tmpl.size() + 1);
  int fd = ::mkostemp(tmp_out, O_CLOEXEC);
  return fd;
}

ssize_t read(int fd, void* buf, size_t n) {
  if (faults().read_errno) {
    errno = faults().read_errno;
    return -1;
  }
  // A limit of 0 means none. The shortened result looks like an ordinary short read, which callers
  // must expect anyway.
  if (faults().read_limit && n > faults().read_limit) n = faults().read_limit;
  ssize_t r;
  do
    r = ::read(fd, buf, n);
  while (r < 0 && errno == EINTR);
  return r;
}

// Loops because write may take only part of the data. A negative write_budget means no limit. With
// n 10 and a budget of 4, four bytes are written, the budget falls to 0 and the call fails with
// write_errno, or ENOSPC if that is 0; the four bytes stay in the file.
int write_all(int fd, const void* buf, size_t n) {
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
      ssize_t w = ::write(fd, p, chunk);
      if (w < 0) {
        if (errno == EINTR) continue;
        return -1;
      }
      // Without this, a write that takes nothing would loop forever.
      if (w == 0) {
        errno = ENOSPC;
        return -1;
      }
      if (f.write_budget >= 0) f.write_budget -= w;
      p += w;
      n -= static_cast<size_t>(w);
      // After a short write the rest of the chunk goes first, so a fault is reported only once the
      // budget is used up.
      if (static_cast<size_t>(w) < chunk) continue;
    }
    if (fault) {
      errno = f.write_errno ? f.write_errno : ENOSPC;
      return -1;
    }
  }
  return 0;
}

int sync(int fd) {
  int r;
  do
    r = ::fsync(fd);
  while (r < 0 && errno == EINTR);
  // Pipes and terminals cannot be synced; that is no failure.
  if (r < 0 && (errno == EINVAL || errno == EROFS)) return 0;
  return r;
}

// Not retried on EINTR: Linux has released the descriptor by then, and its number may already
// belong to another file.
int close(int fd) {
  return ::close(fd);
}

// The mode is set before the rename, because mkostemp creates the file for its owner only and the
// target's name should not appear with that mode.
int replace(const char* tmp, const char* target) {
  std::string real = resolve_target(target);
  struct stat st;
  if (::stat(real.c_str(), &st) == 0) {
    ::chmod(tmp, st.st_mode & 07777);
  } else {
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives mode
    // 0644.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(tmp, 0666 & ~mask);
  }
  if (::rename(tmp, real.c_str()) < 0) return -1;
  // Syncing the folder makes the new entry itself durable. A failure here is not reported, since
  // the rename has already happened.
  int dfd = ::open(dir_of(real).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return 0;
}

int remove(const char* path) {
  return ::unlink(path);
}

bool is_directory(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

int identity(int fd, FileIdentity& id) {
  struct stat st;
  if (::fstat(fd, &st) < 0) return -1;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = st.st_size;
  // Widened before multiplying, so that the product is computed in 64 bits.
  id.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return 0;
}

int seek(int fd, long long offset) {
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? -1 : 0;
}

int replace_allowed(const char* target) {
  std::string real = resolve_target(target);
  struct stat st;
  if (::stat(real.c_str(), &st) < 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (::access(real.c_str(), W_OK) < 0) return errno;
  return 0;
}

namespace {

// True when this user may give a new file the old one's owner and group: root may, others
// only for their own file and a group they are in.
bool can_keep_owner(const struct stat& st) {
  uid_t uid = ::geteuid();
  if (uid == 0) return true;
  if (st.st_uid != uid) return false;
  if (st.st_gid == ::getegid()) return true;
  gid_t groups[NGROUPS_MAX];
  // On failure n is -1, the loop is skipped and the answer is false, which leads save_plan to
  // write in place.
  int n = ::getgroups(NGROUPS_MAX, groups);
  for (int i = 0; i < n; ++i)
    if (groups[i] == st.st_gid) return true;
  return false;
}

}  // namespace

// The value of way counts only when 0 is returned.
int save_plan(const char* target, SaveWay& way) {
  std::string real = resolve_target(target);
  struct stat st;
  if (::stat(real.c_str(), &st) < 0) {
    if (errno != ENOENT) return errno;
    way = SaveWay::create;
    return 0;
  }
  if (S_ISDIR(st.st_mode)) return EISDIR;
  // A rename would put a plain file where the device or FIFO was, so these are written to
  // directly.
  if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
    way = SaveWay::direct;
    return ::access(real.c_str(), W_OK) < 0 ? errno : 0;
  }
  if (!S_ISREG(st.st_mode)) return EPERM;
  // Root passes the access test below whatever the mode, so a file with no write bit, such as
  // 0444, is refused here.
  if ((st.st_mode & 0222) == 0) return EACCES;
  if (::access(real.c_str(), W_OK) < 0) return errno;
  // A rename makes a new inode: other hard links would keep the old content, and the owner or
  // group could change. Writing in place keeps both.
  way = st.st_nlink > 1 || !can_keep_owner(st) ? SaveWay::in_place : SaveWay::rename;
  return 0;
}

// The file has no name, so its space is freed when the last descriptor closes, even after a crash.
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

// With O_NONBLOCK, opening a FIFO that has no reader fails instead of waiting. The flag is then
// cleared so that writes block as usual. A missing file is not created.
int open_direct(const char* path) {
  int fd;
  do
    fd = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  int fl = ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

int open_read_write(const char* path) {
  int fd;
  do
    fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

// Goes by name and follows links, whereas identity describes the open file even after its name has
// been given to another.
int identity_of(const char* path, FileIdentity& id) {
  struct stat st;
  if (::stat(path, &st) < 0) return -1;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = st.st_size;
  id.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return 0;
}

// The same clock and unit as mtime_ns, so the two can be compared.
long long now_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void sleep_ms(unsigned ms) {
  // 1500 gives 1 s and 500000000 ns. A signal ends the sleep early.
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  ::nanosleep(&ts, nullptr);
}

int save_check(const char* target) {
  SaveWay way;
  if (int err = save_plan(target, way)) return err;
  // Only a new file or a rename needs to change the folder; the other ways write to what is
  // already there.
  if (way != SaveWay::create && way != SaveWay::rename) return 0;
  std::string dir = dir_of(resolve_target(target));
  if (::access(dir.c_str(), W_OK | X_OK) < 0) {
    // A folder that may not be written still takes a save in place of an existing file.
    if (way == SaveWay::rename && errno == EACCES) return 0;
    return errno;
  }
  return 0;
}

int folder_writable(const char* target) {
  std::string dir = dir_of(resolve_target(target));
  return ::access(dir.c_str(), W_OK | X_OK) < 0 ? errno : 0;
}

bool directory_of_exists(const char* path) {
  std::string dir = dir_of(path);
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool modified_time(const char* path, long long& ns) {
  struct stat st;
  if (::stat(path, &st) < 0) return false;
  ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  return true;
}

namespace {

// The directory's canonical name and the base name, for a file that may not exist yet.
std::string canonical_name(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  char real[PATH_MAX];
  if (!::realpath(dir_of(path).c_str(), real)) return path;
  return std::string(real) + "/" + base;
}

}  // namespace

// Two existing files are compared by device and inode, so hard links to one file count as the
// same. If either is missing, the names decide: x and ./x match because the folder part is made
// canonical.
bool same_target(const char* a, const char* b) {
  std::string ra = resolve_target(a), rb = resolve_target(b);
  struct stat sa, sb;
  if (::stat(ra.c_str(), &sa) == 0 && ::stat(rb.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return canonical_name(ra) == canonical_name(rb);
}

}  // namespace kit::os
