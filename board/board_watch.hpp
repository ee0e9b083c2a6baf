// Whether the board is working through an import file that is there. The board takes its
// lock for each message on its ticks, releases it at the end of the file, and then removes
// the file by name; a file published between that release and that remove would be
// removed unread. Its traces are the file's access time (a read since the file last
// changed: the suite's own reads leave none) and its folder's time of change after that
// read (its lock made and removed). The run's own changes to the folder are told apart by
// when they come: all before its publish, after what the targets showed at its start.
// While a publish waits, the folder is watched, and only the board's own names count:
// its lock coming and going, and the import file read or removed; another program's
// files in the same folder make no run wait.
#pragma once

#include <string_view>

#include "stop.hpp"

namespace board {

// How long the folder must have been left alone after the board's last trace before a
// publish goes on (a board whose remove stalls a few seconds loses nothing), how long a
// publish waits for the board at most, and how often it looks.
constexpr long long kBoardQuietNs = 4LL * 1000000000LL;
constexpr long long kBoardWaitNs = 90LL * 1000000000LL;
constexpr unsigned kBoardLookMs = 20;
// The wait's limit, kBoardWaitNs; a test shortens it, to see the end of the wait.
long long& board_wait_limit_ns();
// The stop's reason when the limit is reached.
extern const char* const kBoardStillImporting;

// What a publish knows of the board's traces on one target.
struct BoardSeen {
  long long run_start_ns = 0;  // when the run looked first, before it changed anything
  long long trace_ns = 0;      // the board's trace then (board_trace), 0 for none
  long long publish_ns = 0;    // when the publish began: later changes are not the run's
  // Where the folder is watched (wait_for_board): the board's last trace the watch saw,
  // 0 for none; the folder's own time of change then counts for nothing after publish_ns.
  bool watched = false;
  long long watched_ns = 0;
};

// The time of the board's last trace on the file: its folder's last change where someone
// read the file since it changed and the folder changed after that read; 0 for none.
long long board_trace(const char* target);
// True when the file is there and was read since it last changed.
bool read_since_changed(const char* target);
// True when the file is there, was read since it changed, and the board's last trace (at
// the run's start, or later and not the run's own) is less than kBoardQuietNs old.
bool board_at_work(const char* target, const BoardSeen& seen);

// Waits while board_at_work: until the board has removed the file, or has left it alone
// for kBoardQuietNs. Past `deadline` (os::now_ns()) the run stops with 5 and one line,
// kBoardStillImporting; nothing is published. A target that is absent, or that nobody has read
// since it changed, costs one look.
void wait_for_board(const char* target, std::string_view shown, const BoardSeen& seen,
                    long long deadline, kit::Where w);

}  // namespace board
