/*
 * Collects one edited and echoed line from the console's keys, then hands it out a character at a
 * time. next() goes through peek(), which types a new line only when the last one is used up, so
 * what one read leaves is there for the following read. The finished line is also kept in prev_
 * for re-entry.
 */
#include "lineinput.hpp"

#include "console.hpp"

namespace kit {

Byte LineInput::peek(Console& con) {
  if (used_up()) type_line(con);
  return static_cast<Byte>(line_[pos_]);
}

Byte LineInput::next(Console& con) {
  Byte c = peek(con);
  ++pos_;
  return c;
}

void LineInput::type_line(Console& con) {
  con.backend.flush(con.screen);
  int n = 0;
  auto echo = [&](std::string_view s) { con.write(s); };
  auto add = [&](char c) {
    if (n >= kMaxLine) return;
    line_[n++] = c;
    echo(std::string_view(&c, 1));
  };
  for (;;) {
    int key = con.keys.next();
    if (key == kKeyBreak || key == kKeyEnd) con.act_on_break();
    con.check_break();
    if (key >= 32) {
      add(static_cast<char>(key));
    } else if (key == 8 || key == 19) {
      if (n > 0) {
        --n;
        echo("\b \b");
      }
    } else if (key == 27 || key == 1) {
      while (n > 0) {
        --n;
        echo("\b \b");
      }
    } else if (key == 4) {
      // Copies from the same position in the previous line: after "hello", typing X makes n 1, so
      // this adds 'e'.
      if (n < prev_len_) add(prev_[n]);
    } else if (key == 6) {
      while (n < prev_len_ && n < kMaxLine)
        add(prev_[n]);
    } else if (key == 13) {
      con.write("\r\n");
      break;
    }
    if (key != 13) con.backend.flush(con.screen);
  }
  for (int i = 0; i < n; ++i)
    prev_[i] = line_[i];
  prev_len_ = n;
  // The CR always has room, since add() stops at kMaxLine and line_ is one longer.
  line_[n] = 13;
  len_ = n + 1;
  pos_ = 0;
}

}  // namespace kit
