/*
 * Turns code page 865 names into host names for the os calls, and a negative result of those calls
 * into false with errno in err.
 */
#include "folder.hpp"

#include <cerrno>
#include <string>

#include "cp865.hpp"

namespace kit {

namespace {

bool done(int result, int& err) {
  err = result < 0 ? errno : 0;
  return err == 0;
}

}  // namespace

bool LIST_FOLDER(std::string_view folder, void (*each)(const char* name, void* ctx), void* ctx,
                 int& err) {
  std::string host = folder.empty() ? std::string(".") : cp865_to_host(folder);
  return done(os::list_directory(host.c_str(), each, ctx), err);
}

bool FILE_IDENTITY(std::string_view name, os::FileIdentity& id, int& err) {
  err = ENOENT;
  if (name.empty()) return false;
  return done(os::identity_of(cp865_to_host(name).c_str(), id), err);
}

bool FILE_FINGERPRINT(std::string_view name, int& length, uint32_t& hash, int& err) {
  err = ENOENT;
  if (name.empty() || length < 0) return false;
  int fd = os::open_read(cp865_to_host(name).c_str());
  if (!done(fd, err)) return false;
  unsigned char bytes[512];
  size_t want =
      static_cast<size_t>(length) < sizeof bytes ? static_cast<size_t>(length) : sizeof bytes;
  size_t got = 0;
  // A read may give fewer bytes than asked, so it goes on until want is reached or the file ends:
  // length 256 on a 5-byte file stops with got at 5.
  while (got < want) {
    ssize_t n = os::read(fd, bytes + got, want - got);
    if (n < 0) {
      // Taken before the close, which may change errno.
      err = errno;
      os::close(fd);
      return false;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  os::close(fd);
  // With no bytes read, hash comes back as this starting value and length as 0.
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < got; ++i)
    h = (h ^ bytes[i]) * 16777619u;
  length = static_cast<int>(got);
  hash = h;
  return true;
}

}  // namespace kit
