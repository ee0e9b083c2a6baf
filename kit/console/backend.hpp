// What shows the screen model: a terminal for people, or nothing (headless) for scripts.
#pragma once

#include <string_view>

#include "screen.hpp"

namespace kit {

class Backend {
 public:
  virtual ~Backend() = default;
  // The model changed; a backend may draw now or later. The console calls it after every
  // changes_per_look() changes (the count starts at once), and at every buffer fill of a read.
  virtual void changed(const Screen&) {}
  virtual int changes_per_look() const { return 1 << 30; }
  // Everything must be visible now: before a keyboard read, a wait, and the end.
  virtual void flush(const Screen&) {}
  virtual void bell() {}
  // True when the run-time stop's message goes through the console at the cursor.
  virtual bool shows_messages_on_screen() const { return false; }
  // Text for standard output: the run-time stop's message with its CR LF when it is not
  // shown on the screen, and the plain lines of the help and version options.
  virtual void standard_output(std::string_view s);
  // Messages for standard output, from the start of the file open on fd, which the backend
  // takes and closes: here at once, in pieces; a terminal holds them until it is restored.
  // 0, or the errno of a write that failed.
  virtual int standard_output_file(int fd);
  // A line for standard error, with its line end.
  virtual void standard_error(std::string_view s);
  // The program has ended with this status; the backend leaves the display as it is.
  virtual void finish(const Screen&, int /*status*/) {}
};

// Keeps the model and draws nothing. On an unsuccessful end the rows of the final screen
// that hold text go to standard error, so that a cron mail shows why.
class HeadlessBackend : public Backend {
 public:
  HeadlessBackend(int out_fd = 1, int err_fd = 2) : out_fd_(out_fd), err_fd_(err_fd) {}
  void standard_output(std::string_view s) override;
  int standard_output_file(int fd) override;
  void standard_error(std::string_view s) override { write_err(s); }
  void finish(const Screen& screen, int status) override;
  // What finish writes to standard error (the screen's non-blank rows in UTF-8).
  static std::string final_rows(const Screen& screen);

 protected:
  // 0, or the errno of a write that failed.
  virtual int write_out(std::string_view s);
  virtual void write_err(std::string_view s);

 private:
  int out_fd_, err_fd_;
};

// The screen as text: 25 rows of glyphs (UTF-8), 25 rows of attributes in hex, the cursor.
std::string screen_dump(const Screen& screen);

}  // namespace kit
