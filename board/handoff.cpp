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

// The target as it is now, open for reading, with its identity noted; -1 where there is
// none. Unseen where it may be: the board's reads tell another run the board is at work.
int ImportFile::open_old(Where w) {
  int old = place_.open_file(O_RDONLY | O_NOATIME);
  if (old < 0 && errno == EPERM) old = place_.open_file(O_RDONLY);
  if (old < 0 && errno != ENOENT) stop_on(FileOp::open, name_, w);
  had_old_ = old >= 0;
  if (old >= 0 && os::identity(old, old_id_) < 0) {
    os::close(old);
    stop_on(FileOp::open, name_, w);
  }
  return old;
}

// The final file's first part: the messages that wait in the target (up to a Ctrl-Z, with
// an unfinished last one ended). In place only what follows them is written, after the
// target's size up to its Ctrl-Z; the copy tells a settle the file it was made from.
void ImportFile::make_final(int old, Where w) {
  OldEnd end;
  long long kept = copy_file(old, final_fd_, buf_, kBufSize, &end, name_, w);
  cut_ = kept;
  own_ = kept + static_cast<long long>(end.mend().size());
  // Kept open: what another program adds to it until the rename is added after ours.
  if (end.cut || in_place_) {
    os::close(old);
  } else {
    old_fd_ = old;
  }
  // An unfinished message would swallow ours: it is ended first.
  std::string_view mend = end.mend();
  ended_old_ = end.unfinished();
  if (!mend.empty() && os::write_all(final_fd_, mend.data(), mend.size()) < 0)
    stop_on(FileOp::write, name_, w);
}

// The file that takes the target's name, made whole on disk: the messages that wait there,
// then ours. In place (a target whose owner, group or other names a new file could not
// keep), the bytes that are to go after the target's own. The target's identity is kept,
// so that publish can see whether it changed before the commit.
void ImportFile::build_final(ImportFile& first, ImportFile* second, Where w) {
  first.drop_final();
  first.ended_old_ = false;
  first.cut_ = first.own_ = 0;
  int old = first.open_old(w);
  if (old < 0) first.in_place_ = false;  // nothing to write into: a new file takes the name
  if (old < 0 && !second) {
    // Nothing waits: our own new file takes the name.
    first.final_fd_ = first.fd_;
    first.final_is_stage_ = true;
    if (first.place_.take_attributes(first.final_fd_, -1) < 0)
      stop_on(FileOp::create, first.name_, w);
  } else {
    first.final_fd_ =
        create_registered_temp(first.place_, first.final_, sizeof first.final_, first.final_slot_);
    if (first.final_fd_ < 0) {
      first.final_[0] = 0;
      if (old >= 0) os::close(old);
      stop_on(FileOp::create, first.name_, w);
    }
    os::lock_exclusive(first.final_fd_);  // held while open, as the stage is
    // The owner, group, mode, ACLs and extended attributes of the file it replaces, taken
    // from that very file. Where they cannot be given, the messages go in place instead.
    if (!first.in_place_ && first.place_.take_attributes(first.final_fd_, old) < 0)
      first.in_place_ = true;
    if (old >= 0) first.make_final(old, w);
    first.append_stage(first, w);
    if (second) first.append_stage(*second, w);
  }
  if (os::sync(first.final_fd_) < 0) stop_on(FileOp::write, first.name_, w);
}

namespace {

// The bytes of fd from `at`, n of them, into text; -1 with errno.
int read_range(int fd, long long at, long long n, std::string& text) {
  text.resize(static_cast<size_t>(n));
  return n == 0 ? 0 : os::read_at(fd, text.data(), text.size(), at);
}

// The fewest staged bytes that count as a write of ours begun after another program's
// bytes: fewer could be another program's own line ends.
constexpr size_t kBegunMin = 16;

}  // namespace

int ImportFile::write_in_place(int target, long long cut, long long copied, int from,
                               long long size, long long own, long long begin) {
  os::FileIdentity now;
  if (os::identity(target, now) < 0) return -1;
  if (now.size < cut) return kInPlaceChanged;
  std::string tail, staged;
  if (read_range(target, cut, now.size - cut, tail) < 0 ||
      read_range(from, begin, size - begin, staged) < 0)
    return -1;
  own -= begin;
  if (size > own &&
      tail.find(std::string_view(staged).substr(static_cast<size_t>(own))) != std::string::npos)
    return 1;
  long long at = now.size;
  size_t done = 0;  // staged bytes there already, at the end
  if (cut < copied) {
    // A Ctrl-Z ended the copy: what follows it goes, unless it is something else now.
    if (!tail.starts_with(kEndOfFile) && !staged.starts_with(tail)) return kInPlaceChanged;
    at = cut;
    if (os::truncate(target, cut) < 0) return -1;
  } else {
    for (size_t p = 0; p < tail.size(); ++p) {
      const size_t n = tail.size() - p;
      if ((p == 0 || n >= kBegunMin) && n < staged.size() &&
          staged.compare(0, n, tail, p, n) == 0) {
        done = n;
        break;
      }
    }
  }
  if (os::write_at(target, staged.data() + done, staged.size() - done, at) < 0 ||
      os::sync(target) < 0) {
    // Cut back to what it held, so that the board finds no part of ours; the next run
    // writes them whole.
    int err = errno;
    os::truncate(target, at);
    errno = err;
    return -1;
  }
  return 0;
}

// After the commit point: the final file takes the target's name (the rename made
// durable), or, in place, the target takes the final file's bytes after the copied ones
// (after what was added since), once: a settle that writes them again gives the same file.
void ImportFile::write_out(Where w) {
  if (in_place_) {
    int fd = place_.open_file(O_RDWR);
    if (fd < 0) stop_on(FileOp::write, name_, w);
    os::FileIdentity staged;
    int r = os::identity(final_fd_, staged) < 0
                ? -1
                : write_in_place(fd, cut_, old_id_.size, final_fd_, staged.size, own_, cut_);
    int err = r == kInPlaceChanged ? EBUSY : errno;
    os::close(fd);
    errno = err;
    if (r < 0 || r == kInPlaceChanged) stop_on(FileOp::write, name_, w);
    out_ = true;
    return;
  }
  const char* from = final_is_stage_ ? stage_ : final_;
  if (place_.replace(from, final_fd_) < 0) stop_on(FileOp::close, name_, w);
  out_ = true;  // the target holds the messages now, whatever fails after
  if (final_is_stage_) {
    unregister_temp_file(slot_);
    slot_ = -1;
    stage_[0] = 0;
  } else {
    unregister_temp_file(final_slot_);
    final_slot_ = -1;
    final_[0] = 0;
  }
  if (int err = place_.folder_sync_error()) {
    errno = err;
    stop_on(FileOp::close, name_, w);
  }
  take_late_append(w);
}

// The board removes the file it imported only after it let go of its lock; a remove that
// stalls past the publish's wait takes the file that took the name instead. While the
// publish still holds the lock the board imports nothing, so a file of ours that goes
// meanwhile was not read: the run's own messages (and what was added after them) take the
// name again, in a new file, and the watch goes on.
void ImportFile::watch_late_remove(Where w) {
  long long end = os::now_ns() + kLateRemoveNs;
  os::FileIdentity mine;
  if (os::identity(final_fd_, mine) < 0) stop_on(FileOp::close, name_, w);
  while (os::now_ns() < end) {
    os::FileIdentity now;
    if (place_.identity_now(now) == 0 && now.device == mine.device && now.inode == mine.inode) {
      os::sleep_ms(kBoardLookMs);
      continue;
    }
    // Another file there: another writer's, after the remove; ours go after what it holds.
    int before = place_.open_file(O_RDONLY);
    if (before < 0 && errno != ENOENT) stop_on(FileOp::close, name_, w);
    char tmp[kit::kNameMax + 32];
    int slot;
    int fd = create_registered_temp(place_, tmp, sizeof tmp, slot);
    if (fd < 0) {
      if (before >= 0) os::close(before);
      stop_on(FileOp::create, name_, w);
    }
    auto fail = [&](FileOp op) {
      int err = errno;
      os::close(fd);
      if (before >= 0) os::close(before);
      place_.remove(tmp);
      unregister_temp_file(slot);
      errno = err;
      stop_on(op, name_, w);
    };
    if (place_.take_attributes(fd, before) < 0) fail(FileOp::create);
    if (before >= 0) copy_file(before, fd, buf_, kBufSize, nullptr, name_, w);
    if (os::seek(final_fd_, own_) < 0) fail(FileOp::read);
    copy_file(final_fd_, fd, buf_, kBufSize, nullptr, name_, w);
    if (os::sync(fd) < 0) fail(FileOp::write);
    if (place_.replace(tmp, fd) < 0) fail(FileOp::close);
    unregister_temp_file(slot);
    if (before >= 0) os::close(before);
    os::close(final_fd_);
    final_fd_ = fd;
    own_ = 0;
    if (os::identity(fd, mine) < 0 || place_.folder_sync_error()) {
      errno = place_.folder_sync_error() ? place_.folder_sync_error() : errno;
      stop_on(FileOp::close, name_, w);
    }
    end = os::now_ns() + kLateRemoveNs;
  }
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

// The files of a publish that go to disk, in the order they are written out.
struct ImportFile::DiskFiles {
  ImportFile* file[2] = {};
  int target[2] = {};  // 0: the publish's first file, 1: its second
  int n = 0;
  bool shared = false;  // one target for both: the second's messages go with the first's
};

namespace {

// A stop on the way to the commit point: the record goes, and the files with it (or,
// where the record cannot go, the files and the locks stay for the next run to settle).
struct PublishGuard {
  CommitRecord* record = nullptr;
  ImportFile* files[2] = {};
  BoardLocks* locks = nullptr;
  void (*keep)(ImportFile&) = nullptr;
  // Past the commit point (or where nothing was committed): nothing to roll back.
  void disarm() { record = nullptr; }
  ~PublishGuard() {
    if (!record || record->dropped()) return;
    locks->forget();
    for (ImportFile* f : files)
      keep(*f);
  }
};

}  // namespace

// Standard output takes the report, then the notices, each whole, before any file takes
// its name: what it took cannot be taken back, so it comes first. A device is closed; the
// files that go to disk are sorted out.
void ImportFile::sort_out(ImportFile& a, ImportFile& b, DiskFiles& disk, Where w) {
  ImportFile* shown[2] = {};
  int m = 0;
  for (ImportFile* f : {&a, &b}) {
    f->flush(w);
    if (f->to_stdout_) {
      shown[m++] = f;
    } else if (f->direct_) {
      int fd = f->fd_;
      f->fd_ = -1;
      if (os::close(fd) < 0) stop_on(FileOp::close, f->name_, w);
    } else {
      disk.target[disk.n] = f == &a ? 0 : 1;
      disk.file[disk.n++] = f;
    }
  }
  for (int i = 0; i < m; ++i) {
    if (os::seek(shown[i]->fd_, 0) < 0) stop_on(FileOp::read, "standard output", w);
    int fd = shown[i]->fd_;
    shown[i]->fd_ = -1;
    if (int err = console().backend.standard_output_file(fd)) {
      errno = err;
      stop_on(FileOp::write, "standard output", w);
    }
  }
  // A failed look at a folder stops: two names of one file taken for two files would have
  // the second publish replace the first.
  disk.shared = false;
  if (disk.n == 2) {
    if (int err = a.place_.same(b.place_, disk.shared)) {
      errno = err;
      stop_on(FileOp::open, b.name_.view(), w);
    }
  }
  if (disk.shared) disk.n = 1;
}

// The board's lock before anything of the target is looked at; then, where a target is
// there, a pause, so that a remove the board makes right after its release comes first.
// A target that is gone already has no such remove to come. Before the lock, a target
// the board is working through is waited for; one the board began to read while the
// lock was waited for is waited for again.
void ImportFile::take_locks(DiskFiles& disk, BoardLocks& locks, CommitRecord* record, Where w) {
  const long long deadline = os::now_ns() + board_wait_limit_ns();
  for (;;) {
    bool was_read[2] = {};
    for (int i = 0; i < disk.n; ++i) {
      ImportFile& f = *disk.file[i];
      const BoardSeen seen{f.run_start_ns_, f.board_trace_ns_, os::now_ns()};
      wait_for_board(f.target_, f.name_.view(), seen, deadline, w);
      was_read[i] = read_since_changed(f.target_);
      f.board_read_ = was_read[i];
    }
    bool any_there = false;
    for (int i = 0; i < disk.n; ++i) {
      ImportFile& f = *disk.file[i];
      const std::string lock = import_lock_name(f.target_);
      const os::Place& l = locks.take(lock, host_to_cp865(lock), w);
      os::FileIdentity id;
      if (record && l.identity_now(id) == 0)
        record->locked(disk.target[i], l.last(), id, BoardLocks::owner(), w);
      if (f.place_.identity_now(id) == 0) any_there = true;
    }
    if (any_there) os::sleep_ms(kLockSettleMs);
    bool begun = false;
    for (int i = 0; i < disk.n; ++i)
      begun = begun || (!was_read[i] && read_since_changed(disk.file[i]->target_));
    if (!begun) break;
    locks.release();
  }
}

// Both files are whole on disk before either takes its name. A target that changed
// since it was copied (an append by hand) is copied again.
void ImportFile::build_all(DiskFiles& disk, ImportFile& b, Where w) {
  ImportFile* second = disk.shared ? &b : nullptr;
  for (int i = 0; i < disk.n; ++i)
    prepare(*disk.file[i], second, w);
  for (int i = 0; i < disk.n; ++i) {
    ImportFile& f = *disk.file[i];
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
      build_final(f, second, w);
    }
  }
}

// The commit point: every file whole and durable with its folder, the board's locks with
// their owner lines, then the record's pending. From here on a signal leaves the files and
// the locks: the record says what becomes of them; one that never got so far has them
// removed by the next run. False where nothing is to be written out.
bool ImportFile::commit(DiskFiles& disk, ImportFile& a, ImportFile& b, BoardLocks& locks,
                        CommitRecord* record, Where w) {
  Staged staged[2];
  int k = 0;
  for (int i = 0; i < disk.n; ++i) {
    ImportFile& f = *disk.file[i];
    if (f.final_fd_ < 0) continue;
    // The folder holds the new names durably: after a power loss a file still stands
    // under its own name exactly where it did not take its target's.
    if (int err = f.place_.sync_folder()) {
      errno = err;
      stop_on(FileOp::write, f.name_, w);
    }
    os::FileIdentity id;
    if (os::identity(f.final_fd_, id) < 0) stop_on(FileOp::write, f.name_, w);
    staged[k++] = {
        disk.target[i], f.in_place_, f.cut_, f.own_, f.final_is_stage_ ? f.stage_ : f.final_, id,
        f.had_old_,     f.old_id_};
  }
  if (k == 0 || !record) return k > 0;
  if (int err = locks.make_durable()) {
    errno = err;
    stop_on(FileOp::write, disk.file[0]->name_, w);
  }
  record->hold();
  locks.hold();
  for (ImportFile* f : {&a, &b}) {
    unregister_temp_file(f->final_slot_);
    unregister_temp_file(f->slot_);
    f->final_slot_ = f->slot_ = -1;
  }
  record->pending(staged, k, w);
  return true;
}

void ImportFile::publish(ImportFile& a, ImportFile& b, Where w, CommitRecord* record) {
  if (!a.open_ || !b.open_) RUNTIME_ERROR(kCodeNotOpenForOutput, w);
  DiskFiles disk;
  sort_out(a, b, disk, w);
  BoardLocks locks;
  take_locks(disk, locks, record, w);
  if (break_pending()) console().act_on_break();
  build_all(disk, b, w);
  bool any;
  {
    PublishGuard guard{record, {&a, &b}, &locks, [](ImportFile& f) { f.keep_files(); }};
    any = commit(disk, a, b, locks, record, w);
    guard.disarm();
  }
  write_all_out(disk, a, b, locks, any ? record : nullptr, w);
  // Every target holds the messages; what is left is removed, and a name that cannot be
  // removed stops the run, which the next run finishes from the record.
  try {
    if (int err = locks.release()) {
      errno = err;
      stop_on(FileOp::close, host_to_cp865(import_lock_name(disk.file[0]->target_)), w);
    }
    for (ImportFile* f : {&a, &b}) {
      if (int err = f->drop()) {
        errno = err;
        stop_on(FileOp::close, f->name_, w);
      }
    }
  } catch (ProgramEnd& e) {
    if (any && record) record->stopped_after_commit(e, true);
    throw;
  }
}

// Past the commit point a stop keeps the record, the files still to be written out and
// the board's locks, and its line says what is out already.
void ImportFile::write_all_out(DiskFiles& disk, ImportFile& a, ImportFile& b, BoardLocks& locks,
                               CommitRecord* record, Where w) {
  bool out = false;
  try {
    for (int i = 0; i < disk.n; ++i) {
      ImportFile& f = *disk.file[i];
      if (f.final_fd_ < 0) continue;
      f.write_out(w);
      out = true;
    }
    // Still under the lock: a remove the board stalled on, after it read the old file,
    // would take ours unread.
    for (int i = 0; i < disk.n; ++i)
      if (disk.file[i]->out_ && !disk.file[i]->in_place_ && disk.file[i]->board_read_)
        disk.file[i]->watch_late_remove(w);
    if (record) record->published(w);
  } catch (ProgramEnd& e) {
    for (int i = 0; i < disk.n; ++i)
      out = out || disk.file[i]->out_;
    if (record) {
      record->stopped_after_commit(e, out);
      locks.forget();
      a.keep_files();
      b.keep_files();
    }
    throw;
  }
}

}  // namespace board
