#include "run_lock.hpp"

#include <cerrno>
#include <string>

#include "cp865.hpp"
#include "os_file.hpp"

namespace kit {

bool RunLock::take_file(std::string_view name) {
  return name.empty() || take(os::open_read(cp865_to_host(name).c_str()));
}

bool RunLock::take_folder_of(std::string_view name) {
  return name.empty() || take(os::open_folder_of(cp865_to_host(name).c_str()));
}

bool RunLock::take(int fd) {
  if (fd < 0) return true;
  if (os::lock_exclusive(fd) < 0) {
    bool held = errno == EWOULDBLOCK;
    os::close(fd);
    return !held;
  }
  for (int& slot : fds_) {
    if (slot < 0) {
      slot = fd;
      return true;
    }
  }
  return true;  // no slot left: the lock is kept to the end of the process
}

void RunLock::release() {
  for (int& fd : fds_) {
    if (fd >= 0) os::close(fd);
    fd = -1;
  }
}

}  // namespace kit
