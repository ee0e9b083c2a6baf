// A new Linux station: with no week file and no state file, the first run reports the
// board's last finished week, the newest log it no longer writes (it changes logs at its
// restart, around 02:01 on Sunday).
#include "marune.hpp"
#include "week.hpp"

namespace marune {

//
// The newest by the board's names: a log put back from a copy, or touched, is no newer for
// its time. The log the board still writes (on a Sunday before its restart, last week's)
// is not finished, and the first run waits for it.
bool Marune::newest_finished_week() {
  const int written = log_written_now();
  first_wait_ = written;
  int newest = -1;
  for (int p = 0; p < kWeekLogs; ++p) {
    if (!week_logs_.present(p) || p == written) continue;
    if (newest < 0 || written_before(newest, p)) newest = p;
  }
  if (newest < 0) {
    note_time_disagreement();
    return false;
  }
  LOGNR = static_cast<Integer>(board::week_of_place(newest));
  return true;
}

}  // namespace marune
