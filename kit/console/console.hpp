// The console: the screen model, the backend that shows it, the keyboard and the break key.
// Programs use the upper-case procedures below; they act on the current console.
#pragma once

#include <string_view>

#include "backend.hpp"
#include "break.hpp"
#include "convert.hpp"
#include "keys.hpp"
#include "lineinput.hpp"
#include "screen.hpp"
#include "text.hpp"

namespace kit {

class Console {
 public:
  Console(Backend& backend, KeySource& keys, bool no_delay)
      : backend(backend), keys(keys), no_delay(no_delay) {}

  // Acts on a break key registered since the last console operation.
  void check_break() {
    if (break_pending()) act_on_break();
  }
  // Writes "^C" and a line end, and ends the program with status 255.
  [[noreturn]] void act_on_break();
  // The screen changed. The backend hears of it only every changes_per_look() changes,
  // which spares a terminal's clock and a headless run everything.
  void changed() {
    if (--changes_left_ <= 0) tell_backend();
  }
  void tell_backend();
  void write(std::string_view s);
  void figure(int col, int row, FigureLabel label, LongInt value, int width, bool line_end) {
    if (break_pending()) break_at(col, row);
    screen.figure(col, row, label, value, width, line_end);
    changed();
  }
  // The break key at a figure: acted on where the figure would have been written.
  [[noreturn]] void break_at(int col, int row);

  Screen screen;
  Backend& backend;
  KeySource& keys;
  LineInput input;
  bool no_delay;
  bool broken = false;  // the run ends by the break key (SIGINT)

 private:
  int changes_left_ = 1;
};

namespace detail {
inline Console* current_console = nullptr;
}
// The console of the running program.
inline Console& console() {
  return *detail::current_console;
}
void set_console(Console* con);

void CLRSCR();
void CLREOL();
void GOTOXY(int col, int row);
void TEXTCOLOR(int c);
void TEXTBACKGROUND(int c);
Byte TEXTATTR();
void DELAY(unsigned ms);

void WRITE(std::string_view s);
template <int N>
void WRITE(const BoundedText<N>& t) {
  WRITE(t.view());
}
void WRITELN();

// GOTOXY(col, row), WRITE(label) and WRITE(NUM(value, width)), for a figure that changes
// often, such as a count per line of a file: the screen formats it only when someone looks
// (a frame, a dump, the end, a write over it), so an update costs a few stores.
inline void SHOW_FIGURE(int col, int row, FigureLabel label, LongInt value, int width) {
  console().figure(col, row, label, value, width, false);
}
// The same followed by WRITELN().
inline void SHOW_FIGURELN(int col, int row, FigureLabel label, LongInt value, int width) {
  console().figure(col, row, label, value, width, true);
}
inline void WRITELN(std::string_view s) {
  WRITE(s);
  WRITELN();
}
template <int N>
void WRITELN(const BoundedText<N>& t) {
  WRITE(t.view());
  WRITELN();
}

// Reads a typed line and its line end; as many characters as the text takes.
void READLN_INTO(char* out, int cap, int& len, bool take_line_end);
template <int N>
void READLN(BoundedText<N>& t) {
  char buf[N];
  int len = 0;
  READLN_INTO(buf, N, len, true);
  t.assign(buf, len);
}
// Reads the characters of a typed line and leaves its line end for the next read.
template <int N>
void READ_TEXT(BoundedText<N>& t) {
  char buf[N];
  int len = 0;
  READLN_INTO(buf, N, len, false);
  t.assign(buf, len);
}
inline void READLN() {
  int len = 0;
  READLN_INTO(nullptr, 0, len, true);
}

struct NumberRead {
  bool ok = false;
  LongInt value = 0;
};
// Reads a whole number from the next word typed, across empty lines, then discards the
// rest of its line.
NumberRead READ_NUMBER();

}  // namespace kit
