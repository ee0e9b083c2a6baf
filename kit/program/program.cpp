/*
 * Takes a program from its arguments to its exit status. run publishes the console and the setup's
 * arguments through file-level state, calls the body, turns a thrown ProgramEnd into a status,
 * then flushes the screen, reports a failure and withdraws the console and arguments. The argument
 * functions read that same state, so outside a run they find no arguments. The setup is borrowed,
 * not copied, and must outlive the call.
 */
#include "program.hpp"

#include <signal.h>

#include <cstdio>
#include <cstring>

#include "break.hpp"
#include "console.hpp"
#include "cp865.hpp"
#include "stop.hpp"
#include "system_log.hpp"

namespace kit {
namespace {
const std::vector<std::string>* g_args = nullptr;
int g_dropped = 0;  // the arguments taken off the front
bool g_unattended = false;
char g_program[256] = "program";
char g_last_stderr[1024] = "";  // the run's last line on standard error, for the system log

void write_file(const std::string& path, const std::string& data) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
}
}  // namespace

Text PARAMSTR(int n) {
  // After drop_params(1), n = 1 becomes 2 and reads element 1, the second word given.
  n += g_dropped;
  if (!g_args || n < 1 || n > static_cast<int>(g_args->size())) return Text();
  return Text(std::string_view((*g_args)[n - 1]));
}

FileName PARAMNAME(int n) {
  n += g_dropped;
  if (!g_args || n < 1 || n > static_cast<int>(g_args->size())) return FileName();
  return FileName(std::string_view((*g_args)[n - 1]));
}

void drop_params(int n) {
  // A count beyond what is left changes nothing, so PARAMCOUNT cannot fall below 0.
  if (n > 0 && n <= PARAMCOUNT()) g_dropped += n;
}

bool unattended() {
  return g_unattended;
}

void set_program_name(std::string_view name) {
  size_t n = name.size() < sizeof g_program - 1 ? name.size() : sizeof g_program - 1;
  std::memcpy(g_program, name.data(), n);
  g_program[n] = 0;
}

std::string_view program_name() {
  return g_program;
}

std::string program_name_of(const char* argv0) {
  std::string_view path = argv0 ? argv0 : "";
  size_t slash = path.rfind('/');
  // "/usr/bin/marune" leaves "marune"; a path that ends in a slash leaves nothing and takes the
  // fallback.
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  if (path.empty()) return kFallbackProgramName;
  return host_to_cp865(path);
}

void STDERR_LINE(std::string_view line) {
  // The copy for the system log stays in code page 865 and is cut to 1023 bytes; the line sent out
  // below is whole.
  size_t n = line.size() < sizeof g_last_stderr - 1 ? line.size() : sizeof g_last_stderr - 1;
  std::memcpy(g_last_stderr, line.data(), n);
  g_last_stderr[n] = 0;
  std::string s = cp865_to_locale(line);
  s += '\n';
  console().backend.standard_error(s);
}

int PARAMCOUNT() {
  return g_args ? static_cast<int>(g_args->size()) - g_dropped : 0;
}

std::vector<std::string> command_words(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i)
    words.push_back(host_to_cp865(argv[i]));
  return words;
}

int run(const RunSetup& setup, void (*body)(), Screen* final_screen) {
  Console con(*setup.backend, *setup.keys, setup.no_delay);
  set_console(&con);
  g_args = &setup.args;
  // One process may call run repeatedly, so what an earlier run left is cleared before the body
  // starts.
  g_dropped = 0;
  g_unattended = setup.unattended;
  g_last_stderr[0] = 0;
  system_log_off();
  set_program_name(setup.program.empty() ? std::string_view(kFallbackProgramName)
                                         : std::string_view(setup.program));
  clear_break();
  ProgramEnd stop;
  int status = 0;
  try {
    body();
  } catch (const ProgramEnd& e) {
    status = e.status;
    if (e.runtime_error) {
      // Kept beyond the catch block, because its line for standard error has to wait until the
      // screen is flushed.
      stop = e;
      char msg[40];
      format_runtime_message(e, msg);
      if (con.backend.shows_messages_on_screen()) {
        con.screen.write(msg);
        con.screen.line_end();
      } else {
        con.backend.standard_output(std::string(msg) + "\r\n");
      }
    }
  }
  con.backend.flush(con.screen);
  con.backend.finish(con.screen, status);
  // After the screen's text: the line that tells a cron mail which file to mend.
  if (stop.runtime_error) STDERR_LINE(failure_line(program_name(), stop));
  if (status != 0 && con.broken) {
    system_log_stopped_by(SIGINT);
  } else if (status != 0 && system_log_is_on()) {
    // Climbs from the bottom row to the first one holding more than blanks; the empty row at the
    // start also counts as blank, which lets the loop begin.
    std::string row;
    for (int r = Screen::kRows; r >= 1 && row.find_first_not_of(' ') == std::string::npos; --r)
      row = con.screen.row_text(r);
    log_failure(g_last_stderr, row, status);
  }
  // Only after the logging above, which sends nothing once the log is off.
  system_log_off();
  if (!setup.screen_dump_path.empty()) write_file(setup.screen_dump_path, screen_dump(con.screen));
  if (final_screen) *final_screen = con.screen;
  // con is a local of this call, so the shared pointer to it must not outlive it.
  set_console(nullptr);
  g_args = nullptr;
  g_dropped = 0;
  return status;
}

}  // namespace kit
