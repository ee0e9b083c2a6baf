// Whether the board is working through an import file that is there. The board takes its
// lock for each message on its ticks, releases it at the end of the file, and then removes
// the file by name; a file published between that release and that remove would be
// removed unread. Its traces are the file's access time (a read since the file last
// changed) and its folder's time of change (the lock made and removed since that read).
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

// True when the board has read the file since it last changed and then made or removed a
// name in its folder (took or released its lock), less than kBoardQuietNs ago.
bool board_at_work(const char* target);
// True when the file is there and was read since it last changed.
bool read_since_changed(const char* target);

// Waits while board_at_work(target): until the board has removed the file, or has left
// it alone for kBoardQuietNs. Past `deadline` (os::now_ns()) the run stops with 5 and
// standard error says why; nothing is published. A target that is absent, or that nobody
// has read since it changed, costs one look.
void wait_for_board(const char* target, std::string_view shown, long long deadline, kit::Where w);

}  // namespace board
