// The options a Linux user types first: -h or --help for the help text as plain lines,
// --version for the title line. The help screens of "/?" stay as they are.
#pragma once

#include <span>
#include <string_view>

#include "text.hpp"

namespace kit {

enum class Option { none, help, version, other };

// What the first argument asks for: help, version, another word beginning with "-", or
// none of these.
Option OPTION();

// One line on standard output in the locale's charset, its trailing blanks dropped: no
// screen is drawn for it. The text is code page 865, without its line end.
void PLAIN_LINE(std::string_view line);

// Answers -h/--help with the help text's rows and --version with the title line, as plain
// lines, and ends the program with status 0. For any other first argument it returns what
// OPTION gives, and the program goes on (or refuses it) as it sees fit.
Option ANSWER_OPTION(std::span<const Text> help, const Text& title);

}  // namespace kit
