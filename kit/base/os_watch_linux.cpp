/*
 * Watches one folder through a non-blocking inotify descriptor and matches event names against the
 * copies that start keeps. Once start has succeeded, touched polls for a first event and then
 * drains the queue, so old events don't count again.
 */
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os_watch.hpp"

namespace kit::os {

int NameWatch::start(const char* folder, const char* const* names, int n) {
  stop();
  if (n > kNames) n = kNames;
  for (int i = 0; i < n; ++i) {
    if (std::strlen(names[i]) >= kNameBytes) {
      errno = ENAMETOOLONG;
      return -1;
    }
    std::strcpy(names_[i], names[i]);
  }
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return -1;
  const uint32_t what =
      IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_OPEN | IN_ACCESS | IN_MODIFY;
  if (inotify_add_watch(fd_, folder, what | IN_ONLYDIR) < 0) {
    const int err = errno;
    // stop calls close, which may change errno, so the watch's own error is kept across it.
    stop();
    errno = err;
    return -1;
  }
  count_ = n;
  return 0;
}

void NameWatch::stop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  count_ = 0;
}

bool NameWatch::touched(unsigned ms) {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(ms)) <= 0) return false;
  alignas(inotify_event) char buf[4096];
  bool hit = false;
  for (;;) {
    const ssize_t got = ::read(fd_, buf, sizeof buf);
    // With the queue empty, the non-blocking read gives -1, which ends the draining.
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const inotify_event* e = reinterpret_cast<const inotify_event*>(buf + at);
      // An overflow lost events: any of them may have been one of ours.
      if (e->mask & IN_Q_OVERFLOW) hit = true;
      // An event on the folder itself has len 0 and no name to compare.
      for (int i = 0; i < count_ && e->len > 0; ++i)
        if (std::strcmp(e->name, names_[i]) == 0) hit = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
    }
  }
  return hit;
}

}  // namespace kit::os
