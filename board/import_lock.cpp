#include "import_lock.hpp"

#include <cerrno>

#include "break.hpp"
#include "console.hpp"
#include "os_file.hpp"
#include "program.hpp"
#include "stop_on.hpp"
#include "temp_files.hpp"

namespace board {

using namespace kit;

std::string import_lock_name(std::string_view target) {
  size_t slash = target.rfind('/');
  size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = target.rfind('.');
  std::string name(
      target.substr(0, dot != std::string_view::npos && dot >= base ? dot : target.size()));
  return name + ".lck";
}

void BoardLocks::take(const std::string& name, std::string_view shown, Where w) {
  if (holds(name)) return;
  for (;;) {
    if (break_pending()) console().act_on_break();
    if (create_registered(name.c_str(), slots_[count_]) == 0) break;
    if (errno != EEXIST) stop_on(FileOp::create, shown, w);
    long long mtime;
    if (os::modified_time(name.c_str(), mtime) && os::now_ns() - mtime > kLockStaleNs) {
      std::string line(program_name());
      line += ": ";
      line += shown;
      line +=
          ": the board's lock is more than a minute old; nothing was published. "
          "Remove it if the board is not importing.";
      STDERR_LINE(line);
      errno = EEXIST;
      FILE_ERROR(kCodeAccessDenied, FileOp::create, EEXIST, shown, w);
    }
    os::sleep_ms(kLockRetryMs);
  }
  names_[count_] = name;
  ++count_;
}

void BoardLocks::release() {
  for (int i = 0; i < count_; ++i)
    remove_registered(names_[i].c_str(), slots_[i]);
  count_ = 0;
}

bool BoardLocks::holds(const std::string& name) const {
  for (int i = 0; i < count_; ++i)
    if (names_[i] == name) return true;
  return false;
}

}  // namespace board
