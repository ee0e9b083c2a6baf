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
#include <fcntl.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "cp865.hpp"
#include "import_lock.hpp"
#include "marune.hpp"
#include "number_field.hpp"
#include "os_file.hpp"
#include "os_place.hpp"
#include "program.hpp"
#include "stop.hpp"
#include "stop_on.hpp"
#include "temp_files.hpp"

namespace marune {

using namespace kit;
using board::ImportFile;
using board::stop_on;

namespace {

constexpr std::string_view kTitle =
    "# MARUNE's run record: what the next run settles of a run that was stopped.";

// The record's first lines: its title and the run's two targets.
std::string record_head(const Text& report, const Text& notices) {
  std::string text(kTitle);
  text += '\n';
  for (const Text* t : {&report, &notices}) {
    text += "target\t";
    text += t->view();
    text += '\n';
  }
  return text;
}

// One file of a pending record.
struct RecordedFile {
  std::string name;  // the target as the program names it (code page 865)
  std::string target, renamed, stage, lock;
  os::FileIdentity lock_id;
  bool had_old = false;
  os::FileIdentity old;
  os::FileIdentity renamed_id, stage_id;  // the new files, by device and inode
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
      if (old.size() < 2 || !parse_identity(old.substr(2), f.old)) return false;
      if (!parse_identity(field(rest), f.renamed_id) || !parse_identity(field(rest), f.stage_id) ||
          !rest.empty())
        return false;
      if (f.target.empty() || f.renamed.empty() || f.stage.empty()) return false;
    } else {
      return false;
    }
  }
  return !r.pending || r.count > 0;
}

// Finds a name the way every file this program writes is found; a link of another
// account stops the run, naming it.
int find(os::Place& p, const std::string& host, Where w) {
  int err = p.find(host.c_str());
  if (err == os::kLinkOfAnotherAccount) {
    errno = err;
    stop_on(FileOp::open, host_to_cp865(host), w);
  }
  return err;
}

// A file of the run's own, read through its folder, never through a link of another
// account (which stops the run, naming it).
bool read_all(const std::string& host, std::string& out) {
  os::Place p;
  if (find(p, host, Where::current()) != 0) return false;
  int fd = p.open_file(O_RDONLY);
  if (fd < 0 && (errno == os::kLinkOfAnotherAccount || errno == os::kNotARegularFile))
    stop_on(FileOp::open, host_to_cp865(host), Where::current());
  if (fd < 0) return false;
  char buf[4096];
  for (ssize_t n; (n = os::read(fd, buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<size_t>(n));
  os::close(fd);
  return true;
}

// The last name of a path.
const char* last_name(const std::string& path) {
  size_t slash = path.rfind('/');
  return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// The identity of a name, not followed; false where there is none.
bool identity_here(const std::string& host, os::FileIdentity& id) {
  os::Place p;
  return p.find(host.c_str()) == 0 && p.identity_now(id) == 0;
}

// Removes a name of the run's own by its folder and last name.
void remove_own(const std::string& host) {
  os::Place p;
  if (p.find(host.c_str()) == 0) p.remove(p.last());
}

// Removes a file the record names, by its folder and name, where the name is still it.
void remove_named(const std::string& host, const os::FileIdentity& id) {
  os::Place p;
  if (p.find(host.c_str()) == 0) os::remove_if_same_at(p.folder(), p.last(), id);
}

// A new file of a recorded publish, in its target's folder (where the target is found):
// open, when its name is still the regular file the record names; -1 where it is not
// there (or another file is). A link of another account stops the run, naming it.
int open_staged(const os::Place& target, const std::string& host, const os::FileIdentity& id) {
  int fd = target.open_beside(last_name(host), O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    if (errno == os::kLinkOfAnotherAccount)
      stop_on(FileOp::open, host_to_cp865(host), Where::current());
    return -1;
  }
  os::FileIdentity now;
  if (os::identity(fd, now) == 0 && now.device == id.device && now.inode == id.inode) return fd;
  os::close(fd);
  return -1;
}

bool stands(const os::Place& target, const std::string& host, const os::FileIdentity& id) {
  int fd = open_staged(target, host, id);
  if (fd < 0) return false;
  os::close(fd);
  return true;
}

// Replaces the record whole: a new file beside it, made durable, renamed over it.
void write_record(const std::string& host, std::string_view text, std::string_view shown, Where w) {
  os::Place p;
  if (int err = p.find(host.c_str())) {
    errno = err;
    stop_on(FileOp::create, shown, w);
  }
  char tmp[kNameMax + 32];
  int fd = p.create_temp(tmp, sizeof tmp);
  if (fd < 0) stop_on(FileOp::create, shown, w);
  int slot = register_temp_file_at(p.folder(), tmp);
  auto stop = [&](FileOp op) {
    int err = errno;
    os::close(fd);
    p.remove(tmp);
    unregister_temp_file(slot);
    errno = err;
    stop_on(op, shown, w);
  };
  if (os::write_all(fd, text.data(), text.size()) < 0 || os::sync(fd) < 0) stop(FileOp::write);
  // A new record gets the bits a created file gets; one that stands gives its own.
  if (p.take_attributes(fd, -1) < 0 || p.replace(tmp, fd) < 0) stop(FileOp::close);
  unregister_temp_file(slot);
  os::close(fd);
}

}  // namespace

RunRecord::~RunRecord() {
  if (state != State::started) return;
  // The run stopped before its publish: nothing to settle. The state copy goes before the
  // record, here and at every end, so that it never outlives the record that names it.
  remove_own(cp865_to_host(m_->pending_state_name_.view()));
  if (place.found()) place.remove(place.last());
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
  remove_own(cp865_to_host(m_->pending_state_name_.view()));
  os::Place p;
  int err = p.find(cp865_to_host(m_->record_name_.view()).c_str());
  if (err == 0 && p.remove(p.last()) < 0) err = errno;
  if (err && err != ENOENT) return false;
  state = State::none;
  return true;
}

// Made before the run's first new file, so that a run killed outright leaves word of where
// its new files may lie. It needs no disk sync: without it a power loss leaves at most
// files that no name points to. A folder that takes no new file (the week file is then
// written in place) has no record: such a run commits as runs did before.
void Marune::begin_record() {
  const std::string host = cp865_to_host(record_name_.view());
  std::string text = record_head(YAPPFIL, POSTFIL);
  os::Place& p = record_.place;
  if (int err = p.find(host.c_str())) {
    errno = err;
    stop_on(FileOp::create, record_name_.view(), Where::current());
  }
  int fd = p.open(O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM || errno == EROFS) return;
    stop_on(FileOp::create, record_name_.view(), Where::current());
  }
  record_.slot = register_temp_file_at(p.folder(), p.last());
  record_.state = RunRecord::State::started;
  record_.locks.clear();
  if (os::write_all(fd, text.data(), text.size()) < 0) {
    os::close(fd);
    stop_on(FileOp::write, record_name_.view(), Where::current());
  }
  if (os::close(fd) < 0) stop_on(FileOp::close, record_name_.view(), Where::current());
}

// The publish's files are whole on disk and hold the board's locks: the state as the run
// will write it, then the record in its pending form, each durable before the first
// rename. The folders of the files to be renamed are synced too, so that after a power
// loss a file still stands under its own name exactly where it was not renamed.
void Marune::record_pending(const board::Staged* files, int n, Where w) {
  if (record_.state != RunRecord::State::started) return;
  const std::string host = cp865_to_host(record_name_.view());
  std::string text = record_head(YAPPFIL, POSTFIL);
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
    if (!identity_here(f.lock, lock)) lock = {};
    text += "file\t";
    text += f.name;
    text += "\t" + std::string(f.target) + "\t" + f.renamed + "\t" + f.stage + "\t" + f.lock +
            "\t" + identity_field(lock) + "\t" + (f.had_old ? "1 " : "0 ") + identity_field(f.old) +
            "\t" + identity_field(f.renamed_id) + "\t" + identity_field(f.stage_id) + "\n";
    os::Place target;
    // A folder held without read access cannot be synced (EBADF); it was not before either.
    if (target.find(f.target) == 0 && os::sync(target.folder()) < 0 && errno != EBADF)
      stop_on(FileOp::write, f.name, w);
  }
  // A signal leaves the record by now (hold): it is about to be the commit record.
  write_record(host, text, record_name_.view(), w);
  record_.state = RunRecord::State::pending;
}

void RunRecord::locked(const char* lock, Where w) {
  if (state != State::started) return;
  os::FileIdentity id;
  if (!identity_here(lock, id)) return;
  std::string line = "lock\t" + std::string(lock) + "\t" + identity_field(id) + "\n";
  locks += line;
  // Added to the record as it stands; like the record's start, it needs no disk sync.
  int fd = place.found() ? place.open(O_WRONLY | O_NONBLOCK) : -1;
  os::FileIdentity now;
  if (fd < 0 || os::identity(fd, now) < 0 || os::seek(fd, now.size) < 0 ||
      os::write_all(fd, line.data(), line.size()) < 0) {
    int err = errno;
    if (fd >= 0) os::close(fd);
    errno = err;
    stop_on(FileOp::write, m_->record_name_.view(), w);
  }
  if (os::close(fd) < 0) stop_on(FileOp::close, m_->record_name_.view(), w);
}

void Marune::end_record() {
  if (record_.state == RunRecord::State::none) return;
  remove_own(cp865_to_host(pending_state_name_.view()));
  if (record_.place.found()) {
    record_.place.remove(record_.place.last());
  } else {
    remove_own(cp865_to_host(record_name_.view()));
  }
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
void finish_publish(os::Place& target, const RecordedFile& f, ImportFile& a, ImportFile& b) {
  os::FileIdentity lock, now;
  const bool ours = identity_here(f.lock, lock) && lock == f.lock_id;
  const bool there = target.identity_now(now) == 0;
  if (ours && there == f.had_old && (!there || now == f.old)) {
    int fd = open_staged(target, f.renamed, f.renamed_id);
    // The rename checks the staged name and the target again, right before it is made.
    if (fd < 0 || target.replace(last_name(f.renamed), fd) < 0) {
      int err = errno;
      if (fd >= 0) os::close(fd);
      errno = err;
      stop_on(FileOp::close, f.name, Where::current());
    }
    os::close(fd);
    remove_named(f.lock, f.lock_id);
    return;
  }
  if (ours) remove_named(f.lock, f.lock_id);
  // The run's own messages, read from the very file it staged them in.
  int stage = open_staged(target, f.stage, f.stage_id);
  if (stage < 0) stop_on(FileOp::open, f.name, Where::current());
  const Text name(f.name);
  a.note_board(name);
  b.note_board(name);
  a.open(name);
  a.copy_in(stage);
  os::close(stage);
  b.open(name);
  ImportFile::publish(a, b);
  remove_named(f.renamed, f.renamed_id);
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
  // Each target as a save finds it: a link of another account stops the run here.
  os::Place targets[2];
  for (int k = 0; k < r.count; ++k)
    find(targets[k], r.files[k].target, Where::current());
  auto staged_stands = [&](int k) {
    return targets[k].found() && stands(targets[k], r.files[k].renamed, r.files[k].renamed_id);
  };
  const bool committed = r.pending && !staged_stands(0);
  if (committed) {
    for (int k = 1; k < r.count; ++k)
      if (staged_stands(k)) finish_publish(targets[k], r.files[k], report_, notices_);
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
    if (!targets[k].found()) continue;
    for (const auto* f : {&r.files[k].renamed, &r.files[k].stage}) {
      const os::FileIdentity& id =
          f == &r.files[k].renamed ? r.files[k].renamed_id : r.files[k].stage_id;
      os::remove_if_same_at(targets[k].folder(), last_name(*f), id);
    }
  }
  auto remove_temps = [](const std::string& host) {
    os::Place p;
    os::SaveWay way;
    if (p.find(host.c_str()) != 0 || (p.plan(way) == 0 && way == os::SaveWay::direct)) return;
    os::remove_abandoned_temps_at(p.folder(), p.last());
  };
  for (const FileName* name : {&IDFIL, &state_name_, &record_name_, &pending_state_name_})
    remove_temps(cp865_to_host(name->view()));
  // Beside each target: its new files, and one its board's lock was written in first.
  for (int i = 0; i < r.target_count; ++i) {
    if (r.targets[i].empty()) continue;
    const std::string host = cp865_to_host(r.targets[i]);
    remove_temps(host);
    remove_temps(board::import_lock_name(host));
  }
  // Its locks, where they still stand as it took them: nobody else removes them.
  for (int i = 0; i < r.lock_count; ++i) {
    os::FileIdentity id;
    if (identity_here(r.locks[i].path, id) && id == r.locks[i].id)
      remove_named(r.locks[i].path, id);
  }
  remove_own(cp865_to_host(pending_state_name_.view()));
  remove_own(host);
}

}  // namespace marune
