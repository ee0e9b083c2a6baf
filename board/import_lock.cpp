#include "import_lock.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "break.hpp"
#include "console.hpp"
#include "os_file.hpp"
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

// The line a MARUNE writes in the lock it takes. The board never reads it: it only
// creates the lock where none exists, and removes it.
std::string owner_line() {
  return "marune " + std::to_string(os::process_id()) + " " + os::boot_id() + "\n";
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

// What a lock that is there says about waiting for it: kLockOld for one more than a minute
// old, kLockKept for one that stays, nullptr for one that may go.
const char* lock_state(const os::Place& lock) {
  os::NameKind kind;
  long long mtime;
  if (lock.look(kind, mtime) < 0) return errno == ENOENT ? nullptr : kLockKept;
  long long age = os::now_ns() - mtime;
  if (age > kLockStaleNs) return kLockOld;
  if (kind != os::NameKind::file || age < -kLockStaleNs) return kLockKept;
  return nullptr;
}

}  // namespace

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
  const std::string mine = owner_line();
  const long long start = os::now_ns();
  for (;;) {
    if (break_pending()) console().act_on_break();
    if (create_registered(lock, slots_[count_], ids_[count_], mine.c_str()) == 0) break;
    if (errno != EEXIST) stop_on(FileOp::create, shown, w);
    os::FileIdentity id;
    if (left_by_dead_run(lock, id) && os::remove_if_same_at(lock.folder(), lock.last(), id) == 0)
      continue;
    // A lock that may yet go is waited for, but never more than a minute in all.
    if (lock_state(lock) == kLockOld)
      file_refused(kCodeAccessDenied, FileOp::create, kLockOld, shown, w);
    if (os::now_ns() - start > lock_wait_limit_ns())
      file_refused(kCodeAccessDenied, FileOp::create, kLockKept, shown, w);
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
    // A name that is no longer the lock this run made (the board's, after a sysop removed
    // ours) is left as it is.
    if (os::remove_if_same_at(p.folder(), p.last(), ids_[i]) < 0 && errno != ENOENT &&
        errno != EEXIST)
      e = errno;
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
