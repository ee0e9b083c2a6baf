#include "board_watch.hpp"

#include <algorithm>
#include <cerrno>
#include <string>

#include "break.hpp"
#include "console.hpp"
#include "os_file.hpp"
#include "program.hpp"

namespace board {

using namespace kit;

namespace {

// The times are coarse: a release in the same instant as the read counts as after it.
bool trace_in(const os::UseTimes& t) {
  return t.read_ns > t.changed_ns && t.folder_changed_ns >= t.read_ns;
}

}  // namespace

long long board_trace(const char* target) {
  os::UseTimes t;
  if (os::use_times(target, t) < 0 || !trace_in(t)) return 0;
  return t.folder_changed_ns;
}

bool read_since_changed(const char* target) {
  os::UseTimes t;
  return os::use_times(target, t) == 0 && t.read_ns > t.changed_ns;
}

bool board_at_work(const char* target, const BoardSeen& seen) {
  os::UseTimes t;
  if (os::use_times(target, t) < 0) return false;  // gone: removed by the board, or never there
  // Nobody has read this file since it changed: the board has not begun it.
  if (t.read_ns <= t.changed_ns) return false;
  long long last = seen.trace_ns;
  // A name made or removed since the publish began is not the run's own; nor one after a
  // read during the run (the run's own changes come before its scan).
  if (t.folder_changed_ns > seen.publish_ns) last = std::max(last, t.folder_changed_ns);
  if (t.read_ns > seen.run_start_ns && trace_in(t)) last = std::max(last, t.folder_changed_ns);
  return last > 0 && os::now_ns() - last < kBoardQuietNs;
}

void wait_for_board(const char* target, std::string_view shown, const BoardSeen& seen,
                    long long deadline, Where w) {
  while (board_at_work(target, seen)) {
    if (os::now_ns() >= deadline) {
      std::string line(program_name());
      line += ": ";
      line += shown;
      line += ": the board is still importing this file; nothing was published";
      STDERR_LINE(line);
      FILE_ERROR(kCodeAccessDenied, FileOp::create, EBUSY, shown, w);
    }
    if (break_pending()) console().act_on_break();
    os::sleep_ms(kBoardLookMs);
  }
}

}  // namespace board
