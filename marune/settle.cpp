// The settle: what a run does, before it reads the week file, about a run that was stopped
// and left its record (run_record.hpp gives its lines, commit.cpp how a run writes it).
// It decides only from what it sees, and rolls forward only:
// - a record that is not pending: nothing was published; the stopped run's files are
//   removed (its locks where they are still the ones it took, and the new files beside
//   the week file and the targets that no run holds), and nothing else changes;
// - a pending one: each staged file still under its own name takes its target's name, a
//   target that holds the staged file already is done, and a target written in place is
//   cut back to its size and takes the staged bytes once; then the record says
//   `published`, the locks go, the week file and the state file are written as the
//   stopped run would have written them, and the record goes, then its files.
// Where it cannot be certain (a folder, a file or a read the record names fails, or a
// staged file is gone and its target does not hold it) the run stops with status 5, keeps
// the record, and says what the sysop can do. A record or state copy this account does not
// own alone is never read: the run stops at once.
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "cp865.hpp"
#include "import_file.hpp"
#include "import_lock.hpp"
#include "marune.hpp"
#include "os_file.hpp"
#include "os_gate.hpp"
#include "os_place.hpp"
#include "program.hpp"
#include "stop.hpp"

namespace marune {

using namespace kit;

namespace {

[[noreturn]] void stop_5(std::string_view line) {
  STDERR_LINE("marune: " + std::string(line));
  HALT(5);
}

std::string reason_of(int err) {
  return err == os::kLinkOfAnotherAccount    ? "a link of another account"
         : err == os::kPlaceOfAnotherAccount ? os::gate_reason("marune")
                                             : std::strerror(err);
}

// The folders the record's names stand in, found as the settings name them, and the names
// as the sysop reads them.
struct SettleFolders {
  os::Place place[kFolders];  // the station's (found at the record), the report's, the notices'
  int error[kFolders] = {};
  std::string shown[kFolders];   // the folder as the settings name it, with its "/"
  std::string target[kFolders];  // the target's name as the settings give it
};

std::string folder_shown(std::string_view name) {
  size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(name.substr(0, slash + 1));
}

// The record's name where it stands, opened only where it is this account's own: a regular
// file reached without a link, of one name, that no other account may write. -1 where
// there is none; any other kind stops the run before anything is done.
int open_own(const os::Place& station, const char* last, std::string_view shown) {
  int fd = station.open_beside(last, O_RDONLY | O_NONBLOCK);
  if (fd < 0 && errno == ENOENT) return -1;
  if (fd < 0 && errno != ELOOP && errno != os::kLinkOfAnotherAccount && errno != EACCES)
    stop_5(std::string(shown) + ": cannot be opened (" + reason_of(errno) + "); nothing was done");
  if (fd < 0 || os::own_file(fd) != 0) {
    if (fd >= 0) os::close(fd);
    stop_5(std::string(shown) + ": a run record of another account; nothing was done");
  }
  return fd;
}

// The whole of a small file of the run's own; a failed read stops the run.
std::string read_own(int fd, std::string_view shown) {
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = os::read(fd, buf, sizeof buf);
    if (n < 0) {
      int err = errno;
      os::close(fd);
      stop_5(std::string(shown) + ": read: " + reason_of(err) + "; nothing was done");
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > static_cast<size_t>(kOwnFileMax)) {
      os::close(fd);
      stop_5(std::string(shown) + ": " + kOwnFileTooLarge);
    }
  }
  os::close(fd);
  return text;
}

bool same_file(const os::FileIdentity& a, const os::FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

// The staged file the record names, open for reading where its name is still that file;
// -1 with ENOENT where another file or none has the name, else with the open's errno.
int open_staged(const os::Place& folder, const RunRecord::Name& n) {
  int fd = folder.open_beside(n.last, O_RDONLY | O_NONBLOCK);
  os::FileIdentity id;
  if (fd >= 0 && (os::identity(fd, id) < 0 || !same_file(id, n.id))) {
    os::close(fd);
    fd = -1;
    errno = ENOENT;
  }
  return fd;
}

}  // namespace

// What a settle that cannot go on says: the file it could not settle, and that the record
// stays for the next run (what the sysop can do follows in `then`).
struct Settle {
  Marune& m;
  RunRecord r;
  SettleFolders f;
  std::string record_shown, state_shown;

  [[noreturn]] void cannot(const RunRecord::Name& n, std::string_view what) {
    const int i = static_cast<int>(n.folder);
    stop_5(f.shown[i] + n.last + ": " + std::string(what));
  }
  // A folder the record names that is not there now.
  const os::Place& folder(const RunRecord::Name& n) {
    const int i = static_cast<int>(n.folder);
    if (f.place[i].found()) return f.place[i];
    if (f.error[i] == os::kLinkOfAnotherAccount)
      stop_5(f.target[i] + ": a link of another account; the stopped run's messages are kept in " +
             n.last + "; they are published by the next run once the link is gone");
    stop_5((f.shown[i].empty() ? std::string("./") : f.shown[i]) + ": cannot be opened (" +
           reason_of(f.error[i]) + "); the stopped run's messages are kept in " + n.last +
           "; they are published by the next run once the folder is back");
  }
  void rename_staged(const RunRecord::Publish& p);
  void write_staged(const RunRecord::Publish& p);
  void mark_published();
  void remove_locks();
  void write_week_and_state(int state_fd);
  void remove_record();
  void sweep();
};

// The staged file takes its target's name, where it still stands under its own; a target
// that holds it already is done.
void Settle::rename_staged(const RunRecord::Publish& p) {
  os::Place& t = f.place[static_cast<int>(p.staged.folder)];
  folder(p.staged);
  int fd = open_staged(t, p.staged);
  if (fd < 0 && errno != ENOENT)
    cannot(p.staged, "cannot be opened (" + reason_of(errno) +
                         "); the stopped run's messages are kept there; they are published by "
                         "the next run once it can be read");
  if (fd >= 0) {
    int r = t.replace(p.staged.last, fd);
    int err = r < 0 ? errno : t.folder_sync_error();
    os::close(fd);
    if (err)
      cannot(p.staged, "cannot take the name " + f.target[static_cast<int>(p.staged.folder)] +
                           " (" + reason_of(err) + "); the next run tries again");
    return;
  }
  os::FileIdentity now;
  if (t.identity_now(now) == 0 && same_file(now, p.staged.id)) return;
  cannot(p.staged, "the stopped run's messages are gone, and " +
                       f.target[static_cast<int>(p.staged.folder)] +
                       " does not hold them; nothing was done. Remove " + record_shown +
                       " to run the week again");
}

// A target written in place: cut back to its size before the run, then the staged bytes.
void Settle::write_staged(const RunRecord::Publish& p) {
  os::Place& t = f.place[static_cast<int>(p.staged.folder)];
  folder(p.staged);
  int fd = open_staged(t, p.staged);
  if (fd < 0)
    cannot(p.staged, errno == ENOENT ? "the stopped run's messages are gone; nothing was done. "
                                       "Remove " +
                                           record_shown + " to run the week again"
                                     : "cannot be opened (" + reason_of(errno) +
                                           "); the next run publishes it once it can be read");
  int target = t.open_file(O_RDWR);
  int r = target < 0 ? -1 : board::ImportFile::write_back(target, p.cut, fd);
  int err = errno;
  if (target >= 0) os::close(target);
  os::close(fd);
  if (r < 0)
    stop_5(f.target[static_cast<int>(p.staged.folder)] + ": write: " + reason_of(err) +
           "; the stopped run's messages are kept in " + p.staged.last +
           "; the next run writes them once");
}

void Settle::mark_published() {
  r.published = true;
  try {
    os::FileIdentity id;
    write_own_file(m.record_name_.view(), r.text(), id, Where::current());
  } catch (ProgramEnd& e) {
    say_what_is_out(e, true);
    throw;
  }
}

// The stopped run's locks, where they still are the ones it took: nobody else removes them.
void Settle::remove_locks() {
  for (int i = 0; i < r.lock_count; ++i) {
    const RunRecord::Name& n = r.locks[i];
    const os::Place& t = f.place[static_cast<int>(n.folder)];
    if (!t.found()) continue;
    if (os::remove_if_same_at(t.folder(), n.last, n.id) < 0 && errno != ENOENT && errno != EEXIST)
      cannot(n, "cannot be removed (" + reason_of(errno) + "); remove it by hand");
    if (int err = t.sync_folder())
      cannot(n, "its removal cannot be synced (" + reason_of(err) + ")");
  }
}

// The week and the state as the stopped run would have written them, each durable; a stop
// here says that the messages are out.
void Settle::write_week_and_state(int state_fd) {
  std::string state;
  if (r.has_state) {
    os::FileIdentity id;
    if (state_fd < 0 || os::identity(state_fd, id) < 0 || !same_file(id, r.state.id))
      stop_5(state_shown +
             ": the state the stopped run committed to is gone; its messages are "
             "out. Remove " +
             record_shown +
             " and marune.pos to start over from "
             "the week in marune.id");
    state = read_own(state_fd, state_shown);
  } else if (state_fd >= 0) {
    os::close(state_fd);
  }
  try {
    if (r.has_week) {
      m.LOGNR = static_cast<Integer>(r.week);
      m.week_file_.open_replace(m.IDFIL);
      m.write_week_lines();
      m.week_file_.close();
    }
    if (r.has_state) {
      m.state_file_.open_replace(m.state_name_);
      m.state_file_.write(state);
      m.state_file_.close();
    }
  } catch (ProgramEnd& e) {
    say_what_is_out(e, true);
    throw;
  }
}

// The record goes last, its removal synced; then the state copy.
void Settle::remove_record() {
  const os::Place& s = f.place[0];
  int err = s.remove(s.last()) < 0 ? errno : s.sync_folder();
  if (!err && s.remove(m.pending_state_last().c_str()) < 0 && errno != ENOENT) err = errno;
  if (err)
    stop_5(record_shown + ": cannot be removed (" + reason_of(err) +
           "); the stopped run is finished; the next run removes it");
}

// The new files the stopped run left beside the station's names and the targets, where no
// run holds them.
void Settle::sweep() {
  auto remove_temps = [](const std::string& host) {
    os::Place p;
    os::SaveWay way;
    if (p.find(host.c_str()) != 0 || (p.plan(way) == 0 && way == os::SaveWay::direct)) return;
    os::remove_abandoned_temps_at(p.folder(), p.last());
  };
  for (const FileName* name : {&m.IDFIL, &m.state_name_, &m.record_name_, &m.pending_state_name_})
    remove_temps(cp865_to_host(name->view()));
  for (const Text* t : {&m.YAPPFIL, &m.POSTFIL}) {
    if (t->empty()) continue;
    const std::string host = cp865_to_host(t->view());
    remove_temps(host);
    remove_temps(board::import_lock_name(host));
  }
}

namespace {

// The folders by the settings; a record whose targets are not the settings' is not read on.
const char* find_folders(Settle& s) {
  const Text* targets[2] = {&s.m.YAPPFIL, &s.m.POSTFIL};
  for (int i = 0; i < 2; ++i) {
    const std::string host = cp865_to_host(targets[i]->view());
    s.f.shown[i + 1] = folder_shown(targets[i]->view());
    s.f.target[i + 1] = targets[i]->str();
    if (s.r.targets[i][0] && last_of(host) != s.r.targets[i])
      return "a target the settings do not name";
    if (!host.empty()) s.f.error[i + 1] = s.f.place[i + 1].find(host.c_str());
  }
  return nullptr;
}

}  // namespace

// Before the week file is read: a run that was stopped is finished, or its files are
// removed, so that this run goes on from where that one left the station. A dry run only
// says so.
void Marune::settle_last_run() {
  Settle s{*this, {}, {}, record_name_.str(), pending_state_name_.str()};
  os::Place& station = s.f.place[0];
  const std::string host = cp865_to_host(record_name_.view());
  int err = station.find(host.c_str());
  if (err == ENOENT) return;  // no folder for the week file: its open says so
  // A link in the record's place (followed only where it is this account's own) is no
  // record of this run's either.
  if (err == os::kLinkOfAnotherAccount || err == ELOOP || (!err && last_of(host) != station.last()))
    stop_5(s.record_shown + ": a run record of another account; nothing was done");
  if (err) stop_5(s.record_shown + ": cannot be opened (" + reason_of(err) + "); nothing was done");
  s.f.shown[0] = folder_shown(record_name_.view());
  int record = open_own(station, station.last(), s.record_shown);
  const std::string state_last = pending_state_last();
  int state = open_own(station, state_last.c_str(), s.state_shown);
  if (record < 0) {
    if (state >= 0) os::close(state);
    if (dry_run_) return;
    // A state copy whose record is gone already: what is left of a run that was done. And
    // the new files of a run whose record a power loss took before it was on disk.
    if (state >= 0 && station.remove(state_last.c_str()) < 0 && errno != ENOENT)
      stop_5(s.state_shown + ": cannot be removed (" + reason_of(errno) + ")");
    s.sweep();
    return;
  }
  const std::string text = read_own(record, s.record_shown);
  if (dry_run_) {
    if (state >= 0) os::close(state);
    STDERR_LINE("marune: " + record_name_.str() +
                ": the last run was stopped; a real run settles it before it goes on");
    return;
  }
  const char* why = s.r.read(text);
  if (!why) why = find_folders(s);
  if (!why && s.r.has_state && state_last != s.r.state.last) why = "a state file of another name";
  if (why)
    stop_5(s.record_shown + ": not a record of this program (" + why +
           "); nothing was done. Remove it once the stopped run's messages are seen to");
  if (s.r.pending) {
    if (!s.r.published) {
      for (int i = 0; i < s.r.file_count; ++i)
        s.r.files[i].in_place ? s.write_staged(s.r.files[i]) : s.rename_staged(s.r.files[i]);
      s.mark_published();
    }
    s.remove_locks();
    s.write_week_and_state(state);
  } else {
    if (state >= 0) os::close(state);
    s.remove_locks();
  }
  // What the stopped run left goes while the record still names where it lies.
  s.sweep();
  s.remove_record();
  STDERR_LINE(s.r.pending ? "marune: the last run was stopped after its commit point; its publish "
                            "is finished and its week and state are written now"
                          : "marune: the last run was stopped before it published; it changed "
                            "nothing");
}

}  // namespace marune
