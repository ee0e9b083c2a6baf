// The options a Linux user types first: -h or --help for the help text as plain lines,
// --version for the title line. The help screens of "/?" stay as they are.
#pragma once

#include <string_view>

namespace kit {

enum class Option { none, help, version, other };

// What the first argument asks for: help, version, another word beginning with "-", or
// none of these.
Option OPTION();

// One line on standard output in the locale's charset, its trailing blanks dropped: no
// screen is drawn for it. The text is code page 865, without its line end.
void PLAIN_LINE(std::string_view line);

}  // namespace kit
