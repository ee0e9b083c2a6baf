// Shows the screen model on a terminal: at its top left, in its normal screen (no alternate
// screen), with only the changes sent, at most one frame per kFrameMs while a program runs.
// A terminal smaller than 80x25 shows the part of the screen that holds the cursor, and its
// title says so ("80x25 needed, 60x20 shown") until the end or a resize to the full size.
#pragma once

#include <chrono>
#include <string>

#include "backend.hpp"
#include "render.hpp"

namespace kit {

class TerminalBackend : public Backend {
 public:
  static constexpr int kFrameMs = 20;

  TerminalBackend(int fd, const Charset& cs);

  // Called every kCallsPerClockLook console changes (a log scan makes one or two per
  // line) and at every buffer fill of a read: a look at the clock, and a frame when the
  // last one is kFrameMs old.
  void changed(const Screen& screen) override;
  int changes_per_look() const override { return kCallsPerClockLook; }
  // Draws what changed since the last frame; the whole screen after a resize or a resume.
  void flush(const Screen& screen) override;
  void bell() override;
  bool shows_messages_on_screen() const override { return true; }
  // Draws the final frame, resets the attributes and puts the terminal's cursor at column 1
  // of the row below the model's cursor, so the shell's prompt starts on a fresh line.
  void finish(const Screen& screen, int status) override;
  // A line for standard error goes out at once when standard error is no terminal (a log,
  // a pipe); on a terminal it would break up the screen, so it waits for write_held.
  void standard_error(std::string_view s) override;
  // Messages for standard output would break up the screen: they are held (as the open
  // file) until write_held, and shown then in the terminal's charset.
  int standard_output_file(int fd) override;
  // Writes the held messages, then the held lines; called once the terminal is restored.
  void write_held();

 private:
  static constexpr int kCallsPerClockLook = 16;
  void draw(const Screen& screen);
  void write(const std::string& bytes);
  void say_size();

  int fd_;
  const Charset& cs_;
  TermSize size_;
  Screen shown_;  // what the terminal shows, when known_
  View view_;     // the part of the screen it shows
  bool title_set_ = false;
  TermSize title_size_;
  bool known_ = false;
  bool drawn_ = false;  // a frame was drawn, so the end has a row to finish
  uint64_t shown_version_ = 0;
  std::chrono::steady_clock::time_point last_frame_{};
  std::string out_;
  // Lines held for standard error, whole lines only; one that does not fit is dropped.
  static constexpr size_t kHeldMax = 16 * 1024;
  char held_[kHeldMax];
  size_t held_len_ = 0;
  // Files of messages held for standard output, in the order they came.
  static constexpr int kHeldFiles = 4;
  int held_files_[kHeldFiles] = {-1, -1, -1, -1};
  int held_file_count_ = 0;
};

}  // namespace kit
