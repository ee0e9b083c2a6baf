#include "import_lock.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "break.hpp"
#include "console.hpp"
#include "os_file.hpp"
#include "os_gate.hpp"
#include "os_place.hpp"
#include "program.hpp"
#include "stop_on.hpp"
#include "temp_files.hpp"

namespace board {

using namespace kit;

std::string import_lock_name(std::string_view target) {
  size_t slash = target.rfind('/');
  size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = target.rfind('.');
  std::string name(
      target.substr(0, dot != std::string_view::npos && dot >= base ? dot : target.size()));
  return name + ".lck";
}

const char* const kLockOld =
    "the board's lock is more than a minute old; nothing was published. "
    "Remove it if the board is not importing.";
const char* const kLockKept =
    "the board's lock stayed for a minute; nothing was published. "
    "Remove it if the board is not importing.";

namespace {

// The lock's content where it is a small regular file, with its identity; false where
// there is none or it cannot be read (errno; ENOENT: none).
bool lock_text(const os::Place& folder, const char* last, std::string& text, os::FileIdentity& id) {
  int fd = folder.open_beside(last, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  char buf[256];
  ssize_t n = os::identity(fd, id) < 0 ? -1 : os::read(fd, buf, sizeof buf);
  int err = errno;
  os::close(fd);
  errno = err;
  if (n < 0) return false;
  text.assign(buf, static_cast<size_t>(n));
  return true;
}

// True, with the lock's identity, when the lock is a MARUNE's that no longer runs: another
// boot's, or one whose process is gone or is another program. The board's own lock (empty)
// and anything else not in that form are not.
bool left_by_dead_run(const os::Place& lock, os::FileIdentity& id) {
  char text[128];
  long long n = lock.read_small(text, sizeof text, id);
  if (n <= 0 || std::strncmp(text, "marune ", 7) != 0) return false;
  char* end = nullptr;
  long pid = std::strtol(text + 7, &end, 10);
  if (end == text + 7 || pid <= 0 || *end != ' ') return false;
  std::string boot(end + 1);
  if (boot.empty() || boot.back() != '\n') return false;
  boot.pop_back();
  if (boot != os::boot_id()) return true;
  // A process of this program's name, or of MARUNE's own, may be the run that holds it.
  return pid == os::process_id() || (!os::runs_as(pid) && !os::runs_as(pid, "marune"));
}

// The reason, and whose the lock is where it is neither the board's (root's, or its
// folder's owner's) nor this run's account's.
const char* with_owner(const os::Place& lock, const char* why) {
  unsigned uid = 0, folder = 0;
  if (lock.owners(uid, folder) < 0 || uid == 0 || uid == folder || uid == os::effective_user())
    return why;
  static char line[320];
  std::snprintf(line, sizeof line, "%s (the lock is %s's: neither the board's nor this run's)", why,
                os::account_name(uid).c_str());
  return line;
}

// What a lock that is there says about waiting for it: kLockOld for one more than a minute
// old, kLockKept for one that stays (each with whose it is, where that says more),
// nullptr for one that may go.
const char* lock_state(const os::Place& lock) {
  os::NameKind kind;
  long long mtime;
  if (lock.look(kind, mtime) < 0) return errno == ENOENT ? nullptr : kLockKept;
  long long age = os::now_ns() - mtime;
  if (age > kLockStaleNs) return with_owner(lock, kLockOld);
  if (kind != os::NameKind::file || age < -kLockStaleNs) return with_owner(lock, kLockKept);
  return nullptr;
}

}  // namespace

std::string BoardLocks::owner() {
  return "marune " + std::to_string(os::process_id()) + " " + os::boot_id();
}

bool holds_owner(const os::Place& folder, const char* last, std::string_view owner) {
  std::string text;
  os::FileIdentity id;
  return lock_text(folder, last, text, id) && text.size() == owner.size() + 1 &&
         text.starts_with(owner) && text.back() == '\n';
}

int remove_own_lock(const os::Place& folder, const char* last, std::string_view owner,
                    const os::FileIdentity* made) {
  std::string text;
  os::FileIdentity id;
  // One this account cannot open is no lock of this run's.
  if (!lock_text(folder, last, text, id))
    return errno == ENOENT || errno == EACCES || errno == ELOOP ||
                   errno == os::kLinkOfAnotherAccount
               ? 0
               : -1;
  const bool mine =
      text.size() == owner.size() + 1 && text.starts_with(owner) && text.back() == '\n';
  if (!mine && !(made && text.empty() && id.device == made->device && id.inode == made->inode))
    return 0;
  if (os::remove_if_same_at(folder.folder(), last, id) < 0 && errno != ENOENT && errno != EEXIST)
    return -1;
  return 0;
}

long long& lock_wait_limit_ns() {
  static long long limit = kLockStaleNs;
  return limit;
}

const char* lock_refusal(const std::string& name) {
  os::Place lock;
  if (int err = lock.find_name(name.c_str())) return err == ENOENT ? nullptr : kLockKept;
  os::FileIdentity id;
  if (left_by_dead_run(lock, id)) return nullptr;
  return lock_state(lock);
}

const os::Place& BoardLocks::take(const std::string& name, std::string_view shown, Where w) {
  if (int i = holds(name); i >= 0) return places_[i];
  os::Place& lock = places_[count_];
  if (int err = lock.find_name(name.c_str())) {
    errno = err;
    stop_on(FileOp::create, shown, w);
  }
  const std::string mine = owner() + "\n";
  const long long start = os::now_ns();
  for (;;) {
    if (break_pending()) console().act_on_break();
    if (create_registered(lock, slots_[count_], ids_[count_], mine.c_str()) == 0) break;
    if (errno != EEXIST) stop_on(FileOp::create, shown, w);
    os::FileIdentity id;
    if (left_by_dead_run(lock, id) && os::remove_if_same_at(lock.folder(), lock.last(), id) == 0)
      continue;
    // A lock that may yet go is waited for, but never more than a minute in all.
    const char* state = lock_state(lock);
    if (state && std::strncmp(state, kLockOld, std::strlen(kLockOld)) == 0)
      file_refused(kCodeAccessDenied, FileOp::create, state, shown, w);
    if (os::now_ns() - start > lock_wait_limit_ns())
      file_refused(kCodeAccessDenied, FileOp::create, with_owner(lock, kLockKept), shown, w);
    os::sleep_ms(kLockRetryMs);
  }
  names_[count_] = name;
  return places_[count_++];
}

int BoardLocks::release() {
  int err = 0;
  for (int i = 0; i < count_; ++i) {
    // Out of the signals' table first: once it is gone the name may be the board's lock,
    // which a signal must not remove. A signal in between leaves it for the next run.
    unregister_temp_file(slots_[i]);
    slots_[i] = -1;
    const os::Place& p = places_[i];
    int e = 0;
    // A lock that no longer holds this run's owner line (the board's, after it found ours
    // old, or after a sysop removed ours) is left as it is; so is an empty one that is not
    // the file this run made (its line could not be written, on a full disk).
    if (remove_own_lock(p, p.last(), owner(), &ids_[i]) < 0) e = errno;
    if (!e) e = p.sync_folder();
    if (!err) err = e;
    places_[i].close();
  }
  count_ = 0;
  return err;
}

int BoardLocks::make_durable() const {
  for (int i = 0; i < count_; ++i) {
    const os::Place& p = places_[i];
    int fd = p.open(O_RDONLY | O_NONBLOCK);
    if (fd < 0) return errno;
    int r = os::sync(fd);
    int err = errno;
    os::close(fd);
    if (r < 0) return err;
    if (int e = p.sync_folder()) return e;
  }
  return 0;
}

void BoardLocks::hold() noexcept {
  for (int i = 0; i < count_; ++i) {
    unregister_temp_file(slots_[i]);
    slots_[i] = -1;
  }
}

int BoardLocks::holds(const std::string& name) const {
  for (int i = 0; i < count_; ++i)
    if (names_[i] == name) return i;
  return -1;
}

}  // namespace board
