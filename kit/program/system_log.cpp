/*
 * Builds the lines a run leaves in the system log and passes them on while the log is on. Ordinary
 * lines are converted to the host's charset as they are sent; the line for a signal is joined from
 * texts converted beforehand, since a handler must not allocate. system_log_on has to come first,
 * because it clears the folder and the stop words.
 */
#include "system_log.hpp"

#include <signal.h>

#include <cstring>

#include "cp865.hpp"
#include "last_words.hpp"

namespace kit {
namespace {
bool g_on = false;
char g_ident[32] = "";
char g_folder[4096] = "";
// The stop words and the folder in the host's charset, ready for a signal handler.
char g_words[1024] = "";
char g_folder_host[4096] = "";

// Cuts to cap - 1 bytes and always adds the zero; cap must be at least 1, or cap - 1 wraps round.
void copy_to(char* to, size_t cap, std::string_view from) {
  size_t n = from.size() < cap - 1 ? from.size() : cap - 1;
  std::memcpy(to, from.data(), n);
  to[n] = 0;
}

// Async-signal-safe: plain copies into a buffer of the handler's own.
struct Line {
  // Holds both texts at full length, with 64 bytes for the fixed words and the signal's name.
  char text[sizeof g_words + sizeof g_folder_host + 64];
  size_t n = 0;
  void add(const char* s) {
    while (*s && n < sizeof text - 1)
      text[n++] = *s++;
    text[n] = 0;
  }
};

const char* signal_name(int sig) {
  switch (sig) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    case SIGQUIT:
      return "SIGQUIT";
    default:
      return "a signal";
  }
}
}  // namespace

void system_log_on(std::string_view ident) {
  copy_to(g_ident, sizeof g_ident, ident);
  g_folder[0] = g_folder_host[0] = g_words[0] = 0;
  os::system_log_prepare();
  detail::last_words = system_log_stopped_by;
  // Set last: while it is still false, a signal arriving midway sends nothing.
  g_on = true;
}

void system_log_folder(std::string_view folder) {
  // Two copies: this one goes into failure_log_line, whose result is converted on sending; the
  // other is ready for the handler.
  copy_to(g_folder, sizeof g_folder, folder);
  copy_to(g_folder_host, sizeof g_folder_host, cp865_to_locale(folder));
}

void system_log_stop_words(std::string_view words) {
  copy_to(g_words, sizeof g_words, cp865_to_locale(words));
}

void system_log_stopped_by(int sig) {
  if (!g_on) return;
  static Line line;  // static: a handler's stack may be the small signal stack
  // The static buffer keeps its previous text, so each line starts again at 0.
  line.n = 0;
  line.add("stopped by ");
  line.add(signal_name(sig));
  if (g_words[0]) {
    line.add(": ");
    line.add(g_words);
  }
  if (g_folder_host[0]) {
    line.add(" (in ");
    line.add(g_folder_host);
    line.add(")");
  }
  os::system_log_signal_safe(g_ident, LogLevel::error, line.text);
}

void system_log_off() {
  // The handler's hook stays set; system_log_stopped_by checks this flag and returns.
  g_on = false;
}

bool system_log_is_on() {
  return g_on;
}

void SYSTEM_LOG(std::string_view line, LogLevel level) {
  if (!g_on) return;
  os::system_log(g_ident, level, cp865_to_locale(line).c_str());
}

void log_failure(std::string_view last_stderr_line, std::string_view last_screen_row, int status) {
  if (!g_on) return;
  SYSTEM_LOG(failure_log_line(g_ident, last_stderr_line, last_screen_row, status, g_folder),
             LogLevel::error);
}

// For program "marune", the line "marune: disk full", status 2 and folder "/bbs" this gives "disk
// full (status 2, in /bbs)". A name with nothing after its ": " is not taken off.
std::string failure_log_line(std::string_view program, std::string_view last_stderr_line,
                             std::string_view last_screen_row, int status,
                             std::string_view folder) {
  std::string_view said = last_stderr_line.empty() ? last_screen_row : last_stderr_line;
  // The log names the program already.
  if (said.size() > program.size() + 2 && said.substr(0, program.size()) == program &&
      said.substr(program.size(), 2) == ": ")
    said.remove_prefix(program.size() + 2);
  while (!said.empty() && said.front() == ' ')
    said.remove_prefix(1);
  while (!said.empty() && said.back() == ' ')
    said.remove_suffix(1);
  // Text that was empty or all blanks becomes "stopped", so the line never begins with the bare
  // status.
  std::string line(said.empty() ? std::string_view("stopped") : said);
  line += " (status " + std::to_string(status);
  if (!folder.empty()) line += ", in " + std::string(folder);
  line += ")";
  return line;
}

}  // namespace kit
