/*
 * Carries out the upper-case console procedures on the current console's screen model and lets its
 * backend know of changes. Text output and clearing check for a pending break key first, so a
 * break ends the program before the screen is touched. Reads take characters from the console's
 * line input. set_console must store a console before any procedure runs, since console()
 * dereferences that pointer.
 */
#include "console.hpp"

#include <time.h>

#include <cerrno>

#include "break.hpp"
#include "frame_tick.hpp"
#include "stop.hpp"

namespace kit {
namespace {

// Between buffer fills of a long read the console may hear nothing; a frame that is due
// (the figures of a count pass) is drawn here. A fill costs far more than a look at the clock.
void draw_due_frame() {
  if (Console* c = detail::current_console) c->backend.changed(c->screen);
}

void check_pending_break() {
  if (Console* c = detail::current_console) c->check_break();
}

}  // namespace

// The floor below calls up to the console through its hooks.
void set_console(Console* con) {
  detail::current_console = con;
  detail::frame_hook.call = draw_due_frame;
  detail::break_hook.call = check_pending_break;
}

void Console::tell_backend() {
  changes_left_ = backend.changes_per_look();
  backend.changed(screen);
}

void Console::break_at(int col, int row) {
  screen.gotoxy(col, row);
  act_on_break();
}

void Console::act_on_break() {
  // Cleared first, so that a later check_break does not act on the same key again.
  clear_break();
  broken = true;
  keys.discard();
  input.reset();
  screen.write("^C");
  screen.line_end();
  backend.flush(screen);
  HALT(255);
}

void Console::write(std::string_view s) {
  check_break();
  screen.write(s);
  if (int bells = screen.take_bells()) {
    for (int i = 0; i < bells; ++i)
      backend.bell();
  }
  changed();
}

void CLRSCR() {
  Console& c = console();
  c.check_break();
  c.screen.clrscr();
  c.changed();
}

void CLREOL() {
  Console& c = console();
  c.check_break();
  c.screen.clreol();
  c.changed();
}

void GOTOXY(int col, int row) {
  Console& c = console();
  // Without a break check here, a pending break's "^C" lands at the new position, at the next
  // operation that checks.
  c.screen.gotoxy(col, row);
  c.changed();
}

void TEXTCOLOR(int col) {
  console().screen.textcolor(col);
}
void TEXTBACKGROUND(int col) {
  console().screen.textbackground(col);
}
Byte TEXTATTR() {
  return console().screen.TEXTATTR;
}

void DELAY(unsigned ms) {
  Console& c = console();
  c.backend.flush(c.screen);
  if (c.no_delay || ms == 0) return;
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // nanosleep leaves the remaining time in ts, so other signals do not lengthen the wait; a break
  // ends it and stays pending.
  while (nanosleep(&ts, &ts) < 0 && errno == EINTR) {
    if (break_pending()) return;
  }
}

void WRITE(std::string_view s) {
  console().write(s);
}

void WRITELN() {
  Console& c = console();
  c.check_break();
  c.screen.line_end();
  c.changed();
}

void READLN_INTO(char* out, int cap, int& len, bool take_line_end) {
  Console& c = console();
  c.check_break();
  len = 0;
  for (;;) {
    Byte ch = c.input.peek(c);
    if (ch == 13) break;
    c.input.next(c);
    // Characters beyond cap are consumed but dropped, so out may be null when cap is 0.
    if (len < cap) out[len++] = static_cast<char>(ch);
  }
  if (take_line_end) c.input.next(c);
}

NumberRead READ_NUMBER() {
  Console& c = console();
  c.check_break();
  while (c.input.peek(c) <= 32)
    c.input.next(c);
  char word[32];
  int n = 0;
  while (c.input.peek(c) > 32) {
    Byte ch = c.input.next(c);
    if (n < 32) word[n++] = static_cast<char>(ch);
  }
  Conversion conv = VAL(std::string_view(word, n));
  // The word's end was only peeked at: after "12 abc" this discards " abc", after "12" just the
  // line end.
  READLN();
  return {conv.code == 0, conv.value};
}

}  // namespace kit
