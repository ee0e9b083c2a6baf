// Running a program on the kit: the console is set up before its first statement, and
// every way it ends (normal end, own stop, run-time stop, break key) unwinds to here.
#pragma once

#include <string>
#include <vector>

#include "backend.hpp"
#include "keys.hpp"
#include "screen.hpp"
#include "text.hpp"

namespace kit {

// Argument n of the command line (from 1), or the empty text.
Text PARAMSTR(int n);
int PARAMCOUNT();

// One line for standard error (a cron mail shows it), given in code page 865 without its
// line end.
void STDERR_LINE(std::string_view line);

struct RunSetup {
  // The command line's words after the program name, in code page 865.
  std::vector<std::string> args;
  Backend* backend = nullptr;
  KeySource* keys = nullptr;
  bool no_delay = false;
  // Where the final screen goes at the end, if anywhere (a host path).
  std::string screen_dump_path;
};

// Runs body with the console and arguments of setup; returns the exit status. The final
// screen is copied to *final_screen when it is given.
int run(const RunSetup& setup, void (*body)(), Screen* final_screen = nullptr);

// The command line's words by the old rule: runs of characters above code 32.
std::vector<std::string> command_words(int argc, char** argv);

// The programs' main: picks the terminal or headless backend and the keyboard, reads the
// kit's switches from the environment, and runs body.
int main(int argc, char** argv, void (*body)());

}  // namespace kit
