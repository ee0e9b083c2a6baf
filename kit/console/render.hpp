// Turning a change of the screen model into the bytes that show it on an ECMA-48 (xterm)
// terminal. Pure: no I/O, so it is tested on strings.
#pragma once

#include <string>

#include "charset.hpp"
#include "screen.hpp"

namespace kit {

struct TermSize {
  int cols = 80;
  int rows = 25;
};

// The part of the 80x25 screen that a terminal shows: the screen's column and row at the
// terminal's top left. A terminal of 80x25 or more shows the whole screen from (1, 1).
struct View {
  int left = 1;
  int top = 1;
  bool operator==(const View&) const = default;
};

// The view of a terminal of this size that holds the screen's cursor: v itself while the
// cursor is in it, otherwise moved only as far as the cursor needs.
View follow_cursor(View v, const Screen& screen, TermSize size);

// Appends to out the bytes that turn a terminal showing prev through prev_view into one
// showing next through view, with the terminal's cursor at next's cursor. prev == nullptr
// means the terminal's contents are unknown (the first frame, a resize, a resume): it is
// cleared and everything is drawn. Only the part of the screen that fits the terminal is
// drawn, at its top left, so nothing wraps or scrolls. Attribute 7 is drawn in the
// terminal's default colours.
void render(const Screen* prev, View prev_view, const Screen& next, View view, TermSize size,
            const Charset& cs, std::string& out);
// The same with the whole screen's view from (1, 1).
void render(const Screen* prev, const Screen& next, TermSize size, const Charset& cs,
            std::string& out);

// The attribute sequence (SGR) that sets attr, from any state.
void append_sgr(std::string& out, Byte attr);

}  // namespace kit
