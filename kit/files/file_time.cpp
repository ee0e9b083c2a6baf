/*
 * Asks the host for a file's modification time; an empty name gives ENOENT without a call to it.
 */
#include "file_time.hpp"

#include <cerrno>
#include <string>

#include "cp865.hpp"
#include "os_file.hpp"

namespace kit {

bool FILE_TIME(std::string_view name, long long& ns, int& err) {
  err = ENOENT;
  if (name.empty()) return false;
  const bool taken = os::modified_time(cp865_to_host(name).c_str(), ns);
  err = taken ? 0 : errno;
  return taken;
}

}  // namespace kit
