// Running a program on the kit: the console is set up before its first statement, and
// every way it ends (normal end, own stop, run-time stop, break key) unwinds to here.
#pragma once

#include <string>
#include <vector>

#include "backend.hpp"
#include "keys.hpp"
#include "name.hpp"
#include "screen.hpp"
#include "text.hpp"

namespace kit {

// Argument n of the command line (from 1), or the empty text.
Text PARAMSTR(int n);
// Argument n of the command line whole, for a file name (PARAMSTR keeps 255 characters).
FileName PARAMNAME(int n);
int PARAMCOUNT();
// Takes the first n arguments off the command line, once the program has acted on them
// (an option with its value): PARAMSTR(1) is then the one after them.
void drop_params(int n);

// True for a run with neither standard output nor standard error on a terminal (cron, a
// timer): a run that went well then prints nothing.
bool unattended();

// One line for standard error (a cron mail shows it), given in code page 865 without its
// line end. Headless it goes out at once; in a terminal whose standard error is the same
// terminal it waits until the terminal is restored at the end, so as not to break up the
// screen. A run-time stop writes one itself, after the screen's text: see failure_line.
void STDERR_LINE(std::string_view line);

// The program's name for the lines on standard error, in code page 865: the base name of
// the command (argv[0]), or kFallbackProgramName where there is none (a test run).
std::string_view program_name();
void set_program_name(std::string_view name);
inline constexpr const char* kFallbackProgramName = "program";
// The base name of argv[0] in code page 865, or kFallbackProgramName when it is empty.
std::string program_name_of(const char* argv0);

struct RunSetup {
  // The command line's arguments after the program name, each whole, in code page 865.
  std::vector<std::string> args;
  Backend* backend = nullptr;
  KeySource* keys = nullptr;
  bool no_delay = false;
  // Where the final screen goes at the end, if anywhere (a host path).
  std::string screen_dump_path;
  // The program's name for standard error (code page 865); empty gives the fallback.
  std::string program;
  // Neither standard output nor standard error is a terminal.
  bool unattended = false;
};

// Runs body with the console and arguments of setup; returns the exit status. The final
// screen is copied to *final_screen when it is given. A run that ends with a status other
// than 0 while the program has the system log on sends its stop line there (see
// failure_log_line); the system log is off again after the run.
int run(const RunSetup& setup, void (*body)(), Screen* final_screen = nullptr);

// The command line's arguments, each whole as the shell passed it (blanks inside
// included), in code page 865.
std::vector<std::string> command_words(int argc, char** argv);

// The programs' main: picks the terminal or headless backend and the keyboard, reads the
// kit's switches from the environment, and runs body.
int main(int argc, char** argv, void (*body)());

}  // namespace kit
