// The run's own record: how a run commits, so that the next run can finish it wherever it
// was stopped (by a signal, a failure or a power loss). The record's text and the names
// and forms of its files are in run_record.hpp; settle.cpp reads it.
//
// - Before its first new file a run writes the record's start (its targets), and a line
//   for each board's lock it takes; none of that needs a disk sync, as it only says where
//   files may lie that are to be removed.
// - The commit point: every staged file whole and synced, the board's locks with their
//   owner lines synced, the state as the run will write it in marune.pos.new (synced),
//   each with its folder; then the record, rewritten whole with `pending`, synced and
//   renamed over its start, the station's folder synced.
// - Then each staged file takes its target's name (the rename made durable), or is written
//   into a target written in place after the size the record keeps; then `published` is
//   added to the record (synced), and the board's locks go.
// - Then the state file and the week file, each durable; the record goes last (its
//   removal synced), and marune.pos.new after it.
// A record that is not pending means nothing was published; a pending one is finished by
// the next run, never undone.
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "cp865.hpp"
#include "marune.hpp"
#include "os_file.hpp"
#include "os_place.hpp"
#include "program.hpp"
#include "stop.hpp"
#include "stop_on.hpp"
#include "temp_files.hpp"

namespace marune {

using namespace kit;
using board::stop_on;

// A file of the run's own in the station's folder, written whole: a new file beside it
// (registered before it is made, mode 0600), synced, renamed over the name, the folder
// synced. The new file's identity goes to id.
void write_own_file(std::string_view shown, std::string_view text, os::FileIdentity& id, Where w) {
  os::Place p;
  if (int err = p.find(cp865_to_host(shown).c_str())) {
    errno = err;
    stop_on(FileOp::create, shown, w);
  }
  char tmp[kNameMax + 32];
  int slot;
  int fd = create_registered_temp(p, tmp, sizeof tmp, slot);
  if (fd < 0) stop_on(FileOp::create, shown, w);
  auto stop = [&](FileOp op) {
    int err = errno;
    os::close(fd);
    p.remove(tmp);
    unregister_temp_file(slot);
    errno = err;
    stop_on(op, shown, w);
  };
  if (os::write_all(fd, text.data(), text.size()) < 0 || os::sync(fd) < 0) stop(FileOp::write);
  if (os::identity(fd, id) < 0 || p.replace(tmp, fd) < 0) stop(FileOp::close);
  unregister_temp_file(slot);
  os::close(fd);
  if (int err = p.folder_sync_error()) {
    errno = err;
    stop_on(FileOp::close, shown, w);
  }
}

namespace {

void set_name(RunRecord::Name& n, Folder f, const char* last, const os::FileIdentity& id) {
  n.folder = f;
  std::snprintf(n.last, sizeof n.last, "%s", last);
  n.id = {id.device, id.inode};
}

// Removes the record's name: 0, or errno (none there is no failure).
int remove_name(const os::Place& p, const char* last) {
  if (p.remove(last) < 0 && errno != ENOENT) return errno;
  return 0;
}

}  // namespace

RecordKeeper::~RecordKeeper() {
  if (state != State::started) return;
  // The run stopped before its commit point: nothing to settle.
  if (place.found()) place.remove(place.last());
  unregister_temp_file(slot);
}

std::string Marune::pending_state_last() const {
  return std::string(last_of(cp865_to_host(pending_state_name_.view())));
}

void RecordKeeper::hold() noexcept {
  unregister_temp_file(slot);
  slot = -1;
}

void RecordKeeper::pending(const board::Staged* files, int n, Where w) {
  m_->record_pending(files, n, w);
}

bool RecordKeeper::dropped() noexcept {
  if (state == State::none || !place.found()) return true;
  // The state copy goes before the record, here only: no publish is left for it.
  if (remove_name(place, m_->pending_state_last().c_str()) || remove_name(place, place.last()) ||
      place.sync_folder())
    return false;
  unregister_temp_file(slot);
  slot = -1;
  state = State::none;
  return true;
}

// Made before the run's first new file, so that a run killed outright leaves word of where
// its new files may lie. Without it a run stopped at the wrong moment would send its
// messages twice: a folder that takes no new file for this account stops the run, before
// anything is written. A test run, which advances no week, needs none.
void Marune::begin_record() {
  RecordKeeper& k = record_;
  if (int err = k.place.find(cp865_to_host(record_name_.view()).c_str())) {
    errno = err;
    stop_on(FileOp::create, record_name_.view(), Where::current());
  }
  k.record = RunRecord();
  int i = 0;
  // Each target by the name the publish finds it under: the file a permitted link leads to.
  for (const Text* t : {&YAPPFIL, &POSTFIL}) {
    os::Place target;
    if (!t->empty() && target.find(cp865_to_host(t->view()).c_str()) == 0)
      std::snprintf(k.record.targets[i], RunRecord::kNameCap, "%s", target.last());
    ++i;
  }
  // Registered before it is made: a signal at any point leaves no record of nothing.
  k.slot = register_temp_file_at(k.place.folder(), k.place.last());
  int fd = k.place.create_named(k.place.last());
  if (fd < 0) {
    unregister_temp_file(k.slot);
    k.slot = -1;
    // Said once the week file's own refusal, where it has one, was said first.
    if (errno == EACCES || errno == EPERM || errno == EROFS) {
      if (update_) no_record_err_ = errno;
      return;
    }
    stop_on(FileOp::create, record_name_.view(), Where::current());
  }
  k.state = RecordKeeper::State::started;
  const std::string text = k.record.text();
  if (os::write_all(fd, text.data(), text.size()) < 0) {
    os::close(fd);
    stop_on(FileOp::write, record_name_.view(), Where::current());
  }
  if (os::close(fd) < 0) stop_on(FileOp::close, record_name_.view(), Where::current());
}

void Marune::no_record_stop() const {
  if (!no_record_err_) return;
  const std::string_view shown = record_name_.view();
  const size_t slash = shown.rfind('/');
  STDERR_LINE("marune: " +
              (slash == std::string_view::npos ? std::string("./")
                                               : std::string(shown.substr(0, slash + 1))) +
              ": takes no new file for this account (" + std::strerror(no_record_err_) +
              "); a run keeps its record marune.run there, so nothing was done");
  HALT(5);
}

void RecordKeeper::locked(int target, const char* lock, const os::FileIdentity& id,
                          std::string_view owner, Where w) {
  if (state != State::started) return;
  const Folder f = static_cast<Folder>(target + 1);
  const int i = record.lock_slot(f, lock);
  if (i < 0) return;
  if (i == record.lock_count) ++record.lock_count;
  RunRecord::Lock& l = record.locks[i];
  set_name(l, f, lock, id);
  std::snprintf(l.owner, sizeof l.owner, "%.*s", static_cast<int>(owner.size()), owner.data());
  // Added to the record as it stands; like the record's start, it needs no disk sync.
  const std::string line = record_line(l) + "\n";
  int fd = place.open(O_WRONLY | O_APPEND | O_NONBLOCK);
  if (fd < 0 || os::write_all(fd, line.data(), line.size()) < 0) {
    int err = errno;
    if (fd >= 0) os::close(fd);
    errno = err;
    stop_on(FileOp::write, m_->record_name_.view(), w);
  }
  if (os::close(fd) < 0) stop_on(FileOp::close, m_->record_name_.view(), w);
}

// The commit point: the publish's files and locks are durable; the state as the run will
// write it goes to marune.pos.new, then the record in its pending form.
void Marune::record_pending(const board::Staged* files, int n, Where w) {
  RecordKeeper& k = record_;
  if (k.state != RecordKeeper::State::started) return at_stage(Stage::committed);
  at_stage(Stage::committing);
  RunRecord& r = k.record;
  r.pending = true;
  r.has_week = update_;
  r.week = LOGNR;
  r.has_state = update_ && linux_logs_;
  if (r.has_state) {
    os::FileIdentity id;
    write_own_file(pending_state_name_.view(), state_text(), id, w);
    set_name(r.state, Folder::station, pending_state_last().c_str(), id);
  }
  r.file_count = 0;
  for (int i = 0; i < n && i < RunRecord::kFiles; ++i) {
    RunRecord::Publish& p = r.files[r.file_count++];
    const board::Staged& s = files[i];
    p.in_place = s.in_place;
    p.cut = s.cut;
    p.size = s.id.size;
    p.own = s.own;
    set_name(p.staged, static_cast<Folder>(s.target + 1), s.name, s.id);
    p.copied = s.copied;
    p.copied_id = {s.copied_id.device, s.copied_id.inode};
    p.copied_state = {s.copied_id.size, s.copied_id.change_ns};
  }
  os::FileIdentity id;
  write_own_file(record_name_.view(), r.text(), id, w);
  k.state = RecordKeeper::State::pending;
  at_stage(Stage::committed);
}

// Rewritten whole, as at its pending: a full disk cannot leave half a line.
void RecordKeeper::published(Where w) {
  if (state != State::pending) return;
  record.published = true;
  os::FileIdentity id;
  write_own_file(m_->record_name_.view(), record.text(), id, w);
}

void RecordKeeper::stopped_after_commit(ProgramEnd& e, bool out) noexcept {
  // Without a record (a folder that takes no new file) there is nothing to finish from.
  if (state == State::pending) say_what_is_out(e, out);
}

void say_what_is_out(ProgramEnd& e, bool out) noexcept {
  if (!e.failure.present) return;
  // The line's reason, with what is out and what the next run does (lives to the end).
  static char reason[512];
  std::snprintf(reason, sizeof reason, "%s; %s", failure_reason(e),
                out ? "the messages are out; the next run finishes this run from marune.run "
                      "and does not send them again"
                    : "nothing is published yet; the next run publishes the messages this run "
                      "staged, from marune.run");
  e.failure.reason = reason;
}

// After the state file and the week file are durable. A failure here leaves a record the
// next run finishes as this run did: every message and the week are out already.
void Marune::end_record() {
  RecordKeeper& k = record_;
  if (k.state == RecordKeeper::State::none) return;
  unregister_temp_file(k.slot);
  k.slot = -1;
  k.state = RecordKeeper::State::none;
  const FileName* shown = &record_name_;
  int err = remove_name(k.place, k.place.last());
  if (!err) err = k.place.sync_folder();
  if (!err) {
    shown = &pending_state_name_;
    err = remove_name(k.place, pending_state_last().c_str());
  }
  if (err) {
    errno = err;
    static char reason[256];
    std::snprintf(reason, sizeof reason,
                  "%s; the messages are out and the week is written; the next run removes it",
                  std::strerror(err));
    file_refused(map_errno(err, FileOp::close), FileOp::close, reason, shown->view());
  }
}

}  // namespace marune
