// The run record: a run's commit point, and what the next run does about a run that was
// stopped, by a signal, a failure or a power loss, at any point.
//
// A run's messages are out the moment the publish's first rename is made. Right before
// it, the record (marune.run beside the week file) is replaced, durably, by its pending
// form: the week and the state the run commits to (the state itself, as it will be
// written, in marune.pos.new), and, in the order of their renames, the files that are to
// take their targets' names. The renames come next, then the state file and the week
// file, and the record goes last. So the next run finds a record only where a run was
// stopped:
// - the first file to be renamed still stands under its own name: nothing was published;
//   the week and the state stay as they are;
// - it is gone: the run had published. A file still to take its name takes it now (after
//   what its target holds now, where that changed), and the week and the state are
//   written as the run would have written them.
// Either way the new files the stopped run left are removed. A record that is only
// started (the run had not come to its publish) names where those files may lie.
#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

#include "cp865.hpp"
#include "marune.hpp"
#include "os_file.hpp"
#include "program.hpp"
#include "stop.hpp"
#include "temp_files.hpp"

namespace marune {

using namespace kit;
using board::ImportFile;

namespace {

constexpr std::string_view kTitle =
    "# MARUNE's run record: what the next run settles of a run that was stopped.";

// One file of a pending record.
struct RecordedFile {
  std::string name;  // the target as the program names it (code page 865)
  std::string target, renamed, stage, lock;
  os::FileIdentity lock_id;
  bool had_old = false;
  os::FileIdentity old;
};

// A board's lock the run took, as it was then.
struct RecordedLock {
  std::string path;
  os::FileIdentity id;
};

struct Record {
  static constexpr int kLocks = 4;  // the last ones taken; a publish takes two at most
  RecordedLock locks[kLocks];
  int lock_count = 0;
  bool pending = false;
  int week = 0;       // the week the week file is to hold; 0: none (TEST)
  std::string state;  // the host name of the state to write; empty: none
  std::string targets[2];
  int target_count = 0;
  RecordedFile files[2];
  int count = 0;
};

std::string identity_field(const os::FileIdentity& id) {
  return std::to_string(id.device) + " " + std::to_string(id.inode) + " " +
         std::to_string(id.size) + " " + std::to_string(id.mtime_ns);
}

template <typename N>
bool take_number(std::string_view& rest, N& out) {
  while (!rest.empty() && rest.front() == ' ')
    rest.remove_prefix(1);
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), out);
  if (ec != std::errc() || end == rest.data()) return false;
  rest.remove_prefix(static_cast<size_t>(end - rest.data()));
  return true;
}

bool parse_identity(std::string_view s, os::FileIdentity& id) {
  return take_number(s, id.device) && take_number(s, id.inode) && take_number(s, id.size) &&
         take_number(s, id.mtime_ns) && s.empty();
}

// The next field of a line, up to a tab.
std::string_view field(std::string_view& rest) {
  size_t tab = rest.find('\t');
  std::string_view f = rest.substr(0, tab);
  rest = tab == std::string_view::npos ? std::string_view() : rest.substr(tab + 1);
  return f;
}

// False for a record that does not read as one: it is then taken as only started.
bool parse_record(std::string_view text, Record& r) {
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty() || line[0] == '#') continue;
    std::string_view rest = line;
    std::string_view key = field(rest);
    if (key == "target" && r.target_count < 2) {
      r.targets[r.target_count++] = std::string(rest);
    } else if (key == "lock") {
      RecordedLock l;
      l.path = std::string(field(rest));
      if (l.path.empty() || !parse_identity(field(rest), l.id) || !rest.empty()) return false;
      if (r.lock_count == Record::kLocks) {
        for (int i = 1; i < Record::kLocks; ++i)
          r.locks[i - 1] = r.locks[i];
        --r.lock_count;
      }
      r.locks[r.lock_count++] = l;
    } else if (key == "pending") {
      r.pending = true;
    } else if (key == "week") {
      if (!take_number(rest, r.week) || !rest.empty() || r.week < 1 || r.week > kWeeks)
        return false;
    } else if (key == "state") {
      r.state = std::string(rest);
    } else if (key == "file" && r.count < 2) {
      RecordedFile& f = r.files[r.count++];
      f.name = std::string(field(rest));
      f.target = std::string(field(rest));
      f.renamed = std::string(field(rest));
      f.stage = std::string(field(rest));
      f.lock = std::string(field(rest));
      if (!parse_identity(field(rest), f.lock_id)) return false;
      std::string_view old = field(rest);
      f.had_old = old.substr(0, 1) == "1";
      if (old.size() < 2 || !parse_identity(old.substr(2), f.old) || !rest.empty()) return false;
      if (f.target.empty() || f.renamed.empty() || f.stage.empty()) return false;
    } else {
      return false;
    }
  }
  return !r.pending || r.count > 0;
}

bool read_all(const std::string& host, std::string& out) {
  int fd = os::open_read(host.c_str());
  if (fd < 0) return false;
  char buf[4096];
  for (ssize_t n; (n = os::read(fd, buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<size_t>(n));
  os::close(fd);
  return true;
}

bool stands(const std::string& host) {
  os::FileIdentity id;
  return os::identity_of(host.c_str(), id) == 0;
}

[[noreturn]] void fail(FileOp op, std::string_view shown, Where w) {
  int err = errno;
  FILE_ERROR(err == ENOENT ? kCodePathNotFound : map_errno(err, op), op, err, shown, w);
}

// Replaces the record whole: a new file beside it, made durable, renamed over it.
void write_record(const std::string& host, std::string_view text, std::string_view shown, Where w) {
  char tmp[kNameMax + 32];
  int fd = os::create_temp_beside(host.c_str(), tmp, sizeof tmp);
  if (fd < 0) fail(FileOp::create, shown, w);
  int slot = register_temp_file(tmp);
  if (os::write_all(fd, text.data(), text.size()) < 0 || os::sync(fd) < 0) {
    int err = errno;
    os::close(fd);
    remove_registered(tmp, slot);
    errno = err;
    fail(FileOp::write, shown, w);
  }
  os::close(fd);
  if (os::replace(tmp, host.c_str()) < 0) {
    int err = errno;
    remove_registered(tmp, slot);
    errno = err;
    fail(FileOp::close, shown, w);
  }
  unregister_temp_file(slot);
}

}  // namespace

RunRecord::~RunRecord() {
  if (state != State::started) return;
  // The run stopped before its publish: nothing to settle. The state copy goes before the
  // record, here and at every end, so that it never outlives the record that names it.
  os::remove(cp865_to_host(m_->pending_state_name_.view()).c_str());
  os::remove(cp865_to_host(m_->record_name_.view()).c_str());
  unregister_temp_file(slot);
}

void RunRecord::hold() noexcept {
  unregister_temp_file(slot);
  slot = -1;
}

void RunRecord::pending(const board::Staged* files, int n, Where w) {
  m_->record_pending(files, n, w);
}

bool RunRecord::dropped() noexcept {
  if (state != State::pending) return true;
  os::remove(cp865_to_host(m_->pending_state_name_.view()).c_str());
  if (os::remove(cp865_to_host(m_->record_name_.view()).c_str()) < 0 && errno != ENOENT)
    return false;
  state = State::none;
  return true;
}

// Made before the run's first new file, so that a run killed outright leaves word of where
// its new files may lie. It needs no disk sync: without it a power loss leaves at most
// files that no name points to. A folder that takes no new file (the week file is then
// written in place) has no record: such a run commits as runs did before.
void Marune::begin_record() {
  const std::string host = cp865_to_host(record_name_.view());
  std::string text(kTitle);
  text += '\n';
  for (const Text* t : {&YAPPFIL, &POSTFIL}) {
    text += "target\t";
    text += t->view();
    text += '\n';
  }
  int fd = os::open_write_empty(host.c_str());
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM || errno == EROFS) return;
    fail(FileOp::create, record_name_.view(), Where::current());
  }
  record_.slot = register_temp_file(host.c_str());
  record_.state = RunRecord::State::started;
  record_.locks.clear();
  if (os::write_all(fd, text.data(), text.size()) < 0) {
    os::close(fd);
    fail(FileOp::write, record_name_.view(), Where::current());
  }
  if (os::close(fd) < 0) fail(FileOp::close, record_name_.view(), Where::current());
}

// The publish's files are whole on disk and hold the board's locks: the state as the run
// will write it, then the record in its pending form, each durable before the first
// rename. The folders of the files to be renamed are synced too, so that after a power
// loss a file still stands under its own name exactly where it was not renamed.
void Marune::record_pending(const board::Staged* files, int n, Where w) {
  if (record_.state != RunRecord::State::started) return;
  const std::string host = cp865_to_host(record_name_.view());
  std::string text(kTitle);
  text += '\n';
  for (const Text* t : {&YAPPFIL, &POSTFIL}) {
    text += "target\t";
    text += t->view();
    text += '\n';
  }
  text += record_.locks;
  text += "pending\n";
  if (update_) text += "week\t" + std::to_string(LOGNR) + "\n";
  if (update_ && linux_logs_) {
    state_file_.abandon();
    state_file_.open_replace(pending_state_name_, w);
    write_state_file();
    text += "state\t" + cp865_to_host(pending_state_name_.view()) + "\n";
  }
  for (int i = 0; i < n; ++i) {
    const board::Staged& f = files[i];
    os::FileIdentity lock;
    if (os::identity_of(f.lock, lock) < 0) lock = {};
    text += "file\t";
    text += f.name;
    text += "\t" + std::string(f.target) + "\t" + f.renamed + "\t" + f.stage + "\t" + f.lock +
            "\t" + identity_field(lock) + "\t" + (f.had_old ? "1 " : "0 ") + identity_field(f.old) +
            "\n";
    int dir = os::open_folder_of(f.target);
    if (dir >= 0) {
      int r = os::sync(dir);
      os::close(dir);
      if (r < 0) fail(FileOp::write, f.name, w);
    }
  }
  // A signal leaves the record by now (hold): it is about to be the commit record.
  write_record(host, text, record_name_.view(), w);
  record_.state = RunRecord::State::pending;
}

void RunRecord::locked(const char* lock, Where w) {
  if (state != State::started) return;
  os::FileIdentity id;
  if (os::identity_of(lock, id) < 0) return;
  std::string line = "lock\t" + std::string(lock) + "\t" + identity_field(id) + "\n";
  locks += line;
  // Added to the record as it stands; like the record's start, it needs no disk sync.
  const std::string host = cp865_to_host(m_->record_name_.view());
  int fd = os::open_write_keep(host.c_str());
  os::FileIdentity now;
  if (fd < 0 || os::identity(fd, now) < 0 || os::seek(fd, now.size) < 0 ||
      os::write_all(fd, line.data(), line.size()) < 0) {
    int err = errno;
    if (fd >= 0) os::close(fd);
    errno = err;
    fail(FileOp::write, m_->record_name_.view(), w);
  }
  if (os::close(fd) < 0) fail(FileOp::close, m_->record_name_.view(), w);
}

void Marune::end_record() {
  if (record_.state == RunRecord::State::none) return;
  os::remove(cp865_to_host(pending_state_name_.view()).c_str());
  os::remove(cp865_to_host(record_name_.view()).c_str());
  unregister_temp_file(record_.slot);
  record_.slot = -1;
  record_.state = RunRecord::State::none;
  record_.locks.clear();
}

namespace {

// A file of a run that had published, still to take its target's name. Where the run was
// killed outright its lock still stands and kept the board away: the file is renamed as
// the run would have renamed it, if the target is still the one it was made after.
// Otherwise its own messages go again, after what the target holds now, as a publish
// gives them.
void finish_publish(const RecordedFile& f, ImportFile& a, ImportFile& b) {
  os::FileIdentity lock, now;
  const bool ours = os::identity_of(f.lock.c_str(), lock) == 0 && lock == f.lock_id;
  const bool there = os::identity_of(f.target.c_str(), now) == 0;
  if (ours && there == f.had_old && (!there || now == f.old)) {
    if (os::replace(f.renamed.c_str(), f.target.c_str()) < 0)
      fail(FileOp::close, f.name, Where::current());
    os::remove(f.lock.c_str());
    return;
  }
  if (ours) os::remove(f.lock.c_str());
  const Text name(f.name);
  a.note_board(name);
  b.note_board(name);
  a.open(name);
  a.copy_in(f.stage.c_str());
  b.open(name);
  ImportFile::publish(a, b);
  os::remove(f.renamed.c_str());
}

}  // namespace

// Before the week file is read: a run that was stopped is finished or undone first, so
// that this run goes on from where that one left the station. A dry run only says so.
void Marune::settle_last_run() {
  const std::string host = cp865_to_host(record_name_.view());
  std::string text;
  if (!read_all(host, text)) return;
  if (dry_run_) {
    STDERR_LINE("marune: " + record_name_.str() +
                ": the last run was stopped; a real run settles it before it goes on");
    return;
  }
  Record r;
  if (!parse_record(text, r)) r = Record();
  const bool committed = r.pending && !stands(r.files[0].renamed);
  if (committed) {
    for (int k = 1; k < r.count; ++k)
      if (stands(r.files[k].renamed)) finish_publish(r.files[k], report_, notices_);
    if (r.week) {
      LOGNR = static_cast<Integer>(r.week);
      week_file_.open_replace(IDFIL);
      write_week_lines();
      week_file_.close();
    }
    // A state that is gone was written already: the run's end removes it first.
    std::string state;
    if (!r.state.empty() && read_all(r.state, state)) {
      state_file_.open_replace(state_name_);
      state_file_.write(state);
      state_file_.close();
    }
    STDERR_LINE(
        "marune: the last run was stopped after it had published; its publish is finished and "
        "its week and state are written now");
  } else if (r.pending) {
    STDERR_LINE("marune: the last run was stopped before it published; it changed nothing");
  }
  // What the stopped run left.
  for (int k = 0; k < r.count; ++k) {
    os::remove(r.files[k].renamed.c_str());
    os::remove(r.files[k].stage.c_str());
  }
  for (const FileName* name : {&IDFIL, &state_name_, &record_name_, &pending_state_name_})
    os::remove_abandoned_temps(cp865_to_host(name->view()).c_str());
  for (int i = 0; i < r.target_count; ++i) {
    if (r.targets[i].empty()) continue;
    const std::string target = cp865_to_host(r.targets[i]);
    os::SaveWay way;
    if (os::save_plan(target.c_str(), way) == 0 && way == os::SaveWay::direct) continue;
    os::remove_abandoned_temps(target.c_str());
  }
  // Its locks, where they still stand as it took them: nobody else removes them.
  for (int i = 0; i < r.lock_count; ++i) {
    os::FileIdentity id;
    if (os::identity_of(r.locks[i].path.c_str(), id) == 0 && id == r.locks[i].id)
      os::remove(r.locks[i].path.c_str());
  }
  os::remove(cp865_to_host(pending_state_name_.view()).c_str());
  os::remove(host.c_str());
}

}  // namespace marune
