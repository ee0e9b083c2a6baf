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

// A run that a signal ends (SIGTERM, SIGHUP, SIGQUIT, or SIGINT's break key) leaves its line
// too: "stopped by SIGTERM: " and what the program said last here of what is published and
// what is not, with the folder. The words are set in advance (in code page 865), as the run
// goes on, for the signal handler cannot build them.
void system_log_stop_words(std::string_view words);
// Sends that line for sig; async-signal-safe. Nothing while the system log is off.
void system_log_stopped_by(int sig);

namespace os {
// Sends one line (in the host's charset) to the system log: syslog(3) with the process
// id, facility user. For tests, where the environment's KIT_SYSTEM_LOG names a datagram
// socket, the line goes there instead, as "<PRI>ident: line".
void system_log(const char* ident, LogLevel level, const char* line);
// The same from a signal handler: where the line goes is found beforehand, by
// system_log_prepare; the line is sent without the time, which the system log adds.
void system_log_prepare();
void system_log_signal_safe(const char* ident, LogLevel level, const char* line);
}  // namespace os

}  // namespace kit
