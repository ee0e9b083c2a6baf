/*
 * Turns the name into the host's charset before asking for the time; an empty name fails at once.
 */
#include "file_time.hpp"

#include <string>

#include "cp865.hpp"
#include "os_file.hpp"

namespace kit {

bool FILE_TIME(std::string_view name, long long& ns) {
  if (name.empty()) return false;
  return os::modified_time(cp865_to_host(name).c_str(), ns);
}

}  // namespace kit
