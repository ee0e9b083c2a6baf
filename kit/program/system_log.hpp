// The system log (syslog(3), facility user; the journal takes it from there): one line
// per run, so that a run from cron or a timer leaves a trace where the sysop looks. It is
// off unless the program turns it on; a program that only shows (a dry run, a help
// screen) leaves it off.
#pragma once

#include <string>
#include <string_view>

namespace kit {

enum class LogLevel { info, error };

// Turns the system log on for the rest of the run, the lines under the name ident.
void system_log_on(std::string_view ident);
void system_log_off();
// The folder the run works in (in code page 865), named in a stop's line: the stop names
// its files as the run was given them, relative to it. Cleared by system_log_on.
void system_log_folder(std::string_view folder);
bool system_log_is_on();

// One line for the system log, in code page 865 without its line end; nothing while it
// is off.
void SYSTEM_LOG(std::string_view line, LogLevel level = LogLevel::info);

// The line for the system log of a run that ended with status (not 0): what it last said
// on standard error, else the last row of its screen that holds text, without the name
// ident in front, and the status after it, with the folder where one is given.
std::string failure_log_line(std::string_view ident, std::string_view last_stderr_line,
                             std::string_view last_screen_row, int status,
                             std::string_view folder = {});
// Sends that line, under the system log's name; nothing while it is off.
void log_failure(std::string_view last_stderr_line, std::string_view last_screen_row, int status);

namespace os {
// Sends one line (in the host's charset) to the system log: syslog(3) with the process
// id, facility user. For tests, where the environment's KIT_SYSTEM_LOG names a datagram
// socket, the line goes there instead, as "<PRI>ident: line".
void system_log(const char* ident, LogLevel level, const char* line);
}  // namespace os

}  // namespace kit
