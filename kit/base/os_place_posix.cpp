#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "break.hpp"
#include "os_gate.hpp"
#include "os_place.hpp"

namespace kit::os {

namespace {

// An open cut short by a signal is made again, but not by the break key, as in os_file:
// an open that waits (a FIFO) is not begun while a break waits.
int retry_open(int dir, const char* name, int flags, mode_t mode = 0666) {
  int fd;
  do {
    if (break_pending()) {
      errno = EINTR;
      return -1;
    }
    fd = ::openat(dir, name, flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A folder to work in: read access where there is, else only a handle for the *at calls.
int open_folder(int at, const char* path) {
  int fd = retry_open(at, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0 && errno == EACCES) fd = retry_open(at, path, O_PATH | O_DIRECTORY | O_NOFOLLOW);
  return fd;
}

// The kernel's rule for a link in a sticky folder: it is followed when it belongs to the
// user who follows it or to the folder's owner.
bool may_follow(const struct stat& link, int dir) {
  struct stat folder;
  if (::fstat(dir, &folder) < 0) return false;
  return link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// The kernel's rule for a FIFO or a device in a sticky folder, in every folder: written
// when it belongs to the user or to the folder's owner. A second name of a regular file
// could have been made by anyone who may write the folder, for any file (where hard links
// are not protected): it is written only where only the file's owner may write the folder.
bool may_write_through(const struct stat& st, int dir) {
  struct stat folder;
  if (::fstat(dir, &folder) < 0) return false;
  if (S_ISREG(st.st_mode))
    return st.st_uid == folder.st_uid && (folder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  return st.st_uid == ::geteuid() || st.st_uid == folder.st_uid;
}

// A name that became a link since it was found. A link this user may follow keeps ELOOP;
// any other is refused as another account's, also one that is gone again by now (a name
// that flips), whose owner can no longer be told.
int link_error(int dir, const char* name) {
  struct stat st;
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) &&
      may_follow(st, dir))
    return ELOOP;
  return kLinkOfAnotherAccount;
}

// True when this user may give a new file the old one's owner and group: root may, others
// only for their own file and a group they are in.
bool can_keep_owner(const struct stat& st) {
  uid_t uid = ::geteuid();
  if (uid == 0) return true;
  if (st.st_uid != uid) return false;
  if (st.st_gid == ::getegid()) return true;
  gid_t groups[NGROUPS_MAX];
  int n = ::getgroups(NGROUPS_MAX, groups);
  for (int i = 0; i < n; ++i)
    if (groups[i] == st.st_gid) return true;
  return false;
}

// The new file gets exactly the extended attributes (ACLs among them) of the old one: an
// ACL the folder's default gave it is taken away where the old file had none.
int copy_attributes(int to, int from) {
  char names[4096], value[4096];
  ssize_t have = ::flistxattr(to, names, sizeof names);
  for (ssize_t i = 0; i < have; i += static_cast<ssize_t>(std::strlen(names + i)) + 1) {
    if (::fgetxattr(from, names + i, value, 0) >= 0) continue;
    if (errno != ENODATA || ::fremovexattr(to, names + i) < 0) return -1;
  }
  ssize_t n = ::flistxattr(from, names, sizeof names);
  if (n < 0) return errno == ENOTSUP ? 0 : -1;
  for (ssize_t i = 0; i < n; i += static_cast<ssize_t>(std::strlen(names + i)) + 1) {
    ssize_t len = ::fgetxattr(from, names + i, value, sizeof value);
    if (len < 0) return -1;
    if (::fsetxattr(to, names + i, value, static_cast<size_t>(len), 0) < 0) return -1;
  }
  return 0;
}

// Splits off the first name of a path: `first` gets it, `rest` what follows its slashes;
// true when a slash followed it (so it must be a folder).
bool take_first(std::string& rest, std::string& first) {
  size_t b = rest.find_first_not_of('/');
  if (b == std::string::npos) b = rest.size();
  size_t e = rest.find('/', b);
  if (e == std::string::npos) {
    first = rest.substr(b);
    rest.clear();
    return false;
  }
  first = rest.substr(b, e - b);
  size_t next = rest.find_first_not_of('/', e);
  rest = next == std::string::npos ? std::string() : rest.substr(next);
  return true;
}

// Walks a path a name at a time from the folder a run starts in (from / for an absolute
// one): each folder is opened from the one before it, never through a link, and a link on
// the way is followed only by the rule above, its text read from the link itself. dir gets
// the last folder, last the last name (which may be missing, or "." for a path that ends
// in a slash); 0, or the errno that stops the walk. Without follow_last, a link that is
// the last name is that name.
int walk(const char* path, int& dir, std::string& last, bool follow_last = true) {
  std::string rest = path;
  if (rest.empty()) rest = ".";  // the folder the run started in
  int d = open_folder(AT_FDCWD, rest[0] == '/' ? "/" : ".");
  if (d < 0) return errno;
  // As root, each folder on the way is asked of the gate before anything in it is used;
  // shown is the folder's name for its line (relative to the folder the run is in).
  const bool gate = gate_holds();
  std::string shown = rest[0] == '/' ? "/" : "";
  if (gate) {
    if (int err = rest[0] == '/' ? gate_folder(d, shown) : gate_start(d)) {
      ::close(d);
      return err;
    }
  }
  int hops = 0;
  std::string name;
  for (;;) {
    bool folder = take_first(rest, name);
    bool final = rest.empty();
    if (name.empty()) name = ".";
    int l = retry_open(d, name.c_str(), O_PATH | O_NOFOLLOW);
    struct stat st;
    if (l < 0 || ::fstat(l, &st) < 0) {
      int err = errno;
      if (l >= 0) ::close(l);
      if (final && !folder && err == ENOENT) break;  // a name a save creates
      ::close(d);
      return err;
    }
    // In a sticky folder, root uses only root's own names, a link's or a folder's too.
    if (int e = gate ? gate_name(d, shown, name, st) : 0) {
      ::close(l);
      ::close(d);
      return e;
    }
    if (S_ISLNK(st.st_mode) && (follow_last || !final || folder)) {
      char text[PATH_MAX];
      ssize_t n = -1;
      int err = ELOOP;
      if (++hops <= 40 && !may_follow(st, d)) {
        err = kLinkOfAnotherAccount;
      } else if (hops <= 40) {
        n = ::readlinkat(l, "", text, sizeof text - 1);
        err = errno;
      }
      ::close(l);
      if (n <= 0) {
        ::close(d);
        return n == 0 ? ENOENT : err;
      }
      text[n] = 0;
      // The link's text takes its place in what is left of the path.
      std::string then = text;
      if (folder) then += "/";
      rest = then + rest;
      if (text[0] == '/') {
        ::close(d);
        d = open_folder(AT_FDCWD, "/");
        if (d < 0) return errno;
        shown = "/";
        if (int e = gate ? gate_folder(d, shown) : 0) {
          ::close(d);
          return e;
        }
      }
      continue;
    }
    ::close(l);
    if (final && !folder) break;  // the name itself: a file of some kind, or a folder
    if (!S_ISDIR(st.st_mode)) {
      ::close(d);
      return ENOTDIR;
    }
    int next = open_folder(d, name.c_str());
    int err = errno;
    if (next < 0 && err == ELOOP && ++hops <= 40) {
      rest = name + "/" + rest;  // it became a link meanwhile: looked at again
      continue;
    }
    ::close(d);
    if (next < 0) return err;
    d = next;
    if (gate) {
      shown = shown.empty() ? name : shown.back() == '/' ? shown + name : shown + "/" + name;
      if (int e = gate_folder(d, shown)) {
        ::close(d);
        return e;
      }
    }
    if (final) {
      name = ".";
      break;
    }
  }
  dir = d;
  last = name;
  return 0;
}

}  // namespace

void Place::close() {
  if (dir_ >= 0) ::close(dir_);
  dir_ = -1;
  last_[0] = 0;
  expect_ = false;
  let_go();
}

void Place::let_go() {
  if (held_fd_ >= 0) ::close(held_fd_);
  held_fd_ = -1;
  held_ = false;
}

int Place::find(const char* path) {
  return take(path, true);
}

int Place::find_name(const char* path) {
  return take(path, false);
}

int Place::take(const char* path, bool follow_last) {
  close();
  std::string last;
  int d = -1;
  if (int err = walk(path, d, last, follow_last)) return err;
  if (last.size() >= sizeof last_) {
    ::close(d);
    return ENAMETOOLONG;
  }
  dir_ = d;
  std::memcpy(last_, last.c_str(), last.size() + 1);
  return 0;
}

int Place::same(const Place& other, bool& is_same) const {
  is_same = false;
  if (!found() || !other.found() || std::strcmp(last_, other.last_) != 0) return 0;
  struct stat a, b;
  if (::fstat(dir_, &a) < 0 || ::fstat(other.dir_, &b) < 0) return errno;
  is_same = a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  return 0;
}

int Place::plan(SaveWay& way) const {
  // A name that goes while it is looked at (a board that takes its import file) is looked
  // at again: then it is gone, or it is the file that took its place.
  for (int tries = 0;; ++tries) {
    int err = plan_once(way);
    if (err != ENOENT || tries == 3) return err;
  }
}

int Place::plan_once(SaveWay& way) const {
  struct stat st;
  if (::fstatat(dir_, last_, &st, AT_SYMLINK_NOFOLLOW) < 0) {
    if (errno != ENOENT) return errno;
    way = SaveWay::create;
    return 0;
  }
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (S_ISLNK(st.st_mode)) return link_error(dir_, last_);  // it became one since it was found
  FileIdentity id;
  fill_identity(st, id);
  if (int err = check_expected(id)) return err;
  bool device = S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode);
  if (!device && !S_ISREG(st.st_mode)) return EPERM;
  if ((device || st.st_nlink > 1) && !may_write_through(st, dir_)) return kFileOfAnotherAccount;
  if ((st.st_mode & 0222) == 0) return EACCES;
  if (::faccessat(dir_, last_, W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) < 0) return errno;
  if (device) {
    way = SaveWay::direct;
  } else {
    way = st.st_nlink > 1 || !can_keep_owner(st) ? SaveWay::in_place : SaveWay::rename;
  }
  return 0;
}

int Place::folder_writable() const {
  return ::faccessat(dir_, ".", W_OK | X_OK, AT_EACCESS) < 0 ? errno : 0;
}

int Place::check() const {
  SaveWay way;
  if (int err = plan(way)) return err;
  if (way != SaveWay::create && way != SaveWay::rename) return 0;
  if (int err = folder_writable()) {
    // A folder that may not be written still takes a save in place of an existing file.
    if (way == SaveWay::rename && err == EACCES) return 0;
    return err;
  }
  return 0;
}

int Place::identity_now(FileIdentity& id) const {
  struct stat st;
  if (::fstatat(dir_, last_, &st, AT_SYMLINK_NOFOLLOW) < 0) return -1;
  fill_identity(st, id);
  return 0;
}

int Place::open(int flags) const {
  int fd = retry_open(dir_, last_, flags | O_NOFOLLOW);
  if (fd < 0 && errno == ELOOP) errno = link_error(dir_, last_);
  // A name that another account made in a sticky folder since the walk looked.
  struct stat st;
  if (fd >= 0 && (flags & O_CREAT) && gate_holds() && ::fstat(fd, &st) == 0) {
    if (int err = gate_name(dir_, "", last_, st)) {
      ::close(fd);
      errno = err;
      return -1;
    }
  }
  return fd;
}

int Place::open_existing() const {
  int fd = open(O_RDONLY | O_NONBLOCK);
  if (fd < 0 && errno == EACCES) fd = open(O_WRONLY | O_NONBLOCK);
  return fd;
}

int Place::open_file(int flags) const {
  int fd = open(flags | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  int err = ::fstat(fd, &st) < 0  ? errno
            : S_ISDIR(st.st_mode) ? EISDIR
            : S_ISREG(st.st_mode) ? 0
                                  : kNotARegularFile;
  int fl = err ? -1 : ::fcntl(fd, F_GETFL);
  if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  if (!err) return fd;
  ::close(fd);
  errno = err;
  return -1;
}

int Place::open_direct() const {
  return open(O_WRONLY | O_NONBLOCK);
}

int Place::check_expected(const FileIdentity& id) const {
  return expect_ && (id.device != expect_dev_ || id.inode != expect_ino_) ? kNameChanged : 0;
}

int Place::temp_name(char* name_out, size_t cap) const {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static unsigned long long step = 0;
  size_t len = std::strlen(last_);
  if (len + 9 > cap) {
    errno = ENAMETOOLONG;
    return -1;
  }
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  unsigned long long seed = static_cast<unsigned long long>(ts.tv_nsec) ^
                            (static_cast<unsigned long long>(::getpid()) << 32) ^
                            reinterpret_cast<unsigned long long>(name_out) ^ (++step << 20);
  name_out[0] = '.';
  std::memcpy(name_out + 1, last_, len);
  name_out[len + 1] = '.';
  for (int i = 0; i < 6; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    name_out[len + 2 + i] = kChars[(seed >> 33) % (sizeof kChars - 1)];
  }
  name_out[len + 8] = 0;
  return 0;
}

int Place::create_named(const char* name) const {
  return retry_open(dir_, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
}

int Place::link_beside(const char* name) const {
  return ::linkat(dir_, name, dir_, last_, 0);
}

int Place::move_beside(const char* name) const {
  return ::renameat2(dir_, name, dir_, last_, RENAME_NOREPLACE);
}

int Place::create_temp(char* name_out, size_t cap) const {
  for (int tries = 0; tries < 100; ++tries) {
    if (temp_name(name_out, cap) < 0) return -1;
    int fd = create_named(name_out);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

int Place::sync_folder() const {
  int r;
  do
    r = ::fsync(dir_);
  while (r < 0 && errno == EINTR);
  // A handle without read access (O_PATH) cannot be synced; EINVAL: a file system that
  // does not sync folders.
  return r < 0 && errno != EBADF && errno != EINVAL ? errno : 0;
}

int Place::remove(const char* name) const {
  return ::unlinkat(dir_, name, 0);
}

int Place::open_beside(const char* name, int flags) const {
  int fd = retry_open(dir_, name, flags | O_NOFOLLOW);
  if (fd < 0 && errno == ELOOP) errno = link_error(dir_, name);
  return fd;
}

int Place::take_attributes(int fd, int from) {
  let_go();
  if (from < 0) {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return ::fchmod(fd, 0666 & ~mask);
  }
  struct stat old, now;
  if (::fstat(from, &old) < 0 || ::fstat(fd, &now) < 0) return -1;
  if (!S_ISREG(old.st_mode)) {
    errno = EPERM;
    return -1;
  }
  FileIdentity id;
  fill_identity(old, id);
  if (int err = check_expected(id)) {
    errno = err;
    return -1;
  }
  // The owner first: a change of owner clears the set-id bits, which the mode then sets.
  if ((now.st_uid != old.st_uid || now.st_gid != old.st_gid) &&
      ::fchown(fd, old.st_uid, old.st_gid) < 0)
    return -1;
  if (copy_attributes(fd, from) < 0) return -1;
  // After the ACL: the mode's group bits are the ACL's mask, as they were.
  if (::fchmod(fd, old.st_mode & 07777) < 0) return -1;
  // Held open to the rename, so that its inode cannot go to another file meanwhile.
  held_fd_ = ::fcntl(from, F_DUPFD_CLOEXEC, 3);
  if (held_fd_ < 0) return -1;
  held_ = true;
  held_dev_ = old.st_dev;
  held_ino_ = old.st_ino;
  return 0;
}

int Place::replace(const char* temp, int fd) {
  struct stat mine, named, now;
  if (::fstat(fd, &mine) < 0 || ::fstatat(dir_, temp, &named, AT_SYMLINK_NOFOLLOW) < 0) return -1;
  if (!S_ISREG(mine.st_mode) || mine.st_nlink != 1 || named.st_dev != mine.st_dev ||
      named.st_ino != mine.st_ino) {
    errno = EPERM;
    return -1;
  }
  bool there = ::fstatat(dir_, last_, &now, AT_SYMLINK_NOFOLLOW) == 0;
  if (!there && errno != ENOENT) return -1;
  bool same =
      there ? held_ && S_ISREG(now.st_mode) && now.st_dev == held_dev_ && now.st_ino == held_ino_
            : !held_;
  if (expect_ && (!there || now.st_dev != expect_dev_ || now.st_ino != expect_ino_)) {
    errno = kNameChanged;
    return -1;
  }
  if (!same) {
    // The name changed since the attributes were taken: only a regular file that stands
    // there now gives them, through a descriptor of that very file.
    if (there && !S_ISREG(now.st_mode)) {
      errno = S_ISLNK(now.st_mode) ? link_error(dir_, last_) : EPERM;
      return -1;
    }
    int from = there ? open_existing() : -1;
    if (there && from < 0) return -1;
    int r = take_attributes(fd, from);
    int err = errno;
    if (from >= 0) ::close(from);
    if (r < 0) {
      errno = err;
      return -1;
    }
  }
  if (::renameat(dir_, temp, dir_, last_) < 0) return -1;
  let_go();
  sync_err_ = sync_folder();  // the rename stands either way; the caller sees the sync
  return 0;
}

int own_file(int fd) {
  struct stat st;
  if (::fstat(fd, &st) < 0) return errno;
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1 ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    return EPERM;
  return 0;
}

namespace {

// Finds path as Place::find does (as find_name does, without follow): false with errno
// where it cannot.
bool reach(Place& p, const char* path, bool follow = true) {
  int err = follow ? p.find(path) : p.find_name(path);
  errno = err;
  return err == 0;
}

// What stat(2) says of the regular file that path leads to: 0, or -1 with errno (EINVAL
// for another kind of file).
int stat_file(Place& p, const char* path, struct stat& st) {
  if (!reach(p, path) || ::fstatat(p.folder(), p.last(), &st, AT_SYMLINK_NOFOLLOW) < 0) return -1;
  if (S_ISREG(st.st_mode)) return 0;
  errno = EINVAL;
  return -1;
}

long long ns_of(const timespec& ts) {
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

}  // namespace

int Place::look(NameKind& kind, long long& mtime_ns) const {
  struct stat st;
  if (::fstatat(dir_, last_, &st, AT_SYMLINK_NOFOLLOW) < 0) return -1;
  kind = S_ISREG(st.st_mode)   ? NameKind::file
         : S_ISLNK(st.st_mode) ? NameKind::link
         : S_ISDIR(st.st_mode) ? NameKind::folder
                               : NameKind::other;
  mtime_ns = ns_of(st.st_mtim);
  return 0;
}

int Place::owners(unsigned& name_uid, unsigned& folder_uid) const {
  struct stat st, dir;
  if (::fstatat(dir_, last_, &st, AT_SYMLINK_NOFOLLOW) < 0 || ::fstat(dir_, &dir) < 0) return -1;
  name_uid = st.st_uid;
  folder_uid = dir.st_uid;
  return 0;
}

int look_at(const char* path, NameKind& kind, long long& mtime_ns) {
  Place p;
  return reach(p, path, false) ? p.look(kind, mtime_ns) : -1;
}

namespace {

// A small file's text: the whole of what one read gives, NUL-ended.
long long read_text(int at, const char* path, char* buf, size_t cap, FileIdentity* id) {
  int fd = retry_open(at, path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st;
  ssize_t n = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    n = ::read(fd, buf, cap - 1);
    if (id) fill_identity(st, *id);
  } else {
    errno = EPERM;
  }
  int err = errno;
  ::close(fd);
  errno = err;
  if (n < 0) return -1;
  buf[n] = 0;
  return n;
}

}  // namespace

long long Place::read_small(char* buf, size_t cap, FileIdentity& id) const {
  return read_text(dir_, last_, buf, cap, &id);
}

long long read_small(const char* path, char* buf, size_t cap, FileIdentity& id) {
  Place p;
  return reach(p, path, false) ? p.read_small(buf, cap, id) : -1;
}

int remove_if_same(const char* path, const FileIdentity& id) {
  Place p;
  return reach(p, path, false) ? remove_if_same_at(p.folder(), p.last(), id) : -1;
}

int remove_if_same_at(int dir, const char* name, const FileIdentity& id) {
  struct stat st;
  if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) < 0) return -1;
  if (st.st_dev != id.device || st.st_ino != id.inode) {
    errno = EEXIST;
    return -1;
  }
  return ::unlinkat(dir, name, 0);
}

int remove_abandoned_temps_at(int dir, const char* last) {
  const std::string prefix = std::string(".") + last + ".";
  int list = retry_open(dir, ".", O_RDONLY | O_DIRECTORY);
  DIR* d = list < 0 ? nullptr : ::fdopendir(list);
  if (!d) {
    if (list >= 0) ::close(list);
    return 0;
  }
  int removed = 0;
  while (struct dirent* e = ::readdir(d)) {
    const size_t len = std::strlen(e->d_name);
    if (len != prefix.size() + 6 || std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0)
      continue;
    int fd = retry_open(dir, e->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        remove_if_same_at(dir, e->d_name,
                          {static_cast<unsigned long long>(st.st_dev),
                           static_cast<unsigned long long>(st.st_ino)}) == 0)
      ++removed;
    ::close(fd);
  }
  ::closedir(d);
  return removed;
}

const char* boot_id() {
  static char id[64];
  if (!id[0]) {
    long long n = read_text(AT_FDCWD, "/proc/sys/kernel/random/boot_id", id, sizeof id, nullptr);
    while (n > 0 && (id[n - 1] == '\n' || id[n - 1] == ' '))
      id[--n] = 0;
    if (n <= 0) std::strcpy(id, "-");
  }
  return id;
}

bool runs_as(long pid, const char* name) {
  char mine[64], theirs[64];
  std::string path = "/proc/" + std::to_string(pid) + "/comm";
  if (!name && read_text(AT_FDCWD, "/proc/self/comm", mine, sizeof mine, nullptr) < 0)
    return true;  // nothing to tell by: it may be
  if (read_text(AT_FDCWD, path.c_str(), theirs, sizeof theirs, nullptr) < 0) return false;
  size_t n = std::strlen(theirs);
  if (n && theirs[n - 1] == '\n') theirs[n - 1] = 0;
  if (!name) {
    n = std::strlen(mine);
    if (n && mine[n - 1] == '\n') mine[n - 1] = 0;
  }
  return std::strcmp(name ? name : mine, theirs) == 0;
}

long process_id() {
  return static_cast<long>(::getpid());
}

int open_read(const char* path) {
  Place p;
  return reach(p, path) ? p.open_file(O_RDONLY) : -1;
}

int open_write_empty(const char* path) {
  Place p;
  return reach(p, path) ? p.open(O_WRONLY | O_CREAT | O_TRUNC) : -1;
}

int identity_of(const char* path, FileIdentity& id) {
  Place p;
  struct stat st;
  if (stat_file(p, path, st) < 0) {
    if (errno == EINVAL) errno = kNotARegularFile;
    return -1;
  }
  fill_identity(st, id);
  return 0;
}

int list_directory(const char* dir, void (*each)(const char* name, void* ctx), void* ctx) {
  Place p;
  if (!reach(p, (std::string(dir) + "/").c_str())) return -1;
  int fd = retry_open(p.folder(), ".", O_RDONLY | O_DIRECTORY);
  DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!d) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) each(e->d_name, ctx);
    errno = 0;
  }
  int err = errno;
  ::closedir(d);
  errno = err;
  return err ? -1 : 0;
}

bool directory_of_exists(const char* path) {
  Place p;
  return p.find_name(path) == 0;
}

bool modified_time(const char* path, long long& ns) {
  Place p;
  struct stat st;
  if (!reach(p, path) || ::fstatat(p.folder(), p.last(), &st, AT_SYMLINK_NOFOLLOW) < 0)
    return false;
  ns = ns_of(st.st_mtim);
  return true;
}

int use_times(const char* path, UseTimes& t) {
  Place p;
  struct stat st, dir;
  if (stat_file(p, path, st) < 0 || ::fstat(p.folder(), &dir) < 0) return -1;
  t.read_ns = ns_of(st.st_atim);
  t.changed_ns = ns_of(st.st_mtim);
  t.folder_changed_ns = ns_of(dir.st_mtim);
  return 0;
}

int place_check(const char* path) {
  Place p;
  if (int err = p.find(path)) return err;
  return p.check();
}

}  // namespace kit::os
