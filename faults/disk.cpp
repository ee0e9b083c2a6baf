/*
 * Gives a test a disk that fills up, by mounting a tmpfs of a chosen size over a folder. available
 * has to succeed before a SmallDisk is made: it moves the process into a mount namespace of its
 * own, which keeps the later mounts off the host. Its answer is worked out once and kept for the
 * whole process.
 */
#include "disk.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace faults {

bool SmallDisk::available() {
  static const bool ok = [] {
    // FAULTS_NO_TMPFS=1 tries the file-size limit where a tmpfs would work.
    if (const char* no = std::getenv("FAULTS_NO_TMPFS"); no && std::string(no) == "1") return false;
    if (geteuid() != 0) return false;
    if (unshare(CLONE_NEWNS) < 0) return false;
    // Nothing mounted from here on may reach the host's mount table.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) < 0) return false;
    char probe[] = "/tmp/faults-probe-XXXXXX";
    if (!mkdtemp(probe)) return false;
    bool mounted = mount("tmpfs", probe, "tmpfs", 0, "size=64k") == 0;
    if (mounted) umount(probe);
    rmdir(probe);
    return mounted;
  }();
  return ok;
}

SmallDisk::SmallDisk(const std::string& dir, long bytes) : dir_(dir) {
  std::string opts = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, opts.c_str()) < 0) std::abort();
}

SmallDisk::~SmallDisk() {
  // MNT_DETACH lets the unmount go through even while a file there is still open.
  umount2(dir_.c_str(), MNT_DETACH);
}

void SmallDisk::leave_free(long pages) {
  std::string filler = dir_ + "/.filler";
  int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  static const char page[kPage] = {};
  off_t size = 0;
  for (;;) {
    ssize_t n = write(fd, page, sizeof page);
    if (n <= 0) break;
    size += n;
  }
  if (errno != ENOSPC) std::abort();
  // The filler has taken all the space, so cutting it back by 2 * kPage bytes leaves two pages
  // free.
  size -= static_cast<off_t>(pages) * kPage;
  if (ftruncate(fd, size < 0 ? 0 : size) < 0) std::abort();
  close(fd);
}

}  // namespace faults
