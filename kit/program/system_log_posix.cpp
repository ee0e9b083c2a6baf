// The system log's host calls: syslog(3), or a test's socket.
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "system_log.hpp"

namespace kit::os {
namespace {
// Where a signal handler's line goes: the test's socket, or the system log's.
sockaddr_un g_signal_to{};
bool g_signal_test = false;

// Async-signal-safe: no allocation, no locale, no stdio.
void add(char* to, size_t cap, size_t& n, const char* s) {
  while (*s && n < cap - 1)
    to[n++] = *s++;
  to[n] = 0;
}

void add_number(char* to, size_t cap, size_t& n, long v) {
  char digits[24];
  int k = 0;
  do {
    digits[k++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0 && k < 23);
  while (k > 0 && n < cap - 1)
    to[n++] = digits[--k];
  to[n] = 0;
}
}  // namespace

void system_log_prepare() {
  const char* test_socket = std::getenv("KIT_SYSTEM_LOG");
  g_signal_test = test_socket && *test_socket;
  const char* path = g_signal_test ? test_socket : "/dev/log";
  g_signal_to = {};
  g_signal_to.sun_family = AF_UNIX;
  if (std::strlen(path) < sizeof g_signal_to.sun_path) std::strcpy(g_signal_to.sun_path, path);
}

void system_log_signal_safe(const char* ident, LogLevel level, const char* line) {
  if (!g_signal_to.sun_path[0]) return;
  static char d[8192];
  size_t n = 0;
  const int priority = LOG_USER | (level == LogLevel::error ? LOG_ERR : LOG_INFO);
  add(d, sizeof d, n, "<");
  add_number(d, sizeof d, n, priority);
  add(d, sizeof d, n, ">");
  add(d, sizeof d, n, ident);
  if (!g_signal_test) {
    add(d, sizeof d, n, "[");
    add_number(d, sizeof d, n, static_cast<long>(::getpid()));
    add(d, sizeof d, n, "]");
  }
  add(d, sizeof d, n, ": ");
  add(d, sizeof d, n, line);
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // Never waits: a program on its way out does not hang on a full system log.
  (void)::sendto(fd, d, n, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&g_signal_to),
                 sizeof g_signal_to);
  ::close(fd);
}

void system_log(const char* ident, LogLevel level, const char* line) {
  const int priority = level == LogLevel::error ? LOG_ERR : LOG_INFO;
  const char* test_socket = std::getenv("KIT_SYSTEM_LOG");
  if (test_socket && *test_socket) {
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    if (std::strlen(test_socket) >= sizeof to.sun_path) return;
    std::strcpy(to.sun_path, test_socket);
    std::string d = "<" + std::to_string(LOG_USER | priority) + ">" + ident + ": " + line;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    (void)::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
    return;
  }
  // openlog keeps the pointer: the ident lives as long as the program.
  static char opened[32] = "";
  if (std::strcmp(opened, ident) != 0) {
    std::strncpy(opened, ident, sizeof opened - 1);
    ::openlog(opened, LOG_PID, LOG_USER);
  }
  ::syslog(priority, "%s", line);
}

}  // namespace kit::os
