/*
 * Draws the screen model on a terminal: render gets the last frame, kept in shown_, and the bytes
 * it produces are sent. changed limits how often this happens, flush decides whether it is needed,
 * and draw does it and records the new state. Text for standard error is held back while that is a
 * terminal, until write_held.
 */
#include "terminal_backend.hpp"

#include <cstring>

#include "term_posix.hpp"

namespace kit {

TerminalBackend::TerminalBackend(int fd, Charset cs)
    : fd_(fd), cs_(cs), size_(term::window_size(fd)) {
  out_.reserve(64 * 1024);
}

void TerminalBackend::changed(const Screen& screen) {
  // The clock is read on only one call in kCallsPerClockLook.
  if (--countdown_ > 0) return;
  countdown_ = kCallsPerClockLook;
  if (std::chrono::steady_clock::now() - last_frame_ >= std::chrono::milliseconds(kFrameMs))
    flush(screen);
}

void TerminalBackend::flush(const Screen& screen) {
  if (term::take_redraw()) {
    // With known_ false the version check below cannot skip the draw, and render gets no earlier
    // frame to build on.
    known_ = false;
    size_ = term::window_size(fd_);
  }
  if (known_ && screen.version() == shown_version_) return;
  // Until the program changes the screen nothing is drawn: the terminal keeps its contents.
  if (!drawn_ && screen.version() == 0) return;
  draw(screen);
}

void TerminalBackend::draw(const Screen& screen) {
  out_.clear();
  render(known_ ? &shown_ : nullptr, screen, size_, cs_, out_);
  write(out_);
  shown_ = screen;
  shown_version_ = screen.version();
  known_ = true;
  if (!drawn_) {
    drawn_ = true;
    term::set_screen_fd(fd_);
  }
  countdown_ = kCallsPerClockLook;
  last_frame_ = std::chrono::steady_clock::now();
}

void TerminalBackend::write(const std::string& bytes) {
  if (!bytes.empty()) term::write_all(fd_, bytes.data(), bytes.size());
}

void TerminalBackend::bell() {
  write("\a");
}

void TerminalBackend::finish(const Screen& screen, int) {
  flush(screen);
  term::set_screen_fd(-1);
  if (drawn_) write("\x1b[0m\r\n");
}


void TerminalBackend::standard_error(std::string_view s) {
  if (!term::is_terminal(2)) {
    term::write_all(2, s.data(), s.size());
    return;
  }
  // This keeps held_len_ within kHeldMax, so the subtraction cannot wrap; a text is held whole or
  // not at all.
  if (s.size() > kHeldMax - held_len_) return;
  std::memcpy(held_ + held_len_, s.data(), s.size());
  held_len_ += s.size();
}

void TerminalBackend::write_held() {
  if (held_len_) term::write_all(2, held_, held_len_);
  held_len_ = 0;
}

}  // namespace kit
