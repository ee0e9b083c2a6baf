// A new Linux station: with no week file and no state file, the first run reports the
// board's last finished week, the newest log it no longer writes (it changes logs at its
// restart, around 02:01 on Sunday).
#include "marune.hpp"
#include "week.hpp"

namespace marune {

bool Marune::newest_finished_week() {
  int newest = -1;
  for (int p = 0; p < kWeekLogs; ++p) {
    if (!week_logs_.present(p) || p == current_log_) continue;
    if (newest < 0 || week_logs_[p].now.mtime_ns > week_logs_[newest].now.mtime_ns) newest = p;
  }
  if (newest < 0) return false;
  LOGNR = static_cast<Integer>(board::week_of_place(newest));
  return true;
}

}  // namespace marune
