// The options a Linux user types first: -h or --help for the help text and a usage block
// as plain lines, --version for the title line and the suite's version, and -n or
// --dry-run, which only MARUNE acts on. The help screens of "/?" stay as they are.
#pragma once

#include <span>
#include <string_view>

#include "text.hpp"

namespace kit {

enum class Option { none, help, version, dry_run, other };

// What the first argument asks for: help, version, a dry run, another word beginning
// with "-", or none of these.
Option OPTION();

// One line on standard output in the locale's charset, its trailing blanks dropped: no
// screen is drawn for it. The text is code page 865, without its line end.
void PLAIN_LINE(std::string_view line);

// What a program tells of itself for --help and --version.
struct About {
  std::string_view name;                    // as installed and typed: "marune"
  std::span<const Text> help;               // the help text's rows, as "/?" shows them
  std::span<const std::string_view> usage;  // the usage block, its first line "Usage: ..."
  const Text& title;                        // the title line
};

// Answers -h/--help with the help text's rows and then the usage block, and --version with
// the title line, the suite's name and version and its licence, as plain lines, and ends
// the program with status 0. For any other first argument it returns what OPTION gives,
// and the program goes on (or refuses it) as it sees fit.
Option ANSWER_OPTION(const About& about);

}  // namespace kit
