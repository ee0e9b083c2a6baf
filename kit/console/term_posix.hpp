// The terminal's modes, its size, its input and output, and the signals, on a POSIX host.
// The one place where the kit touches termios and signal handlers.
#pragma once

#include <cstddef>

#include "render.hpp"

namespace kit::term {

bool is_terminal(int fd);

// The charset the locale names (set up with setlocale(LC_ALL, "") before).
const char* locale_codeset();

// Keyboard mode for reading key by key: no echo, no line editing, no flow control (IXON)
// and no IEXTEN, so that Ctrl-S, Ctrl-D, Ctrl-F, Ctrl-A, Ctrl-V reach the program; CR stays
// CR. ISIG stays on: Ctrl-C, Ctrl-Z and Ctrl-\ still raise their signals. The modes found
// are kept and put back by leave_raw, by the signal handlers, and around a suspend.
bool enter_raw(int fd);
void leave_raw();

// Signal handlers, until remove_handlers puts the previous ones back:
// - SIGINT registers the break key;
// - SIGTERM, SIGHUP, SIGQUIT and the crash signals restore the terminal, remove the
//   temporary files of safe replaces in progress, say the program's last words (the
//   system log's line) and end the process by the signal;
// - SIGTSTP restores the terminal and stops; SIGCONT sets the keyboard mode again and asks
//   for a whole redraw, as SIGWINCH (a resize) does.
// A signal that was ignored when the program started (nohup) stays ignored. SIGXFSZ is
// ignored for good, so that a write past the file-size limit fails like a full disk, and
// SIGPIPE too, so that a write to a closed pipe fails (EPIPE) instead of ending the run.
void install_handlers();
void remove_handlers();

// The terminal the screen is drawn on once a frame was drawn, -1 before and after: the
// handlers then reset its attributes and end the row there, so that the shell's prompt
// starts on a fresh line.
void set_screen_fd(int fd);

// Whether the terminal's title was pushed on its title stack and changed: the handlers then
// pop it at every end, as the screen's row is ended.
void set_title_pushed(bool pushed);

// True once after a resize or a resume: the terminal's contents are no longer known.
bool take_redraw();

TermSize window_size(int fd);

// Writes all of n bytes, retrying after signals and partial writes; false on an error.
bool write_all(int fd, const char* p, size_t n);

enum class Wait { input, timeout, woken, failed };
// Waits until fd has input, timeout_ms pass (-1: no limit), or a signal arrives that the
// program must look at (the break key, a resize, a resume).
Wait wait_input(int fd, int timeout_ms);
// Reads what fd holds, up to n bytes: the count, 0 at the end of the input, or -1 when
// nothing was read for now (a signal, no bytes after all) and the caller waits again.
long read_input(int fd, unsigned char* buf, size_t n);
// Drops keys typed ahead and signals' wake-ups not yet looked at.
void flush_input(int fd);

}  // namespace kit::term
