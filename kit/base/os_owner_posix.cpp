/*
 * Checks kind, owner and write bits in turn for a root run, the first failure giving the reason;
 * the descriptor form adds only the fstat.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "os_owner.hpp"

namespace kit::os {

const char* untrusted_by_root(const struct stat& st) {
  if (::geteuid() != 0) return nullptr;
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (st.st_uid != 0) return "it belongs to another account";
  // Mode 0666 stops here, so only the group is named.
  if (st.st_mode & S_IWGRP) return "its group may write it";
  if (st.st_mode & S_IWOTH) return "others may write it";
  return nullptr;
}

const char* untrusted_by_root(int fd) {
  struct stat st;
  // For root, a failed fstat is a refusal too, since nullptr would mean the file may be taken.
  if (::fstat(fd, &st) < 0) return ::geteuid() == 0 ? "it cannot be looked at" : nullptr;
  return untrusted_by_root(st);
}

}  // namespace kit::os
