/*
 * Reads and writes text whose lines end in CR through one 64 KB buffer that both directions share.
 * When reading, pos_ and end_ bound the bytes not yet taken and fill loads the next block; when
 * writing, end_ alone counts the waiting bytes and flush sends them. A replace writes to a
 * temporary file that close syncs, closes and renames over the old one, or, where the directory
 * refuses one, writes over the old file. Opening an object that is still open closes it first.
 */
#include "linefile.hpp"

#include <cerrno>
#include <cstring>

#include "cp865.hpp"
#include "frame_tick.hpp"
#include "os_file.hpp"
#include "stop.hpp"
#include "temp_files.hpp"

namespace kit {

namespace {
constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr char kCtrlZ = 26;

// The first CR or Ctrl-Z in [p, end), or end.
const char* find_stop(const char* p, const char* end) {
  const char* cr = static_cast<const char*>(std::memchr(p, kCR, end - p));
  const char* lim = cr ? cr : end;
  const char* z = static_cast<const char*>(std::memchr(p, kCtrlZ, lim - p));
  return z ? z : lim;
}
}  // namespace

LineFile::~LineFile() {
  if (mode_ == Mode::writing) {
    if (temp_slot_ >= 0 || temp_name_[0]) {
      drop_temp();
    } else if (end_ > 0 && !cut_at_close_) {
      // Best effort: the program is ending anyway. A file written in place is left alone,
      // so that its old lines are not mixed with part of the new ones.
      os::write_all(fd_, buf_, end_);
    }
  }
  if (own_fd_ && fd_ >= 0) os::close(fd_);
}

void LineFile::drop_temp() {
  if (own_fd_ && fd_ >= 0) os::close(fd_);
  fd_ = -1;
  os::remove(temp_name_);
  unregister_temp_file(temp_slot_);
  temp_slot_ = -1;
  temp_name_[0] = 0;
}

void LineFile::open_read_name(std::string_view name, Where w) {
  if (mode_ != Mode::closed) close(w);
  pos_ = end_ = 0;
  if (name.empty()) {
    fd_ = 0;
    own_fd_ = false;
    mode_ = Mode::reading;
    return;
  }
  std::string host = cp865_to_host(name);
  if (host.size() >= sizeof host_name_) RUNTIME_ERROR(kCodePathNotFound, w);
  std::memcpy(host_name_, host.c_str(), host.size() + 1);
  int fd = os::open_read(host_name_);
  if (fd < 0) {
    // A missing file and a missing directory both give ENOENT, so the directory is checked to tell
    // them apart; errno is kept first because that check may change it.
    int err = errno;
    if (err == ENOENT && !os::directory_of_exists(host_name_)) RUNTIME_ERROR(kCodePathNotFound, w);
    RUNTIME_ERROR(map_errno(err, FileOp::open), w);
  }
  if (os::is_directory(fd)) {
    os::close(fd);
    RUNTIME_ERROR(kCodeAccessDenied, w);
  }
  fd_ = fd;
  own_fd_ = true;
  mode_ = Mode::reading;
}

void LineFile::open_write_name(std::string_view name, bool replace, Where w) {
  if (mode_ != Mode::closed) close(w);
  pos_ = end_ = 0;
  if (name.empty()) {
    fd_ = 1;
    own_fd_ = false;
    mode_ = Mode::writing;
    return;
  }
  std::string host = cp865_to_host(name);
  if (host.size() >= sizeof host_name_) RUNTIME_ERROR(kCodePathNotFound, w);
  std::memcpy(host_name_, host.c_str(), host.size() + 1);
  int fd = -1;
  if (replace) {
    // A file that may not be written in place may not be replaced either.
    if (int err = os::replace_allowed(host_name_)) RUNTIME_ERROR(map_errno(err, FileOp::open), w);
    fd = os::create_temp_beside(host_name_, temp_name_, sizeof temp_name_);
    if (fd >= 0) {
      temp_slot_ = register_temp_file(temp_name_);
    } else {
      temp_name_[0] = 0;
      int err = errno;
      // An unwritable directory: write in place, as a plain rewrite does.
      if (err != EACCES && err != EPERM && err != EROFS) {
        if (err == ENOENT) RUNTIME_ERROR(kCodePathNotFound, w);
        RUNTIME_ERROR(map_errno(err, FileOp::open), w);
      }
    }
  }
  // Set only when a replace got no temporary file: the old file is then opened without being
  // emptied, and close cuts off what is left of it.
  cut_at_close_ = replace && fd < 0;
  written_ = 0;
  if (fd < 0) {
    fd = cut_at_close_ ? os::open_write_keep(host_name_) : os::open_write_empty(host_name_);
    if (fd < 0) {
      int err = errno;
      RUNTIME_ERROR(err == ENOENT ? kCodePathNotFound : map_errno(err, FileOp::open), w);
    }
  }
  fd_ = fd;
  own_fd_ = true;
  mode_ = Mode::writing;
}

bool LineFile::fill(Where w) {
  if (pos_ < end_) return true;
  frame_tick();
  ssize_t n = os::read(fd_, buf_, kBufSize);
  if (n < 0) RUNTIME_ERROR(map_errno(errno, FileOp::read), w);
  pos_ = 0;
  end_ = static_cast<size_t>(n);
  return n > 0;
}

size_t LineFile::read_line_into(char* out, size_t cap, Where w) {
  if (mode_ != Mode::reading) RUNTIME_ERROR(kCodeNotOpenForInput, w);
  // Most lines lie whole in the buffer, short enough and with the byte after their CR
  // there too: one look for the CR, one for a Ctrl-Z before it, one copy.
  if (end_ - pos_ > 1) {
    const char* p = buf_ + pos_;
    // The last buffered byte is left out of the search so that the byte after a CR can be tested
    // for LF. With cap 79 and 200 bytes waiting, look is 80: a CR at index 79 ends a line of 79
    // characters, which just fits.
    size_t look = end_ - pos_ - 1;
    if (look > cap + 1) look = cap + 1;
    const char* cr = static_cast<const char*>(std::memchr(p, kCR, look));
    if (cr && !std::memchr(p, kCtrlZ, cr - p)) {
      size_t n = static_cast<size_t>(cr - p);
      if (n) std::memcpy(out, p, n);
      pos_ += n + 1;
      if (buf_[pos_] == kLF) ++pos_;
      return n;
    }
  }
  size_t got = 0;
  // The characters up to CR or Ctrl-Z, as many as fit.
  for (;;) {
    if (!fill(w)) return got;
    const char* p = buf_ + pos_;
    const char* stop = find_stop(p, buf_ + end_);
    size_t take = static_cast<size_t>(stop - p);
    if (take > cap - got) take = cap - got;
    if (take) std::memcpy(out + got, p, take);
    got += take;
    pos_ += take;
    if (pos_ < end_ && (buf_[pos_] == kCR || buf_[pos_] == kCtrlZ)) break;
    // With out full, the next loop drops the rest: for cap 3 and "abcde" it keeps "abc" and passes
    // over "de". With cap 0, as skip_line asks, nothing is copied.
    if (got == cap && pos_ < end_) break;
  }
  // The rest of the line and its CR (with an LF right after it); never past a Ctrl-Z.
  for (;;) {
    if (!fill(w)) return got;
    const char* p = buf_ + pos_;
    const char* stop = find_stop(p, buf_ + end_);
    if (stop == buf_ + end_) {
      pos_ = end_;
      continue;
    }
    pos_ = static_cast<size_t>(stop - buf_);
    // The Ctrl-Z stays unread, so eof keeps giving true and later reads return 0 characters.
    if (*stop == kCtrlZ) return got;
    ++pos_;
    // The CR may be the last byte of the block, so fill may have to load the next one to look for
    // the LF; the line's text is already in out.
    if (fill(w) && buf_[pos_] == kLF) ++pos_;
    return got;
  }
}

bool LineFile::eof(Where w) {
  if (mode_ != Mode::reading) RUNTIME_ERROR(kCodeNotOpenForInput, w);
  if (!fill(w)) return true;
  return buf_[pos_] == kCtrlZ;
}

void LineFile::flush(Where w) {
  if (end_ == 0) return;
  size_t n = end_;
  // Emptied before the write, so that after a failure the destructor does not send the same bytes
  // again.
  end_ = 0;
  if (os::write_all(fd_, buf_, n) < 0) RUNTIME_ERROR(map_errno(errno, FileOp::write), w);
  written_ += static_cast<long long>(n);
}

void LineFile::write(std::string_view s, Where w) {
  if (mode_ != Mode::writing) RUNTIME_ERROR(kCodeNotOpenForOutput, w);
  while (!s.empty()) {
    size_t room = kBufSize - end_;
    size_t n = s.size() < room ? s.size() : room;
    std::memcpy(buf_ + end_, s.data(), n);
    end_ += n;
    s.remove_prefix(n);
    // A full buffer is sent at once, so room is never 0 and each pass moves at least one byte.
    if (end_ == kBufSize) flush(w);
  }
}

void LineFile::sync(Where w) {
  if (mode_ != Mode::writing) RUNTIME_ERROR(kCodeNotOpenForOutput, w);
  flush(w);
  if (os::sync(fd_) < 0) RUNTIME_ERROR(map_errno(errno, FileOp::write), w);
}

void LineFile::close(Where w) {
  if (mode_ == Mode::closed) RUNTIME_ERROR(kCodeNotOpen, w);
  if (mode_ == Mode::writing) {
    flush(w);
    if (temp_name_[0]) {
      if (os::sync(fd_) < 0) RUNTIME_ERROR(map_errno(errno, FileOp::write), w);
      int fd = fd_;
      // Cleared first so that drop_temp does not close the descriptor again if this close fails.
      // mode_ and temp_name_ stay set until the rename succeeds, so a destructor run before that
      // still removes the temporary file.
      fd_ = -1;
      if (os::close(fd) < 0) RUNTIME_ERROR(map_errno(errno, FileOp::close), w);
      if (os::replace(temp_name_, host_name_) < 0)
        RUNTIME_ERROR(map_errno(errno, FileOp::close), w);
      unregister_temp_file(temp_slot_);
      temp_slot_ = -1;
      temp_name_[0] = 0;
      own_fd_ = false;
      mode_ = Mode::closed;
      return;
    }
  }
  if (mode_ == Mode::writing && cut_at_close_) {
    cut_at_close_ = false;
    // flush has already run, so written_ is the whole new length: 300 new bytes over an old file
    // of 500 cut it to 300.
    if (os::truncate(fd_, written_) < 0) RUNTIME_ERROR(map_errno(errno, FileOp::write), w);
  }
  mode_ = Mode::closed;
  pos_ = end_ = 0;
  if (own_fd_) {
    int fd = fd_;
    fd_ = -1;
    own_fd_ = false;
    if (os::close(fd) < 0) RUNTIME_ERROR(map_errno(errno, FileOp::close), w);
  }
  fd_ = -1;
}

}  // namespace kit
