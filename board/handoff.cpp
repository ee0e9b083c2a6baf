// The hand-off: a run's messages take the target's name under the board's lock, after the
// messages that still wait there.
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "backend.hpp"
#include "board_watch.hpp"
#include "break.hpp"
#include "console.hpp"
#include "cp865.hpp"
#include "import_file.hpp"
#include "import_lock.hpp"
#include "os_file.hpp"
#include "program.hpp"
#include "stop_on.hpp"
#include "temp_files.hpp"

namespace board {

using namespace kit;

namespace {

constexpr char kEndOfFile = 0x1A;  // Ctrl-Z: DOS's end of a text file

// What the messages already waiting in a target end with, seen byte by byte.
struct OldEnd {
  bool any_text = false;       // a line holds more than blanks
  bool line_ended = true;      // the last byte is a line end (or there is none)
  bool last_is_end = false;    // the last line with text begins with "/EX"
  bool line_has_text = false;  // the current line holds more than blanks
  char head[3] = {};           // the current line's first characters
  size_t head_len = 0;
  bool cut = false;  // a Ctrl-Z ended the file: what follows it is no message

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
    if (n < 0) stop_on(FileOp::read, name, w);
    if (n == 0) return taken;
    size_t len = static_cast<size_t>(n);
    bool end = false;
    if (seen) {
      if (const void* z = std::memchr(buf, kEndOfFile, len)) {
        len = static_cast<size_t>(static_cast<const char*>(z) - buf);
        end = true;
        seen->cut = true;
      }
      seen->take(buf, len);
    }
    if (to >= 0 && os::write_all(to, buf, len) < 0) stop_on(FileOp::write, name, w);
    taken += static_cast<long long>(len);
    if (end) return taken;
  }
}

}  // namespace

// Our own messages after what the final file holds: the new file is read again from its
// start through the descriptor it was written with.
void ImportFile::append_stage(ImportFile& from, Where w) {
  if (os::seek(from.fd_, 0) < 0) stop_on(FileOp::read, from.name_, w);
  copy_file(from.fd_, final_fd_, buf_, kBufSize, nullptr, from.name_, w);
}

// The file that takes the target's name, made whole on disk: the messages that wait there
// (up to a Ctrl-Z, with an unfinished last one ended), then ours. The target's identity is
// kept, so that publish can see whether it changed before the rename.
void ImportFile::build_final(ImportFile& first, ImportFile* second, Where w) {
  first.drop_final();
  first.ended_old_ = false;
  // Unseen where it may be: the board's reads are what tells another run that the board
  // is at work.
  int old = first.place_.open_file(O_RDONLY | O_NOATIME);
  if (old < 0 && errno == EPERM) old = first.place_.open_file(O_RDONLY);
  if (old < 0 && errno != ENOENT) stop_on(FileOp::open, first.name_, w);
  first.had_old_ = old >= 0;
  if (old >= 0 && os::identity(old, first.old_id_) < 0) {
    os::close(old);
    stop_on(FileOp::open, first.name_, w);
  }
  if (old < 0 && !second) {
    // Nothing waits: our own new file takes the name.
    first.final_fd_ = first.fd_;
    first.final_is_stage_ = true;
    if (first.place_.take_attributes(first.final_fd_, -1) < 0)
      stop_on(FileOp::create, first.name_, w);
  } else {
    first.final_fd_ = first.place_.create_temp(first.final_, sizeof first.final_);
    if (first.final_fd_ < 0) {
      first.final_[0] = 0;
      if (old >= 0) os::close(old);
      stop_on(FileOp::create, first.name_, w);
    }
    first.final_slot_ = register_temp_file_at(first.place_.folder(), first.final_);
    os::lock_exclusive(first.final_fd_);  // held while open, as the stage is
    // The owner, group, mode, ACLs and extended attributes of the file it replaces, taken
    // from that very file. Where they cannot be given, the messages go in place instead.
    if (first.place_.take_attributes(first.final_fd_, old) < 0) {
      if (old >= 0) os::close(old);
      first.drop_final();
      first.in_place_ = true;
      return write_in_place(first, second, w);
    }
    if (old >= 0) {
      OldEnd end;
      copy_file(old, first.final_fd_, first.buf_, kBufSize, &end, first.name_, w);
      // Kept open: what another program adds to it until the rename is added after ours.
      if (end.cut) {
        os::close(old);
      } else {
        first.old_fd_ = old;
      }
      // An unfinished message would swallow ours: it is ended first.
      std::string_view mend = end.mend();
      first.ended_old_ = end.unfinished();
      if (!mend.empty() && os::write_all(first.final_fd_, mend.data(), mend.size()) < 0)
        stop_on(FileOp::write, first.name_, w);
    }
    first.append_stage(first, w);
    if (second) first.append_stage(*second, w);
  }
  if (os::sync(first.final_fd_) < 0) stop_on(FileOp::write, first.name_, w);
}

// A file whose owner, group or other names a new one could not keep takes our messages
// in place, after what waits there (cut at a Ctrl-Z, an unfinished last one ended). A
// failure on the way cuts it back to what it held, so no part of our messages is left in
// it; what lay behind a Ctrl-Z is kept aside and put back too.
void ImportFile::write_in_place(ImportFile& first, ImportFile* second, Where w) {
  int fd = first.place_.open_file(O_RDWR);
  if (fd < 0) stop_on(FileOp::create, first.name_, w);
  first.final_fd_ = fd;
  os::FileIdentity old;
  if (os::identity(fd, old) < 0) stop_on(FileOp::read, first.name_, w);
  OldEnd end;
  long long keep = copy_file(fd, -1, first.buf_, kBufSize, &end, first.name_, w);
  std::string behind(static_cast<size_t>(old.size > keep ? old.size - keep : 0), '\0');
  if (os::read_at(fd, behind.data(), behind.size(), keep) < 0)
    stop_on(FileOp::read, first.name_, w);
  try {
    if (os::truncate(fd, keep) < 0 || os::seek(fd, keep) < 0)
      stop_on(FileOp::write, first.name_, w);
    std::string_view mend = end.mend();
    first.ended_old_ = end.unfinished();
    if (!mend.empty() && os::write_all(fd, mend.data(), mend.size()) < 0)
      stop_on(FileOp::write, first.name_, w);
    first.append_stage(first, w);
    if (second) first.append_stage(*second, w);
    if (os::sync(fd) < 0) stop_on(FileOp::write, first.name_, w);
  } catch (const ProgramEnd&) {
    os::truncate(fd, keep);
    if (!behind.empty()) os::write_at(fd, behind.data(), behind.size(), keep);
    os::sync(fd);
    first.ended_old_ = false;
    throw;
  }
  first.final_fd_ = -1;
  if (os::close(fd) < 0) stop_on(FileOp::close, first.name_, w);
}

void ImportFile::prepare(ImportFile& first, ImportFile* second, Where w) {
  first.flush(w);
  if (second) second->flush(w);
  os::FileIdentity id;
  if (first.written_ == 0 && (!second || second->written_ == 0) &&
      first.place_.identity_now(id) == 0) {
    // Nothing of ours to add: what waits there stays as it is.
    return;
  }
  if (first.in_place_) return write_in_place(first, second, w);
  build_final(first, second, w);
}

void ImportFile::take_late_append(Where w) {
  if (old_fd_ < 0) return;
  // The old file's read position is where the copy ended; the new file's is after ours.
  long long added = copy_file(old_fd_, final_fd_, buf_, kBufSize, nullptr, name_, w);
  os::close(old_fd_);
  old_fd_ = -1;
  if (added > 0 && os::sync(final_fd_) < 0) stop_on(FileOp::write, name_, w);
}

namespace {

// A name in the target's folder, as a path written the way the target is.
std::string name_beside(const char* target, const char* name) {
  const char* slash = std::strrchr(target, '/');
  std::string path(target, slash ? static_cast<size_t>(slash - target + 1) : 0);
  return path + name;
}

// On a stop after the record's pending: before the first rename the record goes (or, where
// it cannot, the files stay for the next run); after it, the files still to take their
// names stay for the next run, which finishes the publish.
struct PublishGuard {
  CommitRecord* record = nullptr;
  ImportFile* files[2] = {};
  bool (*keep)(ImportFile&) = nullptr;
  enum { idle, pending, committed } state = idle;
  ~PublishGuard() {
    if (state == idle) return;
    if (state == pending && record->dropped()) return;
    for (ImportFile* f : files)
      if (f) keep(*f);
  }
};

}  // namespace

void ImportFile::publish(ImportFile& a, ImportFile& b, Where w, CommitRecord* record) {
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
      if (os::close(fd) < 0) stop_on(FileOp::close, f->name_, w);
    } else {
      disk[n++] = f;
    }
  }
  // Standard output takes the report, then the notices, each whole, before any file takes
  // its name: what it took cannot be taken back, so it comes first.
  for (int i = 0; i < m; ++i) {
    if (os::seek(shown[i]->fd_, 0) < 0) stop_on(FileOp::read, "standard output", w);
    int fd = shown[i]->fd_;
    shown[i]->fd_ = -1;
    if (int err = console().backend.standard_output_file(fd)) {
      errno = err;
      stop_on(FileOp::write, "standard output", w);
    }
  }
  bool shared = n == 2 && a.place_.same(b.place_);
  if (shared) n = 1;
  // The board's lock before anything of the target is looked at; then, where a target is
  // there, a pause, so that a remove the board makes right after its release comes first.
  // A target that is gone already has no such remove to come. Before the lock, a target
  // the board is working through is waited for; one the board began to read while the
  // lock was waited for is waited for again.
  BoardLocks locks;
  std::string lock_names[2];
  const long long deadline = os::now_ns() + board_wait_limit_ns();
  for (;;) {
    bool was_read[2] = {};
    for (int i = 0; i < n; ++i) {
      const BoardSeen seen{disk[i]->run_start_ns_, disk[i]->board_trace_ns_, os::now_ns()};
      wait_for_board(disk[i]->target_, disk[i]->name_.view(), seen, deadline, w);
      was_read[i] = read_since_changed(disk[i]->target_);
    }
    bool any_there = false;
    for (int i = 0; i < n; ++i) {
      lock_names[i] = import_lock_name(disk[i]->target_);
      locks.take(lock_names[i], host_to_cp865(lock_names[i]), w);
      if (record) record->locked(lock_names[i].c_str(), w);
      os::FileIdentity id;
      if (disk[i]->place_.identity_now(id) == 0) any_there = true;
    }
    if (any_there) os::sleep_ms(kLockSettleMs);
    bool begun = false;
    for (int i = 0; i < n; ++i)
      begun = begun || (!was_read[i] && read_since_changed(disk[i]->target_));
    if (!begun) break;
    locks.release();
  }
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
      // The name as it is now, not followed: a name that became a link is a change.
      bool there = f.place_.identity_now(now) == 0;
      if (there == f.had_old_ && (!there || now == f.old_id_)) break;
      if (tries == 100) {
        errno = EBUSY;
        stop_on(FileOp::close, f.name_, w);
      }
      build_final(f, shared ? &b : nullptr, w);
      if (f.final_fd_ < 0) break;  // written in place instead: nothing left to rename
    }
  }
  PublishGuard guard;
  guard.keep = [](ImportFile& f) {
    f.keep_files();
    return true;
  };
  if (record) {
    Staged staged[2];
    std::string renamed[2], stage[2];  // the new files' names beside their targets
    int k = 0;
    for (int i = 0; i < n; ++i) {
      ImportFile& f = *disk[i];
      if (f.final_fd_ < 0) continue;
      renamed[k] = name_beside(f.target_, f.final_is_stage_ ? f.stage_ : f.final_);
      stage[k] = name_beside(f.target_, f.stage_);
      // Who the new files are, so that the next run renames and removes only them.
      os::FileIdentity renamed_id, stage_id;
      if (os::identity(f.final_fd_, renamed_id) < 0) renamed_id = {};
      if (f.final_is_stage_)
        stage_id = renamed_id;
      else if (f.fd_ < 0 || os::identity(f.fd_, stage_id) < 0)
        stage_id = {};
      staged[k] = {
          f.name_.view(), f.target_, renamed[k].c_str(), stage[k].c_str(), lock_names[i].c_str(),
          f.had_old_,     f.old_id_, renamed_id,         stage_id};
      ++k;
    }
    if (k > 0) {
      // From here on a signal leaves the files: the record says what becomes of them once
      // it is pending, and a record that never got so far has them removed by the next
      // run. (A stop removes them still, as their names are kept.)
      record->hold();
      for (ImportFile* f : {&a, &b}) {
        unregister_temp_file(f->final_slot_);
        unregister_temp_file(f->slot_);
        f->final_slot_ = f->slot_ = -1;
      }
      record->pending(staged, k, w);
      guard.record = record;
      guard.files[0] = &a;
      guard.files[1] = &b;
      guard.state = PublishGuard::pending;
    }
  }
  for (int i = 0; i < n; ++i) {
    ImportFile& f = *disk[i];
    if (f.final_fd_ < 0) continue;
    const char* from = f.final_is_stage_ ? f.stage_ : f.final_;
    if (f.place_.replace(from, f.final_fd_) < 0) stop_on(FileOp::close, f.name_, w);
    if (guard.state == PublishGuard::pending) guard.state = PublishGuard::committed;
    if (f.final_is_stage_) {
      unregister_temp_file(f.slot_);
      f.slot_ = -1;
      f.stage_[0] = 0;
    } else {
      unregister_temp_file(f.final_slot_);
      f.final_slot_ = -1;
      f.final_[0] = 0;
    }
    f.take_late_append(w);
  }
  guard.state = PublishGuard::idle;
  locks.release();
  a.drop();
  b.drop();
}

}  // namespace board
