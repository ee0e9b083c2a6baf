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
