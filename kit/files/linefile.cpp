#include "linefile.hpp"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "cp865.hpp"
#include "frame_tick.hpp"
#include "os_file.hpp"
#include "os_owner.hpp"
#include "stop.hpp"
#include "temp_files.hpp"

namespace kit {

namespace {
constexpr char kCR = 13;
constexpr char kLF = 10;
constexpr char kCtrlZ = 26;
}  // namespace

LineFile::~LineFile() {
  if (mode_ == Mode::writing) {
    if (temp_slot_ >= 0 || temp_name_[0]) {
      drop_temp();
    } else if (end_ > 0 && !replacing_) {
      // Best effort: the program is ending anyway. A replace written in place or to a
      // device is left alone: its old lines are not mixed with part of the new ones, and
      // what was never closed is not sent on.
      os::write_all(fd_, buf_, end_);
    }
  }
  if (own_fd_ && fd_ >= 0) os::close(fd_);
}

void LineFile::fail(int code, FileOp op, int err, Where w) const {
  FILE_ERROR(code, op, err, name_.view(), w);
}

void LineFile::drop_temp() {
  if (own_fd_ && fd_ >= 0) os::close(fd_);
  fd_ = -1;
  place_.remove(temp_name_);
  unregister_temp_file(temp_slot_);
  temp_slot_ = -1;
  temp_name_[0] = 0;
}

void LineFile::reset_buffer() {
  std::memset(buf_, 0, kLineEndSlack);
  pos_ = lim_ = end_ = 0;
  ctrl_z_ = false;
  unfinished_ = false;
  buf_start_ = 0;
}

void LineFile::abandon() {
  if (mode_ == Mode::writing && (temp_slot_ >= 0 || temp_name_[0])) {
    drop_temp();
  } else if (own_fd_ && fd_ >= 0) {
    os::close(fd_);
  }
  fd_ = -1;
  own_fd_ = false;
  mode_ = Mode::closed;
  reset_buffer();
}

void LineFile::take_name(std::string_view name, Where w, FileOp op) {
  if (name.size() > static_cast<size_t>(kNameMax)) fail(kCodePathNotFound, op, ENAMETOOLONG, w);
  std::string host = cp865_to_host(name);
  if (host.size() >= sizeof host_name_) fail(kCodePathNotFound, op, ENAMETOOLONG, w);
  std::memcpy(host_name_, host.c_str(), host.size() + 1);
}

void LineFile::open_read_name(std::string_view name, Where w) {
  if (mode_ != Mode::closed) close(w);
  reset_buffer();
  ctrl_z_ends_ = true;
  z_by_reader_ = false;
  name_ = name;
  read_known_ = false;
  if (name.empty()) {
    fd_ = 0;
    own_fd_ = false;
    mode_ = Mode::reading;
    return;
  }
  take_name(name, w, FileOp::open);
  // A folder on the way that is missing is code 3, the file itself code 2.
  int err = place_.find(host_name_);
  if (err)
    fail(err == ENOENT ? kCodePathNotFound : map_errno(err, FileOp::open), FileOp::open, err, w);
  int fd = place_.open_file(O_RDONLY);
  err = errno;
  place_.close();
  if (fd < 0) fail(map_errno(err, FileOp::open), FileOp::open, err, w);
  read_known_ = os::identity(fd, read_id_) == 0;
  fd_ = fd;
  own_fd_ = true;
  mode_ = Mode::reading;
}

void LineFile::open_write_name(std::string_view name, bool replace, Where w) {
  if (mode_ != Mode::closed) close(w);
  reset_buffer();
  // A save of the file this handle read goes to that file only.
  const bool expect = replace && read_known_ && name_.view() == name;
  read_known_ = false;
  name_ = name;
  replacing_ = replace && !name.empty();
  if (name.empty()) {
    fd_ = 1;
    own_fd_ = false;
    mode_ = Mode::writing;
    return;
  }
  take_name(name, w, FileOp::create);
  int fd = -1;
  os::SaveWay way = os::SaveWay::create;
  if (replace) {
    // Refused now (a directory, a read-only file, a link of another account), before
    // anything is written. From here on the file is reached through its folder's handle.
    int err = place_.find(host_name_);
    if (!err && expect) {
      place_.expect(read_id_);
      os::FileIdentity now;
      if (place_.identity_now(now) < 0) err = os::kNameChanged;
    }
    if (!err) err = place_.plan(way);
    if (err)
      fail(err == ENOENT ? kCodePathNotFound : map_errno(err, FileOp::create), FileOp::create, err,
           w);
    if (way == os::SaveWay::create || way == os::SaveWay::rename) fd = open_temp(way, w);
  }
  // A device or a FIFO is written as it is; a file written in place takes its new lines
  // at close. It is opened for reading too, so that its old bytes can be put back.
  cut_at_close_ = replace && fd < 0 && way != os::SaveWay::direct;
  held_.clear();
  written_ = 0;
  synced_at_ = -1;
  if (fd < 0 && cut_at_close_) {
    fd = place_.open_file(O_RDWR);
    if (fd < 0 && errno != ENOENT && errno != EACCES) {
      int err = errno;
      fail(map_errno(err, FileOp::create), FileOp::create, err, w);
    }
  }
  if (fd < 0) {
    // Never waiting: a FIFO with no reader fails (ENXIO), a write it does not take waits in
    // write_all, up to its limit; anything but a device or a FIFO must be a regular file.
    fd = !replace                     ? os::open_write_empty(host_name_)
         : way == os::SaveWay::direct ? place_.open_direct()
                                      : place_.open_file(O_WRONLY | (expect ? 0 : O_CREAT));
    if (fd < 0) {
      int err = errno == ENOENT && expect ? os::kNameChanged : errno;
      fail(err == ENOENT ? kCodePathNotFound : map_errno(err, FileOp::create), FileOp::create, err,
           w);
    }
  }
  // Written as it stands: it must be the file that was read.
  os::FileIdentity id;
  if (expect && !temp_name_[0] && (os::identity(fd, id) < 0 || place_.check_expected(id))) {
    os::close(fd);
    fail(kCodeAccessDenied, FileOp::create, os::kNameChanged, w);
  }
  fd_ = fd;
  own_fd_ = true;
  mode_ = Mode::writing;
}

// The new file of a safe replace, beside the old one and with its owner and group; -1 where
// the file is to be written in place: the folder takes no new file, or this user cannot
// give a new file the old one's owner.
int LineFile::open_temp(os::SaveWay way, Where w) {
  int fd = create_registered_temp(place_, temp_name_, sizeof temp_name_, temp_slot_);
  if (fd < 0) {
    temp_name_[0] = 0;
    int err = errno;
    if (err == EACCES || err == EPERM || err == EROFS) return -1;
    if (err == ENOENT) fail(kCodePathNotFound, FileOp::create, err, w);
    fail(map_errno(err, FileOp::create), FileOp::create, err, w);
  }
  // What the new file is to have, from the old file itself (its owner, group, mode, ACLs
  // and extended attributes); where that cannot be given, the file is written in place.
  int from = way == os::SaveWay::rename ? place_.open_existing() : -1;
  bool taken = (from >= 0 || way == os::SaveWay::create) && place_.take_attributes(fd, from) == 0;
  if (from >= 0) os::close(from);
  if (!taken) {
    fd_ = fd;
    own_fd_ = true;
    drop_temp();
    return -1;
  }
  return fd;
}

// Takes the next buffer of the file when the readable bytes are used up. The Ctrl-Z is
// looked for here, once per buffer (what lies behind it is never readable), unless the
// reader that asks looks for it in what it reads.
bool LineFile::fill(Where w, bool search_ctrl_z) {
  if (pos_ < lim_) return true;
  if (ctrl_z_) return false;
  frame_tick();
  ssize_t n = os::read(fd_, buf_, kBufSize);
  if (n < 0) fail(map_errno(errno, FileOp::read), FileOp::read, errno, w);
  buf_start_ += static_cast<long long>(end_);
  pos_ = 0;
  end_ = static_cast<size_t>(n);
  std::memset(buf_ + end_, 0, kLineEndSlack);
  lim_ = end_;
  ctrl_z_ = false;
  if (ctrl_z_ends_ && (search_ctrl_z || !z_by_reader_)) find_ctrl_z(0, end_);
  return lim_ > 0;
}

void LineFile::find_ctrl_z(size_t from, size_t to) {
  const void* z = from < to ? std::memchr(buf_ + from, kCtrlZ, to - from) : nullptr;
  if (z) end_text_at(static_cast<const char*>(z));
}

size_t LineFile::read_slow(char* out, size_t cap, Where w) {
  if (mode_ != Mode::reading) fail(kCodeNotOpenForInput, FileOp::read, 0, w);
  size_t got = 0;
  unfinished_ = false;
  for (;;) {
    if (!fill(w, false)) {
      unfinished_ = true;
      return got;
    }
    const char* p = buf_ + pos_;
    const char* e = buf_ + lim_;
    const char* t = find_line_end(p, e);
    // A buffer the reader of its lines is to search: this line's part of it, here.
    if (z_by_reader_ && !ctrl_z_) {
      find_ctrl_z(pos_, static_cast<size_t>(t - buf_));
      e = buf_ + lim_;
      if (t > e) t = e;
    }
    size_t n = static_cast<size_t>(t - p);
    size_t take = n < cap - got ? n : cap - got;
    if (take) std::memcpy(out + got, p, take);
    got += take;
    pos_ += n;
    if (t == e) continue;  // the line goes on in the next buffer, or ends at a Ctrl-Z
    ++pos_;
    // An LF right after a CR belongs to the same line end, even across a buffer edge.
    if (*t == kCR) {
      if (!fill(w, false)) {
        unfinished_ = true;
      } else if (buf_[pos_] == kLF) {
        ++pos_;
      }
    }
    return got;
  }
}

bool LineFile::eof_slow(Where w) {
  if (mode_ != Mode::reading) fail(kCodeNotOpenForInput, FileOp::read, 0, w);
  return !fill(w);
}

bool LineFile::seek(long long offset) {
  if (mode_ != Mode::reading || os::seek(fd_, offset) < 0) return false;
  reset_buffer();
  buf_start_ = offset;
  return true;
}

bool LineFile::identity(os::FileIdentity& out) const {
  return mode_ != Mode::closed && fd_ >= 0 && os::identity(fd_, out) == 0;
}

void LineFile::refuse_above(long long bytes, const char* reason, Where w) {
  os::FileIdentity id;
  if (identity(id) && id.size > bytes)
    file_refused(kCodeAccessDenied, FileOp::open, reason, name_.view(), w);
}

const char* LineFile::untrusted_by_root() const {
  return mode_ != Mode::closed && own_fd_ ? os::untrusted_by_root(fd_) : nullptr;
}

void LineFile::flush(Where w) {
  if (end_ == 0) return;
  size_t n = end_;
  end_ = 0;
  if (cut_at_close_) {
    held_.append(buf_, n);
    return;
  }
  if (os::write_all(fd_, buf_, n) < 0)
    fail(map_errno(errno, FileOp::write), FileOp::write, errno, w);
  written_ += static_cast<long long>(n);
}

void LineFile::write(std::string_view s, Where w) {
  if (mode_ != Mode::writing) fail(kCodeNotOpenForOutput, FileOp::write, 0, w);
  while (!s.empty()) {
    size_t room = kBufSize - end_;
    size_t n = s.size() < room ? s.size() : room;
    std::memcpy(buf_ + end_, s.data(), n);
    end_ += n;
    s.remove_prefix(n);
    if (end_ == kBufSize) flush(w);
  }
}

void LineFile::sync(Where w) {
  if (mode_ != Mode::writing) fail(kCodeNotOpenForOutput, FileOp::write, 0, w);
  flush(w);
  if (os::sync(fd_) < 0) fail(map_errno(errno, FileOp::write), FileOp::write, errno, w);
  synced_at_ = written_;
}

namespace {

// Puts the old bytes back over what a failed write in place changed, and the old length.
// Best effort: the run stops with the first failure's reason either way.
void put_back(int fd, const std::string& old, long long old_size) {
  if (!old.empty()) os::write_at(fd, old.data(), old.size(), 0);
  os::truncate(fd, old_size);
}

}  // namespace

// The new lines over the old ones. Their length is reserved first, so a full disk shows
// before an old byte is changed; then the old bytes they cover are kept aside (what lies
// behind them stays untouched until the last cut), and put back if a write fails.
void LineFile::save_in_place(Where w) {
  cut_at_close_ = false;
  std::string lines;
  lines.swap(held_);
  os::FileIdentity id;
  if (os::identity(fd_, id) < 0) fail(map_errno(errno, FileOp::write), FileOp::write, errno, w);
  const long long old_size = id.size, new_size = static_cast<long long>(lines.size());
  if (new_size > 0 && os::reserve(fd_, new_size) < 0) {
    int err = errno;
    os::truncate(fd_, old_size);
    fail(map_errno(err, FileOp::write), FileOp::write, err, w);
  }
  std::string old(static_cast<size_t>(old_size < new_size ? old_size : new_size), '\0');
  if (os::read_at(fd_, old.data(), old.size(), 0) < 0) {
    // A file this user may write but not read: nothing can be put back.
    old.clear();
  }
  if (os::seek(fd_, 0) < 0 || os::write_all(fd_, lines.data(), lines.size()) < 0 ||
      os::truncate(fd_, new_size) < 0) {
    int err = errno;
    put_back(fd_, old, old_size);
    fail(map_errno(err, FileOp::write), FileOp::write, err, w);
  }
  written_ = new_size;
}

void LineFile::close(Where w) {
  if (mode_ == Mode::closed) fail(kCodeNotOpen, FileOp::close, 0, w);
  if (mode_ == Mode::writing) {
    flush(w);
    if (temp_name_[0]) {
      // A new file that a sync made durable, with nothing written since, is so still.
      if (synced_at_ != written_ && os::sync(fd_) < 0)
        fail(map_errno(errno, FileOp::write), FileOp::write, errno, w);
      int fd = fd_;
      fd_ = -1;
      int replaced = place_.replace(temp_name_, fd);
      int err = replaced < 0 ? errno : place_.folder_sync_error();
      if (replaced < 0) os::close(fd);
      if (replaced < 0) fail(map_errno(err, FileOp::close), FileOp::close, err, w);
      unregister_temp_file(temp_slot_);
      temp_slot_ = -1;
      temp_name_[0] = 0;
      own_fd_ = false;
      mode_ = Mode::closed;
      place_.close();
      // The next save of the name goes to the file this one made.
      read_known_ = os::identity(fd, read_id_) == 0;
      if (os::close(fd) < 0) fail(map_errno(errno, FileOp::close), FileOp::close, errno, w);
      // The new name stands, but not durably: what relies on it must not go on.
      if (err) fail(map_errno(err, FileOp::close), FileOp::close, err, w);
      return;
    }
  }
  if (mode_ == Mode::writing && cut_at_close_) {
    // The file read is written in place only while its name still stands for it.
    os::FileIdentity now;
    if (place_.expecting() && (place_.identity_now(now) < 0 || place_.check_expected(now)))
      fail(kCodeAccessDenied, FileOp::close, os::kNameChanged, w);
    save_in_place(w);
    if (os::sync(fd_) < 0) fail(map_errno(errno, FileOp::write), FileOp::write, errno, w);
  }
  // The next save of the name goes to the file this one wrote.
  if (mode_ == Mode::writing) read_known_ = replacing_ && os::identity(fd_, read_id_) == 0;
  mode_ = Mode::closed;
  reset_buffer();
  place_.close();
  if (own_fd_) {
    int fd = fd_;
    fd_ = -1;
    own_fd_ = false;
    if (os::close(fd) < 0) fail(map_errno(errno, FileOp::close), FileOp::close, errno, w);
  }
  fd_ = -1;
}

}  // namespace kit
