#include "folder.hpp"

#include <cerrno>
#include <string>

#include "cp865.hpp"
#include "stop.hpp"

namespace kit {

bool LIST_FOLDER(std::string_view folder, void (*each)(const char* name, void* ctx), void* ctx) {
  std::string host = folder.empty() ? std::string(".") : cp865_to_host(folder);
  if (os::list_directory(host.c_str(), each, ctx) == 0) return true;
  stop_at_gate(errno, FileOp::open, folder);
  return false;
}

bool FILE_IDENTITY(std::string_view name, os::FileIdentity& id) {
  if (name.empty()) return false;
  if (os::identity_of(cp865_to_host(name).c_str(), id) == 0) return true;
  stop_at_gate(errno, FileOp::open, name);
  return false;
}

bool FILE_FINGERPRINT(std::string_view name, int& length, uint32_t& hash) {
  if (name.empty() || length < 0) return false;
  int fd = os::open_read(cp865_to_host(name).c_str());
  if (fd < 0) stop_at_gate(errno, FileOp::open, name);
  if (fd < 0) return false;
  unsigned char bytes[512];
  size_t want =
      static_cast<size_t>(length) < sizeof bytes ? static_cast<size_t>(length) : sizeof bytes;
  size_t got = 0;
  while (got < want) {
    ssize_t n = os::read(fd, bytes + got, want - got);
    if (n < 0) {
      os::close(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  os::close(fd);
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < got; ++i)
    h = (h ^ bytes[i]) * 16777619u;
  length = static_cast<int>(got);
  hash = h;
  return true;
}

}  // namespace kit
