#include "board_watch.hpp"

#include <algorithm>
#include <string>

#include "break.hpp"
#include "console.hpp"
#include "import_lock.hpp"
#include "os_file.hpp"
#include "os_watch.hpp"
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
  long long last = std::max(seen.trace_ns, seen.watched_ns);
  // A name made or removed since the publish began is not the run's own (where the folder
  // is watched, the watch tells the board's from others); nor one after a read during the
  // run (the run's own changes come before its scan).
  if (!seen.watched && t.folder_changed_ns > seen.publish_ns)
    last = std::max(last, t.folder_changed_ns);
  if (t.read_ns > seen.run_start_ns && t.read_ns <= seen.publish_ns && trace_in(t))
    last = std::max(last, t.folder_changed_ns);
  return last > 0 && os::now_ns() - last < kBoardQuietNs;
}

long long& board_wait_limit_ns() {
  static long long limit = kBoardWaitNs;
  return limit;
}

const char* const kBoardStillImporting =
    "the board is still importing this file; nothing was published";

void wait_for_board(const char* target, std::string_view shown, const BoardSeen& at_start,
                    long long deadline, Where w) {
  BoardSeen seen = at_start;
  // The board's names: the import file and its lock, both in the target's folder.
  const std::string path(target), lock = import_lock_name(path);
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const char* names[] = {path.c_str() + (slash == std::string::npos ? 0 : slash + 1),
                         lock.c_str() + (slash == std::string::npos ? 0 : slash + 1)};
  os::NameWatch watch;
  bool tried = false;  // where the host has no watch to give, the folder is looked at
  while (board_at_work(target, seen)) {
    if (os::now_ns() >= deadline)
      file_refused(kCodeAccessDenied, FileOp::create, kBoardStillImporting, shown, w);
    if (break_pending()) console().act_on_break();
    if (!tried) {
      tried = true;
      seen.watched = watch.start(folder.c_str(), names, 2) == 0;
    }
    if (!seen.watched) {
      os::sleep_ms(kBoardLookMs);
    } else if (watch.touched(kBoardLookMs)) {
      seen.watched_ns = os::now_ns();
    }
  }
}

}  // namespace board
