#include "import_file.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "cp865.hpp"
#include "os_file.hpp"
#include "temp_files.hpp"

namespace kit {

size_t import_piece(std::string_view rest, size_t width) {
  if (rest.size() <= width) return rest.size();
  size_t n = width;
  while (n > 1 && rest[n] == '/')
    --n;
  // A run of slashes longer than a piece leaves no better break.
  return rest[n] == '/' ? width : n;
}

namespace {

// The stop for a failed operation on the named target, with errno's reason.
[[noreturn]] void fail(FileOp op, std::string_view name, Where w) {
  int err = errno;
  FILE_ERROR(err == ENOENT ? kCodePathNotFound : map_errno(err, op), op, err, name, w);
}

// What the messages already waiting in a target end with, seen byte by byte.
struct OldEnd {
  bool any_text = false;       // a line holds more than blanks
  bool line_ended = true;      // the last byte is a line end (or there is none)
  bool last_is_end = false;    // the last line with text begins with "/EX"
  bool line_has_text = false;  // the current line holds more than blanks
  char head[3] = {};           // the current line's first characters
  size_t head_len = 0;

  void take(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      char c = p[i];
      if (c == '\r' || c == '\n') {
        line_ended = true;
        line_has_text = false;
        head_len = 0;
        continue;
      }
      line_ended = false;
      if (head_len < 3) head[head_len++] = c;
      if (c != ' ' && !line_has_text) line_has_text = true, any_text = true;
      if (line_has_text) last_is_end = head_len == 3 && std::memcmp(head, "/EX", 3) == 0;
    }
  }
};

// Copies what is left of `from` into `to` through buf, noting how it ends where `seen` is
// given. A failure stops the run; the files then go with the rest of the run's new files.
void copy_file(int from, int to, char* buf, size_t cap, OldEnd* seen, std::string_view name,
               Where w) {
  for (;;) {
    ssize_t n = os::read(from, buf, cap);
    if (n < 0) fail(FileOp::read, name, w);
    if (n == 0) return;
    if (seen) seen->take(buf, static_cast<size_t>(n));
    if (os::write_all(to, buf, static_cast<size_t>(n)) < 0) fail(FileOp::write, name, w);
  }
}

}  // namespace

ImportFile::~ImportFile() {
  drop();
}

void ImportFile::drop() {
  if (fd_ >= 0 && !to_stdout_) os::close(fd_);
  if (final_fd_ >= 0) os::close(final_fd_);
  if (stage_[0]) os::remove(stage_);
  if (final_[0]) os::remove(final_);
  unregister_temp_file(slot_);
  unregister_temp_file(final_slot_);
  fd_ = final_fd_ = slot_ = final_slot_ = -1;
  stage_[0] = final_[0] = 0;
  open_ = to_stdout_ = false;
  end_ = line_len_ = 0;
  written_ = 0;
}

void ImportFile::open_name(std::string_view name, Where w) {
  drop();
  ended_old_ = false;
  if (name.empty()) {
    fd_ = 1;
    to_stdout_ = open_ = true;
    return;
  }
  name_ = name;
  std::string host = cp865_to_host(name);
  if (host.size() >= sizeof target_)
    FILE_ERROR(kCodePathNotFound, FileOp::create, ENAMETOOLONG, name, w);
  std::memcpy(target_, host.c_str(), host.size() + 1);
  // A target that may not be written (a directory, a read-only file) is refused now,
  // before anything is written, as an open in place would be. One that goes while we
  // look was taken by the board.
  if (int err = os::replace_allowed(target_); err && err != ENOENT) {
    errno = err;
    fail(FileOp::create, name_, w);
  }
  fd_ = os::create_temp_beside(target_, stage_, sizeof stage_);
  if (fd_ < 0) {
    stage_[0] = 0;
    fail(FileOp::create, name_, w);
  }
  slot_ = register_temp_file(stage_);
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
  if (os::write_all(fd_, buf_, n) < 0) fail(FileOp::write, name_, w);
}

void ImportFile::end_line_slow(Where w) {
  if (!open_) RUNTIME_ERROR(kCodeNotOpenForOutput, w);
  std::string_view rest(line_, line_len_);
  // A line that goes on with "/" begins with a blank instead, since the board ends or
  // aborts a message at a line that begins "/EX" or "/AB"; the blank is all that is added.
  bool blank = false;
  do {
    if (blank) put(" ", 1, w);
    size_t n = import_piece(rest, blank ? kImportWidth - 1 : kImportWidth);
    put(rest.data(), n, w);
    put("\r\n", 2, w);
    rest.remove_prefix(n);
    blank = !rest.empty() && rest[0] == '/';
  } while (!rest.empty());
  line_len_ = 0;
}

// Our own messages after what the final file holds: the new file is read again from its
// start through the descriptor it was written with.
void ImportFile::append_stage(ImportFile& from, Where w) {
  if (os::seek(from.fd_, 0) < 0) fail(FileOp::read, from.name_, w);
  copy_file(from.fd_, final_fd_, buf_, kBufSize, nullptr, from.name_, w);
}

void ImportFile::prepare(ImportFile& first, ImportFile* second, Where w) {
  first.flush(w);
  if (second) second->flush(w);
  int old = os::open_read(first.target_);
  if (old < 0 && errno != ENOENT) fail(FileOp::open, first.name_, w);
  if (old >= 0 && first.written_ == 0 && (!second || second->written_ == 0)) {
    // Nothing of ours to add: what waits there stays as it is.
    os::close(old);
    return;
  }
  if (old < 0) {
    // Nothing waits: our own new file takes the name.
    first.final_fd_ = first.fd_;
    first.final_slot_ = first.slot_;
    std::memcpy(first.final_, first.stage_, sizeof first.final_);
    first.fd_ = first.slot_ = -1;
    first.stage_[0] = 0;
  } else {
    first.final_fd_ = os::create_temp_beside(first.target_, first.final_, sizeof first.final_);
    if (first.final_fd_ < 0) {
      first.final_[0] = 0;
      os::close(old);
      fail(FileOp::create, first.name_, w);
    }
    first.final_slot_ = register_temp_file(first.final_);
    OldEnd end;
    copy_file(old, first.final_fd_, first.buf_, kBufSize, &end, first.name_, w);
    os::close(old);
    // An unfinished message would swallow ours: it is ended first.
    std::string_view mend;
    if (end.any_text && !end.last_is_end) {
      mend = end.line_ended ? "/EX\r\n" : "\r\n/EX\r\n";
      first.ended_old_ = true;
    } else if (!end.line_ended) {
      mend = "\r\n";
    }
    if (!mend.empty() && os::write_all(first.final_fd_, mend.data(), mend.size()) < 0)
      fail(FileOp::write, first.name_, w);
    first.append_stage(first, w);
  }
  if (second) first.append_stage(*second, w);
  if (os::sync(first.final_fd_) < 0) fail(FileOp::write, first.name_, w);
  int fd = first.final_fd_;
  first.final_fd_ = -1;
  if (os::close(fd) < 0) fail(FileOp::close, first.name_, w);
}

void ImportFile::publish(ImportFile& a, ImportFile& b, Where w) {
  if (!a.open_ || !b.open_) RUNTIME_ERROR(kCodeNotOpenForOutput, w);
  ImportFile* disk[2] = {};
  int n = 0;
  for (ImportFile* f : {&a, &b}) {
    if (f->to_stdout_) {
      f->flush(w);
      f->drop();
    } else {
      disk[n++] = f;
    }
  }
  bool shared = n == 2 && os::same_target(a.target_, b.target_);
  if (shared) {
    prepare(a, &b, w);
    n = 1;
  } else {
    for (int i = 0; i < n; ++i)
      prepare(*disk[i], nullptr, w);
  }
  // Both files are whole on disk before either takes its name.
  for (int i = 0; i < n; ++i) {
    ImportFile& f = *disk[i];
    if (!f.final_[0]) continue;
    if (os::replace(f.final_, f.target_) < 0) fail(FileOp::close, f.name_, w);
    unregister_temp_file(f.final_slot_);
    f.final_slot_ = -1;
    f.final_[0] = 0;
  }
  a.drop();
  b.drop();
}

}  // namespace kit
