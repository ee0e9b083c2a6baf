#include "terminal_backend.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "term_posix.hpp"

namespace kit {

TerminalBackend::TerminalBackend(int fd, const Charset& cs)
    : fd_(fd), cs_(cs), size_(term::window_size(fd)) {
  out_.reserve(64 * 1024);
}

void TerminalBackend::changed(const Screen& screen) {
  if (std::chrono::steady_clock::now() - last_frame_ >= std::chrono::milliseconds(kFrameMs))
    flush(screen);
}

void TerminalBackend::flush(const Screen& screen) {
  if (term::take_redraw()) {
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
  say_size();
  const View view = follow_cursor(view_, screen, size_);
  render(known_ ? &shown_ : nullptr, view_, screen, view, size_, cs_, out_);
  write(out_);
  view_ = view;
  shown_ = screen;
  shown_version_ = screen.version();
  known_ = true;
  if (!drawn_) {
    drawn_ = true;
    term::set_screen_fd(fd_);
  }
  last_frame_ = std::chrono::steady_clock::now();
}

// A small terminal says so in its title, which hides nothing of the screen; the title found
// is pushed on the terminal's title stack and popped at the end.
void TerminalBackend::say_size() {
  const bool small = size_.cols < Screen::kCols || size_.rows < Screen::kRows;
  if (!small) {
    if (title_set_) out_ += "\x1b[23;0t";
    title_set_ = false;
    term::set_title_pushed(false);
    return;
  }
  if (title_set_ && title_size_.cols == size_.cols && title_size_.rows == size_.rows) return;
  if (!title_set_) out_ += "\x1b[22;0t";
  char title[64];
  std::snprintf(title, sizeof title, "\x1b]2;80x25 needed, %dx%d shown\x07",
                std::min(size_.cols, int{Screen::kCols}), std::min(size_.rows, int{Screen::kRows}));
  out_ += title;
  title_set_ = true;
  title_size_ = size_;
  term::set_title_pushed(true);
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
  term::set_title_pushed(false);
  if (title_set_) write("\x1b[23;0t");
  if (drawn_) write("\x1b[0m\r\n");
}

void TerminalBackend::standard_error(std::string_view s) {
  if (!term::is_terminal(2)) {
    term::write_all(2, s.data(), s.size());
    return;
  }
  if (s.size() > kHeldMax - held_len_) return;
  std::memcpy(held_ + held_len_, s.data(), s.size());
  held_len_ += s.size();
}

int TerminalBackend::standard_output_file(int fd) {
  if (held_file_count_ == kHeldFiles) return Backend::standard_output_file(fd);
  held_files_[held_file_count_++] = fd;
  return 0;
}

void TerminalBackend::write_held() {
  // Code page 865 as the terminal shows it; line ends stay, other control codes show as
  // their glyphs, so that nothing in a message can steer the terminal.
  std::string out;
  char buf[16 * 1024];
  for (int i = 0; i < held_file_count_; ++i) {
    int fd = held_files_[i];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out.clear();
      for (ssize_t k = 0; k < n; ++k) {
        Byte b = static_cast<Byte>(buf[k]);
        if (b == '\r' || b == '\n')
          out += static_cast<char>(b);
        else
          out += cs_.glyph(b);
      }
      term::write_all(1, out.data(), out.size());
    }
    ::close(fd);
  }
  held_file_count_ = 0;
  if (held_len_) term::write_all(2, held_, held_len_);
  held_len_ = 0;
}

}  // namespace kit
