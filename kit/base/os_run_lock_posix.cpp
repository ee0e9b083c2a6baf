#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "os_gate.hpp"
#include "os_place.hpp"
#include "os_run_lock.hpp"

namespace kit::os {

namespace {

int fail(int err) {
  errno = err;
  return -1;
}

long g_refused_owner = -1;  // the owner of the regular file last refused as a lock

// The guarded file or its folder is not there: its own open says so.
bool not_there(int err) {
  return err == ENOENT || err == ENOTDIR;
}

// What a save's check says of a file this run may not write: a refusal, not a failure to
// look (the kit's own refusals are codes above the host's).
bool may_not_write(int err) {
  return err == EACCES || err == EPERM || err == EROFS || not_there(err) || err >= 0x10000;
}

// Made with the guarded file's owner and group, where this user may give them: root, or
// that owner, who may give a group only where they are in it. The group may use the lock
// only where it is the file's and may write the file.
int make_lock(int dir, const char* name, const struct stat& beside) {
  uid_t uid = ::geteuid();
  if (uid != 0 && uid != beside.st_uid) return fail(ENOENT);  // it would be this user's
  int fd =
      ::openat(dir, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A folder that takes no new file: there is no lock to take.
    if (errno == EACCES || errno == EPERM || errno == EROFS) errno = ENOENT;
    return -1;
  }
  if (::fchown(fd, uid == 0 ? beside.st_uid : static_cast<uid_t>(-1), beside.st_gid) < 0 &&
      uid == 0 && ::fchown(fd, beside.st_uid, static_cast<gid_t>(-1)) < 0) {
    // Not even the owner could be given: the lock stays this account's, as fstat finds.
  }
  struct stat st;
  bool group = ::fstat(fd, &st) == 0 && st.st_gid == beside.st_gid && beside.st_mode & S_IWGRP;
  ::fchmod(fd, group ? 0660 : 0600);
  return fd;
}

// A regular file refused by its owner: the line says whose it is.
int refuse(const struct stat& st) {
  g_refused_owner = S_ISREG(st.st_mode) ? static_cast<long>(st.st_uid) : -1;
  return fail(kLockOfAnotherAccount);
}

// The lock where it stands: refused unless it belongs with the file, opened where it does.
int open_lock(const Place& folder, const char* name, const struct stat& beside, bool writer) {
  struct stat st;
  if (::fstatat(folder.folder(), name, &st, AT_SYMLINK_NOFOLLOW) < 0) return -1;
  if (!lock_belongs(st, beside)) return refuse(st);
  int fd = folder.open_beside(name, O_RDWR | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP || errno == kLinkOfAnotherAccount) return fail(kLockOfAnotherAccount);
    // A run that cannot write the file needs no lock: it goes on without one.
    if (!writer && (errno == EACCES || errno == EPERM)) errno = ENOENT;
    return -1;
  }
  if (::fstat(fd, &st) < 0 || !lock_belongs(st, beside)) {
    ::close(fd);
    return refuse(st);
  }
  return fd;
}

}  // namespace

const char* lock_refusal_reason() {
  static char reason[256];
  if (g_refused_owner < 0) return "a lock of another account";
  std::snprintf(reason, sizeof reason,
                "a lock of another account, %s's: neither this station's nor this run's",
                account_name(static_cast<unsigned>(g_refused_owner)).c_str());
  return reason;
}

bool lock_belongs(const struct stat& lock, const struct stat& beside) {
  return S_ISREG(lock.st_mode) &&
         (lock.st_uid == beside.st_uid || lock.st_uid == ::geteuid() || lock.st_uid == 0);
}

int open_run_lock(const char* file, const char* lock_name, bool make) {
  // The guarded file as a save finds it, for its owner and whether this run may write it.
  // Where it is not there or is no regular file, its own open says what is wrong; any
  // other failure to look (EIO, EMFILE) is the run's error, never a run without the lock.
  Place guarded;
  struct stat beside;
  if (int err = guarded.find(file)) return fail(not_there(err) ? ENOENT : err);
  if (::fstatat(guarded.folder(), guarded.last(), &beside, AT_SYMLINK_NOFOLLOW) < 0)
    return fail(not_there(errno) ? ENOENT : errno);
  if (!S_ISREG(beside.st_mode)) return fail(ENOENT);
  const int check = guarded.check();
  if (check && !may_not_write(check)) return fail(check);
  const bool writer = check == 0;
  // The lock stands in the folder the file's name is in, before any link of it is followed.
  std::string path(file);
  path.erase(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  Place folder;
  if (int err = folder.find(path.c_str())) return fail(not_there(err) ? ENOENT : err);
  for (int tries = 0; tries < 3; ++tries) {
    int fd = open_lock(folder, lock_name, beside, writer);
    if (fd >= 0 || errno != ENOENT) return fd;
    if (!make || !writer) return -1;
    fd = make_lock(folder.folder(), lock_name, beside);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return fail(kLockOfAnotherAccount);  // a name that comes and goes as the run looks
}

}  // namespace kit::os
