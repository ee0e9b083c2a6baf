// The console: the screen model, the backend that shows it, the keyboard and the break key.
// Programs use the upper-case procedures below; they act on the current console.
#pragma once

#include <string_view>

#include "backend.hpp"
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
  void check_break();
  // Writes "^C" and a line end, and ends the program with status 255.
  [[noreturn]] void act_on_break();
  void changed() { backend.changed(screen); }
  void write(std::string_view s);

  Screen screen;
  Backend& backend;
  KeySource& keys;
  LineInput input;
  bool no_delay;
};

// The console of the running program.
Console& console();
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
