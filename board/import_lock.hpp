// The lock the board takes before it reads its import file, taken the board's way: the
// file is created only where none exists, and removed when the reading is done.
#pragma once

#include <string>
#include <string_view>

#include "os_place.hpp"
#include "stop.hpp"

namespace board {

// The lock's name: the import name with its extension changed to ".lck" ("mail.in" gives
// "mail.lck"), or with ".lck" added where it has none.
std::string import_lock_name(std::string_view target);

// How long publish waits after taking the board's lock, where a target is there, so that
// a remove the board makes just after its release comes first; how often it tries again
// while the board holds the lock; and the age at which a lock counts as left behind.
constexpr unsigned kLockSettleMs = 100;
constexpr unsigned kLockRetryMs = 25;
constexpr long long kLockStaleNs = 60LL * 1000000000LL;
// How long a publish waits for the board's lock in all: a minute (kLockStaleNs). A test
// shortens it, to see the end of the wait without waiting the minute.
long long& lock_wait_limit_ns();

// The reasons a publish stops at the board's lock: one that is more than a minute old, and
// one that stayed for a whole minute of waiting (a lock dated in the future, a link, a
// folder, one that cannot be looked at).
extern const char* const kLockOld;
extern const char* const kLockKept;

// Removes the lock in the folder where it holds the owner line given (without its line
// end): 0 (also where there is none, or it is another's), or -1 with errno. `made`, where
// given, is the lock as this run made it: still that file and empty (its line could not
// be written, on a full disk), it is this run's too.
int remove_own_lock(const kit::os::Place& folder, const char* last, std::string_view owner,
                    const kit::os::FileIdentity* made = nullptr);
// True where the lock of that last name holds the owner line given.
bool holds_owner(const kit::os::Place& folder, const char* last, std::string_view owner);

// The reason a real run's hand-off would stop at this lock, or nullptr (no lock, one that
// may go within the minute, one of a MARUNE that no longer runs): what a dry run says.
const char* lock_refusal(const std::string& name);

// The board's locks a publish holds, removed on every way out (a signal included, through
// the temporary files' table).
class BoardLocks {
 public:
  ~BoardLocks() { release(); }

  // Takes the lock the way the board does, waiting while another holds it, and writes in
  // it whose it is: "marune", the process id and the boot id. A lock of a MARUNE that no
  // longer runs (another boot, or no such process of this program) is removed at once.
  // One older than a minute was left behind by a board that died, and a wait ends after a
  // minute in all: then nothing is published, with one stop line that says why.
  // Its folder is found once: from then on the lock is made, looked at and removed through
  // that folder's handle, never by its path, the signals' removal too. The lock's place.
  const kit::os::Place& take(const std::string& name, std::string_view shown, kit::Where w);
  // Removes the locks, each only where it still holds this run's owner line (a lock the
  // board found old and took again is the board's): 0, or the errno of the first that
  // could not be removed.
  int release();
  // The owner line this run writes in its locks, without its line end.
  static std::string owner();
  // Each lock's owner line and name made durable, with its folder: 0, or errno.
  int make_durable() const;
  // From the commit point on a signal leaves the locks (the next run removes them), and
  // after a stop before the publish is whole they stay too: the board keeps away from
  // targets the next run is still to finish.
  void hold() noexcept;
  void forget() noexcept { count_ = 0; }

 private:
  int holds(const std::string& name) const;  // its index, or -1

  static constexpr int kMax = 2;
  std::string names_[kMax];
  kit::os::Place places_[kMax];
  kit::os::FileIdentity ids_[kMax];  // the locks this run made
  int slots_[kMax] = {-1, -1};
  int count_ = 0;
};

}  // namespace board
