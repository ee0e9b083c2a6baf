#include "system_log.hpp"

#include <cstring>

#include "cp865.hpp"

namespace kit {
namespace {
bool g_on = false;
char g_ident[32] = "";
char g_folder[4096] = "";
}  // namespace

void system_log_on(std::string_view ident) {
  size_t n = ident.size() < sizeof g_ident - 1 ? ident.size() : sizeof g_ident - 1;
  std::memcpy(g_ident, ident.data(), n);
  g_ident[n] = 0;
  g_folder[0] = 0;
  g_on = true;
}

void system_log_folder(std::string_view folder) {
  size_t n = folder.size() < sizeof g_folder - 1 ? folder.size() : sizeof g_folder - 1;
  std::memcpy(g_folder, folder.data(), n);
  g_folder[n] = 0;
}

void system_log_off() {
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
  std::string line(said.empty() ? std::string_view("stopped") : said);
  line += " (status " + std::to_string(status);
  if (!folder.empty()) line += ", in " + std::string(folder);
  line += ")";
  return line;
}

}  // namespace kit
