#include "folder.hpp"

#include <string>

#include "cp865.hpp"

namespace kit {

bool LIST_FOLDER(std::string_view folder, void (*each)(const char* name, void* ctx), void* ctx) {
  std::string host = folder.empty() ? std::string(".") : cp865_to_host(folder);
  return os::list_directory(host.c_str(), each, ctx) == 0;
}

bool FILE_IDENTITY(std::string_view name, os::FileIdentity& id) {
  if (name.empty()) return false;
  return os::identity_of(cp865_to_host(name).c_str(), id) == 0;
}

}  // namespace kit
