#include "import_file.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "board_watch.hpp"
#include "cp865.hpp"
#include "import_lock.hpp"
#include "os_file.hpp"
#include "program.hpp"
#include "stop_on.hpp"
#include "temp_files.hpp"

namespace board {

using namespace kit;

size_t import_piece(std::string_view rest, size_t width) {
  if (rest.size() <= width) return rest.size();
  size_t n = width;
  while (n > 1 && rest[n] == '/')
    --n;
  // A run of slashes longer than a piece leaves no better break.
  return rest[n] == '/' ? width : n;
}

ImportFile::~ImportFile() {
  drop();
}

namespace {

// A new file's removal: 0, or its errno where it is still there.
int removed(const os::Place& place, const char* name) {
  return name[0] && place.remove(name) < 0 && errno != ENOENT ? errno : 0;
}

}  // namespace

int ImportFile::drop_final() {
  if (old_fd_ >= 0) os::close(old_fd_);
  old_fd_ = -1;
  if (final_fd_ >= 0 && !final_is_stage_) os::close(final_fd_);
  const int err = removed(place_, final_);
  unregister_temp_file(final_slot_);
  final_fd_ = final_slot_ = -1;
  final_[0] = 0;
  final_is_stage_ = false;
  return err;
}

int ImportFile::drop() {
  int err = drop_final();
  if (fd_ >= 0) os::close(fd_);
  if (int e = removed(place_, stage_); !err) err = e;
  unregister_temp_file(slot_);
  fd_ = slot_ = -1;
  stage_[0] = 0;
  open_ = to_stdout_ = direct_ = in_place_ = false;
  end_ = line_len_ = 0;
  written_ = 0;
  return err;
}

void ImportFile::keep_files() {
  unregister_temp_file(final_slot_);
  unregister_temp_file(slot_);
  final_slot_ = slot_ = -1;
  final_[0] = 0;
  stage_[0] = 0;
}

void ImportFile::copy_in(int fd, Where w) {
  for (;;) {
    if (end_ == kBufSize) flush(w);
    ssize_t n = os::read(fd, buf_ + end_, kBufSize - end_);
    if (n < 0) stop_on(FileOp::read, name_, w);
    if (n == 0) break;
    end_ += static_cast<size_t>(n);
    written_ += n;
  }
}

void ImportFile::note_board_name(std::string_view name) {
  run_start_ns_ = os::now_ns();
  board_trace_ns_ = name.empty() ? 0 : board_trace(cp865_to_host(name).c_str());
}

void ImportFile::open_stdout(Where w) {
  fd_ = os::create_unlinked_temp();
  if (fd_ < 0) stop_on(FileOp::create, "standard output", w);
  to_stdout_ = open_ = true;
}

bool ImportFile::would_fail(ProgramEnd& e) const {
  if (!refused_code_) return false;
  e.status = refused_code_;
  e.runtime_error = true;
  e.failure.present = true;
  e.failure.op = FileOp::create;
  e.failure.err = refused_err_;
  e.failure.reason = refused_reason_;
  e.failure.name = refused_name_;
  return true;
}

void ImportFile::open_name(std::string_view name, Where w) {
  drop();
  ended_old_ = false;
  refused_code_ = refused_err_ = 0;
  refused_reason_ = nullptr;
  name_ = name;
  if (name.empty()) return open_stdout(w);
  std::string host = cp865_to_host(name);
  if (host.size() >= sizeof target_)
    FILE_ERROR(kCodePathNotFound, FileOp::create, ENAMETOOLONG, name, w);
  std::memcpy(target_, host.c_str(), host.size() + 1);
  // A target that may not be written (a directory, a read-only file, a socket, a link of
  // another account) is refused now, before anything is written. A file needs its folder
  // too, for the board's lock. From here on the target is reached through its folder's
  // handle, by its last name, never through a link.
  os::SaveWay way = os::SaveWay::create;
  int err = place_.find(target_);
  if (!err) err = place_.plan(way);
  if (!err && way != os::SaveWay::direct) err = place_.folder_writable();
  if (!err && preview_ && way == os::SaveWay::direct) {
    // Whether a FIFO has a reader shows only at the open; it is closed at once.
    int fd = place_.open_direct();
    if (fd < 0) err = errno;
    if (fd >= 0) os::close(fd);
  }
  int code = err == ENOENT ? kCodePathNotFound : map_errno(err, FileOp::create);
  if (err && preview_) refused_code_ = code, refused_err_ = err, refused_name_ = name_;
  if (!err && preview_ && way != os::SaveWay::direct) {
    // A lock that would stop the real run's hand-off.
    const std::string lock = import_lock_name(target_);
    if (const char* why = lock_refusal(lock)) {
      refused_code_ = kCodeAccessDenied, refused_reason_ = why;
      refused_name_ = std::string_view(host_to_cp865(lock));
    }
  }
  if (err && !preview_) FILE_ERROR(code, FileOp::create, err, name_.view(), w);
  if (preview_) return open_stdout(w);
  if (way == os::SaveWay::direct) {
    // Written as it is, as the lines come: never staged, renamed or read.
    fd_ = place_.open_direct();
    if (fd_ < 0) stop_on(FileOp::create, name_, w);
    direct_ = open_ = true;
    return;
  }
  in_place_ = way == os::SaveWay::in_place;
  fd_ = create_registered_temp(place_, stage_, sizeof stage_, slot_);
  if (fd_ < 0) {
    stage_[0] = 0;
    stop_on(FileOp::create, name_, w);
  }
  // Held while the file is open: a later run removes only such files that nobody holds.
  os::lock_exclusive(fd_);
  open_ = true;
}

void ImportFile::put(const char* s, size_t n, Where w) {
  written_ += static_cast<long long>(n);
  while (n > 0) {
    size_t take = kBufSize - end_ < n ? kBufSize - end_ : n;
    std::memcpy(buf_ + end_, s, take);
    end_ += take;
    s += take;
    n -= take;
    if (end_ == kBufSize) flush(w);
  }
}

void ImportFile::flush(Where w) {
  if (end_ == 0) return;
  size_t n = end_;
  end_ = 0;
  if (os::write_all(fd_, buf_, n) < 0) stop_on(FileOp::write, name_, w);
  // A long run's messages go to the disk while the run goes on, so that the sync at the
  // publish has little left to wait for.
  unsent_ += n;
  if (unsent_ >= kWritebackStep) {
    os::start_writeback(fd_);
    unsent_ = 0;
  }
}

namespace {

// Folds a line into pieces of at most kImportWidth, each ended with CR LF, and hands each
// part to put(data, size). A piece that would go on with "/" begins with a blank instead,
// since the board ends or aborts a message at a line that begins "/EX" or "/AB"; the blank
// is all that is added.
template <typename Put>
void fold_line(std::string_view rest, Put put) {
  bool blank = false;
  do {
    if (blank) put(" ", 1);
    size_t n = import_piece(rest, blank ? kImportWidth - 1 : kImportWidth);
    put(rest.data(), n);
    put("\r\n", 2);
    rest.remove_prefix(n);
    blank = !rest.empty() && rest[0] == '/';
  } while (!rest.empty());
}

}  // namespace

void ImportFile::end_line_slow(Where w) {
  if (!open_) RUNTIME_ERROR(kCodeNotOpenForOutput, w);
  fold_line(std::string_view(line_, line_len_), [&](const char* p, size_t n) { put(p, n, w); });
  line_len_ = 0;
}

void ImportFile::Block::line(std::string_view s) {
  size_t need = 0;
  fold_line(s, [&](const char*, size_t n) { need += n; });
  if (need > kCap - len_) return;
  fold_line(s, [&](const char* p, size_t n) {
    std::memcpy(bytes_ + len_, p, n);
    len_ += n;
  });
}

void ImportFile::add_block_slow(std::string_view laid_out, Where w) {
  if (!open_) RUNTIME_ERROR(kCodeNotOpenForOutput, w);
  put(laid_out.data(), laid_out.size(), w);
}

}  // namespace board
