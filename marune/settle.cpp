// The settle: what a run does, before it reads the week file, about a run that was stopped
// and left its record (run_record.hpp gives its lines, commit.cpp how a run writes it).
// It decides only from what it sees, and rolls forward only:
// - a record that is not pending: nothing was published; the stopped run's files are
//   removed (its locks where they are still the ones it took, and the new files beside
//   the week file and the targets that no run holds), and nothing else changes;
// - a pending one: each target gets the stopped run's messages once, as it stands now
//   (Settle::publish says how); then the record says `published`, the locks go (each only
//   where it holds the stopped run's owner line), the week file and the state file are
//   written as the stopped run would have written them, and the record goes, then its
//   files.
// Where it cannot be certain (a folder, a file or a read the record names fails, a target
// changed while the stopped run's lock stood, or a staged file is gone and its target is
// another file) the run stops with status 5, keeps the record, and says what the sysop
// can do. A record or state copy this account does not own alone is never read: the run
// stops at once. A dry run decides the same on paper, and writes nothing.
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
#include "temp_files.hpp"

namespace marune {

using namespace kit;

namespace {

// A dry run settles on paper: it decides as a real run would, and writes nothing.
bool g_on_paper = false;

[[noreturn]] void stop_5(std::string_view line) {
  STDERR_LINE("marune: " + std::string(line) +
              (g_on_paper ? " (a real run would stop with status 5)" : ""));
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
  os::Place lock[kFolders];  // each target's lock, beside the name the settings give
  int lock_error[kFolders] = {};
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

// Files of one folder are told by their inode: a folder attached again may have another
// device number (see run_record.hpp).
bool same_file(const os::FileIdentity& a, const RunRecord::FileId& b) {
  return a.inode == b.inode;
}

// The staged file the record names, open where its name is still that file (its inode, at
// least its size); -1 with ENOENT where another file or none has the name, else with the
// open's errno.
int open_staged(const os::Place& folder, const RunRecord::Publish& p) {
  const RunRecord::Name& n = p.staged;
  int fd = folder.open_beside(n.last, O_RDWR | O_NONBLOCK);
  os::FileIdentity id;
  if (fd >= 0 && (os::identity(fd, id) < 0 || !same_file(id, n.id) || id.size < p.size)) {
    os::close(fd);
    fd = -1;
    errno = ENOENT;
  }
  return fd;
}

// The bytes of fd from `at`, n of them (to its end where n < 0; none where fd < 0); false
// with errno.
bool read_range(int fd, long long at, long long n, std::string& text) {
  text.clear();
  if (fd < 0) return true;
  if (n < 0) {
    os::FileIdentity id;
    if (os::identity(fd, id) < 0) return false;
    n = id.size > at ? id.size - at : 0;
  }
  text.resize(static_cast<size_t>(n));
  return n == 0 || os::read_at(fd, text.data(), text.size(), at) == 0;
}

// The messages in bytes of the board's import form: each ends with a line "/EX".
unsigned long long messages_in(std::string_view bytes) {
  unsigned long long n = 0;
  for (size_t at = 0; at < bytes.size();) {
    if (bytes.substr(at, 3) == "/EX") ++n;
    size_t nl = bytes.find('\n', at);
    at = nl == std::string_view::npos ? bytes.size() : nl + 1;
  }
  return n;
}

// A descriptor closed with its scope.
struct Open {
  explicit Open(int f) : fd(f) {}
  int fd;
  Open(const Open&) = delete;
  Open& operator=(const Open&) = delete;
  ~Open() {
    if (fd >= 0) os::close(fd);
  }
};

}  // namespace

// What a settle that cannot go on says: the file it could not settle, and that the record
// stays for the next run (what the sysop can do follows in `then`).
struct Settle {
  Marune& m;
  RunRecord r;
  SettleFolders f;
  std::string record_shown, state_shown;
  board::BoardLocks taken;  // the board's locks the settle took again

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
  void publish(const RunRecord::Publish& p);
  void rename_over(const RunRecord::Publish& p, int staged, int old, long long read_to);
  void grown(const RunRecord::Publish& p, int staged, int old, const std::string& held);
  void fresh_file(const RunRecord::Publish& p, std::string_view own, int before,
                  const std::string& held);
  [[noreturn]] void cannot_tell(const RunRecord::Publish& p);
  bool lock_ours(Folder folder) const;
  void take_lock(Folder folder);
  void mark_published();
  void remove_locks();
  void write_week_and_state(int state_fd);
  void remove_record();
  void sweep();
};

// Where neither the staged file nor the target shows whether the messages are out.
void Settle::cannot_tell(const RunRecord::Publish& p) {
  const int i = static_cast<int>(p.staged.folder);
  stop_5(f.shown[i] + p.staged.last + ": the stopped run's staged file is gone, and " +
         f.target[i] +
         " is not that file; it cannot be told whether the board got the stopped "
         "run's messages. The record is kept: if the board has them, remove " +
         record_shown + " and advance the week in marune.id by hand; if not, remove " +
         record_shown + " to run the week again");
}

// True where the stopped run's lock in that folder still holds its owner line: the board
// has not taken the target since.
bool Settle::lock_ours(Folder folder) const {
  for (int i = 0; i < r.lock_count; ++i) {
    const RunRecord::Lock& l = r.locks[i];
    const os::Place& at = f.lock[static_cast<int>(folder)];
    if (l.folder == folder) return at.found() && board::holds_owner(at, l.last, l.owner);
  }
  return false;
}

// The board's lock where the stopped run's is gone: the settle publishes under it too.
void Settle::take_lock(Folder folder) {
  if (lock_ours(folder)) return;
  const std::string& shown = f.target[static_cast<int>(folder)];
  const std::string lock = board::import_lock_name(cp865_to_host(shown));
  taken.take(lock, host_to_cp865(lock), Where::current());
}

// One target's part of the stopped publish, as the target stands now:
// - the staged file itself, or a file that holds the run's own messages: done;
// - the file copied (its inode, and its first bytes as they were copied): it takes the
//   staged file's messages, and what was added to it since is kept, after the run's own
//   where the staged file takes its name, before them where it is written in place;
// - gone (the board took it): only the run's own messages take its name;
// - another file, where the board may have taken the one copied (the stopped run's lock
//   holds its owner line no more), or where nothing was there, or that is empty: the run's
//   own messages go after what it holds;
// - anything else (changed while the stopped run's lock stood) stops with 5 and keeps the
//   record.
void Settle::publish(const RunRecord::Publish& p) {
  const int i = static_cast<int>(p.staged.folder);
  os::Place& t = f.place[i];
  const std::string& target = f.target[i];
  folder(p.staged);
  const bool held_back = lock_ours(p.staged.folder);
  if (!g_on_paper) take_lock(p.staged.folder);
  Open staged{open_staged(t, p)};
  if (staged.fd < 0 && errno != ENOENT)
    cannot(p.staged, "cannot be opened (" + reason_of(errno) +
                         "); the stopped run's messages are kept there; they are published by "
                         "the next run once it can be read");
  os::FileIdentity now;
  if (t.identity_now(now) == 0 && same_file(now, p.staged.id)) return;
  if (staged.fd < 0) cannot_tell(p);
  Open old{t.open_file(p.in_place ? O_RDWR : O_RDONLY)};
  std::string held, mine;
  if ((old.fd < 0 && errno != ENOENT) || (old.fd >= 0 && os::identity(old.fd, now) < 0) ||
      !read_range(old.fd, 0, -1, held) || !read_range(staged.fd, 0, p.size, mine))
    stop_5(target + ": cannot be read (" + reason_of(errno) +
           "); the stopped run's messages are kept in " + p.staged.last +
           "; the next run tries again");
  const std::string_view copied = std::string_view(mine).substr(0, static_cast<size_t>(p.cut));
  const std::string_view own = std::string_view(mine).substr(static_cast<size_t>(p.own));
  const bool same =
      old.fd >= 0 && p.copied && same_file(now, p.copied_id) && held.starts_with(copied);
  if (old.fd >= 0 && !same && !own.empty() && held.find(own) != std::string::npos) return;
  if (old.fd >= 0 && !same && p.copied && held_back && now.size > 0)
    cannot(p.staged,
           target +
               (same_file(now, p.copied_id) ? " changed since the stopped run copied it"
                                            : " is another file than the stopped run copied") +
               ", while its lock stood; nothing was done; the record is kept. Once " + target +
               " holds what the board is to import, remove " + record_shown +
               " to run the week again");
  m.settled_messages_ += messages_in(own);
  if (p.in_place) {
    if (old.fd < 0)
      cannot(p.staged, target +
                           " is gone; the stopped run's messages are kept here; they are "
                           "written once " +
                           target + " is there again (an empty file will do)");
    if (g_on_paper) return;
    const long long from = same ? p.cut : p.own;
    int r2 = board::ImportFile::write_in_place(
        old.fd, same ? p.cut : 0, same ? p.copied_state.size : 0, staged.fd, p.size, p.own, from);
    if (r2 == board::ImportFile::kInPlaceChanged)
      cannot(p.staged, target +
                           " changed since the stopped run copied it; nothing was done; the "
                           "record is kept. Once " +
                           target +
                           " holds what the board is to "
                           "import, remove " +
                           record_shown + " to run the week again");
    if (r2 < 0)
      stop_5(target + ": write: " + reason_of(errno) + "; the stopped run's messages are kept in " +
             p.staged.last + "; the next run writes them once");
    return;
  }
  if (g_on_paper) return;
  if (same) return grown(p, staged.fd, old.fd, held);
  // Gone, with nothing copied: all of it is the run's own.
  if (old.fd < 0 && p.own == 0) return rename_over(p, staged.fd, -1, 0);
  fresh_file(p, own, old.fd, held);
}

// The staged file takes the name; then what another program added to the file it
// replaced (`old`, read to `read_to`) while this ran goes after it.
void Settle::rename_over(const RunRecord::Publish& p, int staged, int old, long long read_to) {
  os::Place& t = f.place[static_cast<int>(p.staged.folder)];
  int err = t.replace(p.staged.last, staged) < 0 ? errno : t.folder_sync_error();
  std::string late;
  if (!err && !read_range(old, read_to, -1, late)) err = errno;
  os::FileIdentity end;
  if (!err && !late.empty() &&
      (os::identity(staged, end) < 0 ||
       os::write_at(staged, late.data(), late.size(), end.size) < 0 || os::sync(staged) < 0))
    err = errno;
  if (err)
    cannot(p.staged, "cannot take the name " + f.target[static_cast<int>(p.staged.folder)] + " (" +
                         reason_of(err) + "); the next run tries again");
}

// The file copied, grown only since: the bytes added go after the staged file's (after a
// Ctrl-Z nothing is a message), which then takes the name.
void Settle::grown(const RunRecord::Publish& p, int staged, int old, const std::string& held) {
  std::string_view added;
  if (p.cut == p.copied_state.size && held.size() > static_cast<size_t>(p.cut))
    added = std::string_view(held).substr(static_cast<size_t>(p.cut));
  if (os::truncate(staged, p.size) < 0 ||
      os::write_at(staged, added.data(), added.size(), p.size) < 0 || os::sync(staged) < 0)
    cannot(p.staged, "cannot be written (" + reason_of(errno) +
                         "); the stopped run's messages are kept there; the next run tries again");
  rename_over(p, staged, old, static_cast<long long>(held.size()));
}

// The run's own messages after what the target holds now (`before`, -1 for none), in a new
// file of the target's attributes that takes its name; then what was added meanwhile.
void Settle::fresh_file(const RunRecord::Publish& p, std::string_view own, int before,
                        const std::string& held) {
  os::Place& t = f.place[static_cast<int>(p.staged.folder)];
  char tmp[kNameMax + 32];
  int slot = -1;
  Open fd{create_registered_temp(t, tmp, sizeof tmp, slot)};
  int err = fd.fd < 0 ? errno : 0;
  if (!err &&
      (t.take_attributes(fd.fd, before) < 0 || os::write_all(fd.fd, held.data(), held.size()) < 0 ||
       os::write_all(fd.fd, own.data(), own.size()) < 0 || os::sync(fd.fd) < 0)) {
    err = errno;
    t.remove(tmp);
  }
  if (slot >= 0) unregister_temp_file(slot);
  if (err)
    cannot(p.staged, "its messages cannot be written to " +
                         f.target[static_cast<int>(p.staged.folder)] + " (" + reason_of(err) +
                         "); they are kept there; the next run tries again");
  RunRecord::Publish made = p;
  const size_t n = strnlen(tmp, sizeof made.staged.last - 1);
  std::memcpy(made.staged.last, tmp, n);
  made.staged.last[n] = 0;
  rename_over(made, fd.fd, before, static_cast<long long>(held.size()));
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

// The stopped run's locks, where they still hold its owner line: any other is the board's.
// A folder that is not there keeps the record: its lock would hold the board back.
void Settle::remove_locks() {
  if (int err = g_on_paper ? 0 : taken.release())
    stop_5("the board's lock: cannot be removed (" + reason_of(err) + "); remove it by hand");
  for (int i = 0; i < r.lock_count; ++i) {
    const RunRecord::Lock& n = r.locks[i];
    const int at = static_cast<int>(n.folder);
    const os::Place& t = f.lock[at];
    if (!t.found())
      stop_5((f.shown[at].empty() ? std::string("./") : f.shown[at]) + ": cannot be opened (" +
             reason_of(f.lock_error[at]) + "); the stopped run's lock " + n.last +
             " may still stand there; the record is kept, and the next run removes it once the "
             "folder is back");
    if (g_on_paper) continue;
    if (board::remove_own_lock(t, n.last, n.owner) < 0)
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
  if (g_on_paper) return;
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
    if (!host.empty()) s.f.error[i + 1] = s.f.place[i + 1].find(host.c_str());
    // By the name the publish found it under: the file a permitted link leads to.
    const std::string_view found =
        s.f.place[i + 1].found() ? std::string_view(s.f.place[i + 1].last()) : last_of(host);
    if (s.r.targets[i][0] && found != s.r.targets[i]) return "a target the settings do not name";
    if (!host.empty())
      s.f.lock_error[i + 1] = s.f.lock[i + 1].find_name(board::import_lock_name(host).c_str());
  }
  for (int i = 0; i < s.r.lock_count; ++i) {
    const int at = static_cast<int>(s.r.locks[i].folder);
    if (board::import_lock_name(last_of(cp865_to_host(s.f.target[at]))) != s.r.locks[i].last)
      return "a lock of no target";
  }
  return nullptr;
}

}  // namespace

// Before the week file is read: a run that was stopped is finished, or its files are
// removed, so that this run goes on from where that one left the station. A dry run only
// says so.
void Marune::settle_last_run() {
  Settle s{*this, {}, {}, record_name_.str(), pending_state_name_.str(), {}};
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
  g_on_paper = dry_run_;
  const char* why = s.r.read(text);
  if (!why) why = find_folders(s);
  if (!why && s.r.has_state && state_last != s.r.state.last) why = "a state file of another name";
  if (why)
    stop_5(s.record_shown + ": not a record of this program (" + why +
           "); nothing was done. Remove it once the stopped run's messages are seen to");
  if (s.r.pending) {
    if (!s.r.published) {
      for (int i = 0; i < s.r.file_count; ++i)
        s.publish(s.r.files[i]);
      if (!dry_run_) s.mark_published();
    }
    s.remove_locks();
    s.write_week_and_state(state);
  } else {
    if (state >= 0) os::close(state);
    s.remove_locks();
  }
  if (dry_run_) {
    // The preview goes on from where the settle leaves the station: the stopped run's
    // week is out, and so is what its state counts.
    settled_messages_ = 0;
    if (s.r.pending && s.r.has_week) settled_week_ = s.r.week;
    if (s.r.pending && s.r.has_state) state_name_ = pending_state_name_;
    STDERR_LINE(s.r.pending ? "marune: " + record_name_.str() +
                                  ": the last run was stopped after its commit point; a real run "
                                  "publishes its messages first, then goes on as shown"
                            : "marune: " + record_name_.str() +
                                  ": the last run was stopped before it published; a real run "
                                  "removes its files first");
    return;
  }
  if (s.r.pending) settled_run_ = true;
  // What the stopped run left goes while the record still names where it lies.
  s.sweep();
  s.remove_record();
  STDERR_LINE(s.r.pending ? "marune: the last run was stopped after its commit point; its publish "
                            "is finished and its week and state are written now"
                          : "marune: the last run was stopped before it published; it changed "
                            "nothing");
}

}  // namespace marune
