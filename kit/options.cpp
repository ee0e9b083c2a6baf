/*
 * Sorts the program's first argument into an Option and answers help and version itself, ending
 * with status 0, so that only none and other go back to the caller.
 */
#include "options.hpp"

#include <string>

#include "console.hpp"
#include "cp865.hpp"
#include "program.hpp"
#include "stop.hpp"

namespace kit {

Option OPTION() {
  Text arg = PARAMSTR(1);
  if (arg == "-h" || arg == "--help") return Option::help;
  if (arg == "--version") return Option::version;
  // Tested after the known words, which begin with "-" too: "-x" gives other, "/?" gives none.
  if (arg[1] == '-') return Option::other;
  return Option::none;
}

void PLAIN_LINE(std::string_view line) {
  while (!line.empty() && line.back() == ' ')
    line.remove_suffix(1);
  std::string s = cp865_to_locale(line);
  s += '\n';
  console().backend.standard_output(s);
}

Option ANSWER_OPTION(std::span<const Text> help, const Text& title) {
  Option o = OPTION();
  if (o == Option::help) {
    for (const Text& row : help)
      PLAIN_LINE(row.view());
    HALT(0);
  }
  if (o == Option::version) {
    PLAIN_LINE(title.view());
    HALT(0);
  }
  return o;
}

}  // namespace kit
