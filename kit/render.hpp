// Turning a change of the screen model into the bytes that show it on an ECMA-48 (xterm)
// terminal. Pure: no I/O, so it is tested on strings.
#pragma once

#include <string>

#include "screen.hpp"

namespace kit {

// The charsets a terminal's glyphs are encoded in.
enum class Charset { utf8, latin1, latin9, ascii };

// The charset of a locale's codeset name (as nl_langinfo(CODESET) gives it); anything
// unknown counts as ASCII.
Charset charset_from_name(const char* codeset);

struct TermSize {
  int cols = 80;
  int rows = 25;
};

// Appends to out the bytes that turn a terminal showing prev into one showing next, with
// the terminal's cursor at next's cursor. prev == nullptr means the terminal's contents are
// unknown (the first frame, a resize, a resume): it is cleared and everything is drawn.
// Only the part of the screen that fits the terminal is drawn, at its top left, so nothing
// wraps or scrolls. Attribute 7 is drawn in the terminal's default colours.
void render(const Screen* prev, const Screen& next, TermSize size, Charset cs, std::string& out);

// The bytes of one glyph of code page 865 in the charset; "?" where the charset lacks it.
void append_glyph(std::string& out, Byte code, Charset cs);

// The attribute sequence (SGR) that sets attr, from any state.
void append_sgr(std::string& out, Byte attr);

}  // namespace kit
