/*
 * Recognises the standard options in the first argument and answers help and version requests
 * itself. ANSWER_OPTION prints through PLAIN_LINE, which goes straight to the backend's standard
 * output and not through the screen, so a console must be running.
 */
#include "options.hpp"

#include <string>

#include "console.hpp"
#include "cp865.hpp"
#include "program.hpp"
#include "stop.hpp"

// KIT_SUITE and KIT_VERSION come from the build: the suite's name and CMake's project
// version.

namespace kit {

Option OPTION() {
  Text arg = PARAMSTR(1);
  if (arg == "-h" || arg == "--help") return Option::help;
  if (arg == "--version") return Option::version;
  if (arg == "-n" || arg == "--dry-run") return Option::dry_run;
  // Text counts characters from 1. This test comes last because the known options begin with a
  // dash too.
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

Option ANSWER_OPTION(const About& about) {
  Option o = OPTION();
  if (o == Option::help) {
    for (const Text& row : about.help)
      PLAIN_LINE(row.view());
    PLAIN_LINE("");
    for (std::string_view row : about.usage)
      PLAIN_LINE(row);
    // HALT throws ProgramEnd, so control does not come back here and the caller never sees help or
    // version returned.
    HALT(0);
  }
  if (o == Option::version) {
    PLAIN_LINE(about.title.view());
    std::string line(about.name);
    line += " (" KIT_SUITE ") " KIT_VERSION;
    PLAIN_LINE(line);
    PLAIN_LINE("Copyright (C) 1996 Teodric Hadrel/Vostik; 2026 The " KIT_SUITE " project.");
    PLAIN_LINE(
        "License GPLv2+: GNU GPL version 2 or later "
        "<https://gnu.org/licenses/old-licenses/gpl-2.0.html>.");
    PLAIN_LINE("This is free software: you are free to change and redistribute it.");
    PLAIN_LINE("There is NO WARRANTY, to the extent permitted by law.");
    HALT(0);
  }
  return o;
}

}  // namespace kit
