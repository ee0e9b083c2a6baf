#include "board_watch.hpp"

#include <cerrno>
#include <string>

#include "break.hpp"
#include "console.hpp"
#include "os_file.hpp"
#include "program.hpp"

namespace board {

using namespace kit;

bool read_since_changed(const char* target) {
  os::UseTimes t;
  return os::use_times(target, t) == 0 && t.read_ns > t.changed_ns;
}

bool board_at_work(const char* target) {
  os::UseTimes t;
  if (os::use_times(target, t) < 0) return false;  // gone: removed by the board, or never there
  // Nobody has read this file since it changed: the board has not begun it.
  if (t.read_ns <= t.changed_ns) return false;
  // Read, and no name came or went since: a look by a person, not the board's import.
  // (The times are coarse: a release in the same instant as the read counts.)
  if (t.folder_changed_ns < t.read_ns) return false;
  return os::now_ns() - t.folder_changed_ns < kBoardQuietNs;
}

void wait_for_board(const char* target, std::string_view shown, long long deadline, Where w) {
  while (board_at_work(target)) {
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
