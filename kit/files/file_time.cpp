#include "file_time.hpp"

#include <cerrno>
#include <string>

#include "cp865.hpp"
#include "os_file.hpp"
#include "stop.hpp"

namespace kit {

bool FILE_TIME(std::string_view name, long long& ns) {
  if (name.empty()) return false;
  if (os::modified_time(cp865_to_host(name).c_str(), ns)) return true;
  stop_at_gate(errno, FileOp::open, name);
  return false;
}

}  // namespace kit
