// Code page 865 (Nordic DOS) and its mapping to Unicode, for the terminal and the host's names.
#pragma once

#include <string>
#include <string_view>

#include "text.hpp"

namespace kit {

// The glyph a console shows for a code: 0 is a blank, 1..31 and 127 the DOS symbols.
char32_t cp865_glyph(Byte code);

// The code whose glyph is cp, taking 32..255 only; -1 when the code page lacks it.
int cp865_from_unicode(char32_t cp);

void append_utf8(std::string& out, char32_t cp);

// Decodes one UTF-8 sequence at the start of p. Returns the bytes it takes and sets cp;
// a byte that starts no valid sequence is taken alone with cp = its own value | 0x80000000.
// Returns 0 when p holds only the beginning of a sequence (more bytes are needed).
size_t decode_utf8(const Byte* p, size_t n, char32_t& cp);

// Host text (arguments, in the host's charset) to code page 865. A text that does not
// convert, wholly, is taken as its bytes unchanged and remembered, so that cp865_to_host
// gives those bytes back and a file can always be opened by the name the shell gave.
std::string host_to_cp865(std::string_view host);

// Code page 865 to host text for file names: ASCII stays, 128..255 are encoded in the host's
// charset; a name it lacks a character of, or one taken unchanged, stays as its bytes.
std::string cp865_to_host(std::string_view text);

// Code page 865 text as the locale's charset shows it, for plain lines printed outside the
// screen (help and version on standard output): "?" where the charset lacks a glyph.
std::string cp865_to_locale(std::string_view text);

}  // namespace kit
