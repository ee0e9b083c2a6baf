#include "import_file.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "backend.hpp"
#include "break.hpp"
#include "console.hpp"
#include "cp865.hpp"
#include "os_file.hpp"
#include "program.hpp"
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

std::string import_lock_name(std::string_view target) {
  size_t slash = target.rfind('/');
  size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = target.rfind('.');
  std::string name(
      target.substr(0, dot != std::string_view::npos && dot >= base ? dot : target.size()));
  return name + ".lck";
}

namespace {

constexpr char kEndOfFile = 0x1A;  // Ctrl-Z: DOS's end of a text file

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
  // What ends the old messages before ours: "/EX" for an unfinished one, a line end for
  // a last line without one.
  std::string_view mend() const {
    if (any_text && !last_is_end) return line_ended ? "/EX\r\n" : "\r\n/EX\r\n";
    return line_ended ? "" : "\r\n";
  }
  bool unfinished() const { return any_text && !last_is_end; }
};

// Reads what is left of `from`, up to a Ctrl-Z, which ends a text file: what follows it is
// no message. Each piece goes to `to` where it is given (-1: only looked at), and is noted
// in `seen` where given. Returns the bytes taken. A failure stops the run; the files then
// go with the rest of the run's new files.
long long copy_file(int from, int to, char* buf, size_t cap, OldEnd* seen, std::string_view name,
                    Where w) {
  long long taken = 0;
  for (;;) {
    ssize_t n = os::read(from, buf, cap);
    if (n < 0) fail(FileOp::read, name, w);
    if (n == 0) return taken;
    size_t len = static_cast<size_t>(n);
    bool end = false;
    if (seen) {
      if (const void* z = std::memchr(buf, kEndOfFile, len)) {
        len = static_cast<size_t>(static_cast<const char*>(z) - buf);
        end = true;
      }
      seen->take(buf, len);
    }
    if (to >= 0 && os::write_all(to, buf, len) < 0) fail(FileOp::write, name, w);
    taken += static_cast<long long>(len);
    if (end) return taken;
  }
}

// The board's locks a publish holds, removed on every way out (a signal included, through
// the temporary files' table).
struct HeldLocks {
  static constexpr int kMax = 2;
  std::string names[kMax];
  int slots[kMax] = {-1, -1};
  int count = 0;

  ~HeldLocks() { release(); }
  bool holds(const std::string& name) const {
    for (int i = 0; i < count; ++i)
      if (names[i] == name) return true;
    return false;
  }
  // Takes the lock the way the board does, waiting while another holds it. One older than
  // a minute was left behind by a run that died: nothing is published.
  void take(const std::string& name, std::string_view shown, Where w) {
    if (holds(name)) return;
    for (;;) {
      if (break_pending()) console().act_on_break();
      if (create_registered(name.c_str(), slots[count]) == 0) break;
      if (errno != EEXIST) fail(FileOp::create, shown, w);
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
    names[count] = name;
    ++count;
  }
  void release() {
    for (int i = 0; i < count; ++i)
      remove_registered(names[i].c_str(), slots[i]);
    count = 0;
  }
};

}  // namespace

ImportFile::~ImportFile() {
  drop();
}

void ImportFile::drop_final() {
  if (final_fd_ >= 0 && !final_is_stage_) os::close(final_fd_);
  if (final_[0]) os::remove(final_);
  unregister_temp_file(final_slot_);
  final_fd_ = final_slot_ = -1;
  final_[0] = 0;
  final_is_stage_ = false;
}

void ImportFile::drop() {
  drop_final();
  if (fd_ >= 0) os::close(fd_);
  if (stage_[0]) os::remove(stage_);
  unregister_temp_file(slot_);
  fd_ = slot_ = -1;
  stage_[0] = 0;
  open_ = to_stdout_ = direct_ = in_place_ = false;
  end_ = line_len_ = 0;
  written_ = 0;
}

void ImportFile::open_stdout(Where w) {
  fd_ = os::create_unlinked_temp();
  if (fd_ < 0) fail(FileOp::create, "standard output", w);
  to_stdout_ = open_ = true;
}

bool ImportFile::would_fail(ProgramEnd& e) const {
  if (!refused_code_) return false;
  e.status = refused_code_;
  e.runtime_error = true;
  e.failure.present = true;
  e.failure.op = FileOp::create;
  e.failure.err = refused_err_;
  e.failure.name = refused_name_;
  return true;
}

void ImportFile::open_name(std::string_view name, Where w) {
  drop();
  ended_old_ = false;
  refused_code_ = refused_err_ = 0;
  name_ = name;
  if (name.empty()) return open_stdout(w);
  std::string host = cp865_to_host(name);
  if (host.size() >= sizeof target_)
    FILE_ERROR(kCodePathNotFound, FileOp::create, ENAMETOOLONG, name, w);
  std::memcpy(target_, host.c_str(), host.size() + 1);
  // A target that may not be written (a directory, a read-only file, a socket) is refused
  // now, before anything is written. A file needs its folder too, for the board's lock.
  os::SaveWay way = os::SaveWay::create;
  int err = os::save_plan(target_, way);
  if (!err && way != os::SaveWay::direct) err = os::folder_writable(target_);
  int code = err == ENOENT ? kCodePathNotFound : map_errno(err, FileOp::create);
  if (err && preview_) refused_code_ = code, refused_err_ = err, refused_name_ = name_;
  if (!err && preview_ && way != os::SaveWay::direct) {
    // A lock left behind would stop the real run's hand-off.
    const std::string lock = import_lock_name(target_);
    long long mtime;
    if (os::modified_time(lock.c_str(), mtime) && os::now_ns() - mtime > kLockStaleNs) {
      refused_code_ = kCodeAccessDenied, refused_err_ = EEXIST;
      refused_name_ = std::string_view(host_to_cp865(lock));
    }
  }
  if (err && !preview_) FILE_ERROR(code, FileOp::create, err, name_.view(), w);
  if (preview_) return open_stdout(w);
  if (way == os::SaveWay::direct) {
    // Written as it is, as the lines come: never staged, renamed or read.
    fd_ = os::open_direct(target_);
    if (fd_ < 0) fail(FileOp::create, name_, w);
    direct_ = open_ = true;
    return;
  }
  in_place_ = way == os::SaveWay::in_place;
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

// Our own messages after what the final file holds: the new file is read again from its
// start through the descriptor it was written with.
void ImportFile::append_stage(ImportFile& from, Where w) {
  if (os::seek(from.fd_, 0) < 0) fail(FileOp::read, from.name_, w);
  copy_file(from.fd_, final_fd_, buf_, kBufSize, nullptr, from.name_, w);
}

// The file that takes the target's name, made whole on disk: the messages that wait there
// (up to a Ctrl-Z, with an unfinished last one ended), then ours. The target's identity is
// kept, so that publish can see whether it changed before the rename.
void ImportFile::build_final(ImportFile& first, ImportFile* second, Where w) {
  first.drop_final();
  first.ended_old_ = false;
  int old = os::open_read(first.target_);
  if (old < 0 && errno != ENOENT) fail(FileOp::open, first.name_, w);
  first.had_old_ = old >= 0;
  if (old >= 0 && os::identity(old, first.old_id_) < 0) {
    os::close(old);
    fail(FileOp::open, first.name_, w);
  }
  if (old < 0 && !second) {
    // Nothing waits: our own new file takes the name.
    first.final_fd_ = first.fd_;
    first.final_is_stage_ = true;
  } else {
    first.final_fd_ = os::create_temp_beside(first.target_, first.final_, sizeof first.final_);
    if (first.final_fd_ < 0) {
      first.final_[0] = 0;
      if (old >= 0) os::close(old);
      fail(FileOp::create, first.name_, w);
    }
    first.final_slot_ = register_temp_file(first.final_);
    if (old >= 0) {
      OldEnd end;
      copy_file(old, first.final_fd_, first.buf_, kBufSize, &end, first.name_, w);
      os::close(old);
      // An unfinished message would swallow ours: it is ended first.
      std::string_view mend = end.mend();
      first.ended_old_ = end.unfinished();
      if (!mend.empty() && os::write_all(first.final_fd_, mend.data(), mend.size()) < 0)
        fail(FileOp::write, first.name_, w);
    }
    first.append_stage(first, w);
    if (second) first.append_stage(*second, w);
  }
  if (os::sync(first.final_fd_) < 0) fail(FileOp::write, first.name_, w);
}

// A file whose owner, group or other names a new one could not keep takes our messages
// in place, after what waits there (cut at a Ctrl-Z, an unfinished last one ended).
void ImportFile::write_in_place(ImportFile& first, ImportFile* second, Where w) {
  int fd = os::open_read_write(first.target_);
  if (fd < 0) fail(FileOp::create, first.name_, w);
  first.final_fd_ = fd;
  OldEnd end;
  long long keep = copy_file(fd, -1, first.buf_, kBufSize, &end, first.name_, w);
  if (os::truncate(fd, keep) < 0 || os::seek(fd, keep) < 0) fail(FileOp::write, first.name_, w);
  std::string_view mend = end.mend();
  first.ended_old_ = end.unfinished();
  if (!mend.empty() && os::write_all(fd, mend.data(), mend.size()) < 0)
    fail(FileOp::write, first.name_, w);
  first.append_stage(first, w);
  if (second) first.append_stage(*second, w);
  if (os::sync(fd) < 0) fail(FileOp::write, first.name_, w);
  first.final_fd_ = -1;
  if (os::close(fd) < 0) fail(FileOp::close, first.name_, w);
}

void ImportFile::prepare(ImportFile& first, ImportFile* second, Where w) {
  first.flush(w);
  if (second) second->flush(w);
  os::FileIdentity id;
  if (first.written_ == 0 && (!second || second->written_ == 0) &&
      os::identity_of(first.target_, id) == 0) {
    // Nothing of ours to add: what waits there stays as it is.
    return;
  }
  if (first.in_place_) return write_in_place(first, second, w);
  build_final(first, second, w);
}

void ImportFile::publish(ImportFile& a, ImportFile& b, Where w) {
  if (!a.open_ || !b.open_) RUNTIME_ERROR(kCodeNotOpenForOutput, w);
  ImportFile* disk[2] = {};
  ImportFile* shown[2] = {};
  int n = 0, m = 0;
  for (ImportFile* f : {&a, &b}) {
    f->flush(w);
    if (f->to_stdout_) {
      shown[m++] = f;
    } else if (f->direct_) {
      int fd = f->fd_;
      f->fd_ = -1;
      if (os::close(fd) < 0) fail(FileOp::close, f->name_, w);
    } else {
      disk[n++] = f;
    }
  }
  bool shared = n == 2 && os::same_target(a.target_, b.target_);
  if (shared) n = 1;
  // The board's lock before anything of the target is looked at; then, where a target is
  // there, a pause, so that a remove the board makes right after its release comes first.
  // A target that is gone already has no such remove to come.
  HeldLocks locks;
  bool any_there = false;
  for (int i = 0; i < n; ++i) {
    const std::string lock = import_lock_name(disk[i]->target_);
    locks.take(lock, host_to_cp865(lock), w);
    os::FileIdentity id;
    if (os::identity_of(disk[i]->target_, id) == 0) any_there = true;
  }
  if (any_there) os::sleep_ms(kLockSettleMs);
  if (break_pending()) console().act_on_break();
  for (int i = 0; i < n; ++i)
    prepare(*disk[i], shared ? &b : nullptr, w);
  // Both files are whole on disk before either takes its name. A target that changed
  // since it was copied (an append by hand) is copied again.
  for (int i = 0; i < n; ++i) {
    ImportFile& f = *disk[i];
    if (f.final_fd_ < 0) continue;
    for (int tries = 0;; ++tries) {
      os::FileIdentity now;
      bool there = os::identity_of(f.target_, now) == 0;
      if (there == f.had_old_ && (!there || now == f.old_id_)) break;
      if (tries == 100) {
        errno = EBUSY;
        fail(FileOp::close, f.name_, w);
      }
      build_final(f, shared ? &b : nullptr, w);
    }
  }
  for (int i = 0; i < n; ++i) {
    ImportFile& f = *disk[i];
    if (f.final_fd_ < 0) continue;
    const char* from = f.final_is_stage_ ? f.stage_ : f.final_;
    if (os::replace(from, f.target_) < 0) fail(FileOp::close, f.name_, w);
    if (f.final_is_stage_) {
      unregister_temp_file(f.slot_);
      f.slot_ = -1;
      f.stage_[0] = 0;
    } else {
      unregister_temp_file(f.final_slot_);
      f.final_slot_ = -1;
      f.final_[0] = 0;
    }
  }
  locks.release();
  // Standard output takes the report, then the notices, each whole.
  for (int i = 0; i < m; ++i) {
    if (os::seek(shown[i]->fd_, 0) < 0) fail(FileOp::read, "standard output", w);
    int fd = shown[i]->fd_;
    shown[i]->fd_ = -1;
    if (int err = console().backend.standard_output_file(fd)) {
      errno = err;
      fail(FileOp::write, "standard output", w);
    }
  }
  a.drop();
  b.drop();
}

}  // namespace kit
