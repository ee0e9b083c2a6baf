// The Linux board's logs: which of them a run reads and from where, and the state file
// that keeps, for each log, the file it was and how far it has been read.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "clock.hpp"
#include "file_time.hpp"
#include "folder.hpp"
#include "marune.hpp"
#include "number_field.hpp"
#include "system_log.hpp"
#include "week.hpp"

namespace marune {

using namespace kit;

namespace {

// A known log (see same_log) is read on from where the last run stopped, if the file
// opened is still the one listed and has not shrunk; any other is read from its start.
long long resume_at(const WeekLog& l, const os::FileIdentity& id) {
  bool same =
      l.known && l.now.device == id.device && l.now.inode == id.inode && id.size >= l.read_to;
  return same ? l.read_to : 0;
}

// One of the folder's names; the logs among them are noted with their identity. A log
// that goes between the listing and the look is not there; any other failure to look at
// one is kept for the run to stop on, once the listing is done.
void take_name(const char* name, void* ctx) {
  Marune& m = *static_cast<Marune*>(ctx);
  int p = board::place_of_log_name(name);
  if (p < 0) return;
  WeekLog& l = m.week_logs_[p];
  int err = 0;
  l.present = FILE_IDENTITY(m.log_name(p).view(), l.now, err);
  if (err && err != ENOENT && !m.look_error_) {
    m.look_error_ = err;
    m.look_error_place_ = p;
  }
}

}  // namespace

// A look at a log, its folder, the week file or the state file that fails for any reason
// but "not there" stops the run before anything is written: an error taken for an absence
// would read a log again from its start, or report a week without one of its logs.
void cannot_look(int err, FileOp op, std::string_view name) {
  FILE_ERROR(map_errno(err, op), op, err, name);
}

// Whether the named file is there: false only for ENOENT.
bool file_there(std::string_view name) {
  long long t = 0;
  int err = 0;
  if (FILE_TIME(name, t, err)) return true;
  if (err != ENOENT) cannot_look(err, FileOp::open, name);
  return false;
}

FileName Marune::log_name(int p) const {
  return board::log_name(log_folder_, p);
}

// A station whose log for the week has the DOS name is read as it always was. Otherwise
// the board's logs are fbblogYY.WW in the same folder (IB), by the board's week rule;
// every log but the one it writes now is finished. Where no log can be chosen, LOGFIL
// keeps the DOS name and its open stops the run.
void Marune::find_log() {
  if (file_there(LOGFIL.view())) return;
  log_folder_ = IB;
  int err = 0;
  if (!LIST_FOLDER(log_folder_.view(), take_name, this, err)) {
    // No folder: the DOS name's open says so. Else the folder could not be read.
    if (err == ENOENT) return;
    cannot_look(err, FileOp::read,
                log_folder_.empty() ? std::string_view(".") : log_folder_.view());
  }
  if (look_error_) cannot_look(look_error_, FileOp::open, log_name(look_error_place_).view());
  const board::Week now = board::week_at(NOW());
  current_log_ = board::log_place(now.yy, now.ww);
  name_days();
  first_ = !file_there(state_name_.view());
  // A new station with no finished log yet has nothing to report; a folder without the
  // board's logs is no Linux station.
  if (first_ && no_week_file_ && !newest_finished_week()) {
    linux_logs_ = week_logs_.any_present();
    return;
  }
  if (first_) {
    // With no log of the week at all, the open of the name looked for stops the run.
    if (!first_run()) {
      name_missing_log();
      return;
    }
  } else {
    read_state_file();
    new_lines();
  }
  linux_logs_ = true;
  // In the order the board wrote them: by their names.
  std::sort(reading_order_.begin(), reading_order_.begin() + reading_count_,
            [this](int a, int b) { return written_before(a, b); });
  if (reading_count_ == 0) return;
  LOGFIL = log_name(reading_order_[0]);
  // The report names the week of the newest log read, and the week file the one after.
  LOGNR = static_cast<Integer>(board::week_of_place(reading_order_[reading_count_ - 1]));
}

// Without a state file the week in the week file is reported as it always was: the
// newest log of that number and, where the board split the week at a year end, the
// other year's log of that number written within 14 days before it (the two halves of a
// week 52, or a Dec 31 and a two-week week 1); a log the board still writes waits. Every
// log older than those was reported by the runs before, and counts as read; newer ones
// are left for the next run.
//
// Old and new go by the board's names, not by the logs' times: a log put back from a copy,
// or touched, keeps its place among the others. A log whose time disagrees is named in
// the run's line.
bool Marune::first_run() {
  if (LOGNR < 1 || LOGNR > kWeeks) return false;
  int newest = -1;
  for (int yy = 0; yy < 100; ++yy) {
    const int p = board::log_place(yy, LOGNR);
    if (week_logs_.present(p) && (newest < 0 || written_before(newest, p))) newest = p;
  }
  if (newest < 0) return false;
  note_time_disagreement();
  first_wait_ = newest;
  const int written = log_written_now();
  int oldest = -1;
  for (int yy = 0; yy < 100; ++yy) {
    int p = board::log_place(yy, LOGNR);
    if (!week_logs_.present(p)) continue;
    const WeekLog& l = week_logs_[p];
    if (p == written || l.last_day < week_logs_[newest].last_day - 14) continue;
    reading_order_[reading_count_++] = static_cast<int16_t>(p);
    if (oldest < 0 || written_before(p, oldest)) oldest = p;
  }
  if (reading_count_ == 0) return true;
  for (int p = 0; p < kWeekLogs; ++p) {
    if (!week_logs_.present(p)) continue;
    WeekLog& l = week_logs_[p];
    if (!written_before(p, oldest)) {
      week_start(p);
      continue;
    }
    note_read(p, l.now, l.now.size);
  }
  // Nothing new until a log of the week holds a whole line: a record still being written
  // is no week to report.
  int n = 0;
  for (int i = 0; i < reading_count_; ++i) {
    const int p = reading_order_[i];
    if (whole_line_from(p, resume_at(week_logs_[p], week_logs_[p].now)))
      reading_order_[n++] = static_cast<int16_t>(p);
  }
  reading_count_ = n;
  return true;
}

// Each log's last day by its name, for the order of the board's names.
void Marune::name_days() {
  const std::time_t now = NOW();
  const std::tm* d = std::localtime(&now);
  const long today = d ? board::day_number(d->tm_year + 1900, d->tm_mon + 1, d->tm_mday) : 0;
  for (int p = 0; p < kWeekLogs; ++p) {
    if (week_logs_.present(p))
      week_logs_[p].last_day = static_cast<int32_t>(
          board::last_day_of({board::year_of_place(p), board::week_of_place(p)}, today));
  }
}

bool Marune::written_before(int a, int b) const {
  const WeekLog &la = week_logs_[a], &lb = week_logs_[b];
  if (la.last_day != lb.last_day) return la.last_day < lb.last_day;
  return la.now.mtime_ns != lb.now.mtime_ns ? la.now.mtime_ns < lb.now.mtime_ns : a < b;
}

// The first log, in the order of the names, that changed before one of an earlier name.
void Marune::note_time_disagreement() {
  std::array<int16_t, kWeekLogs> order;
  int n = 0;
  for (int p = 0; p < kWeekLogs; ++p)
    if (week_logs_.present(p)) order[n++] = static_cast<int16_t>(p);
  std::sort(order.begin(), order.begin() + n,
            [this](int a, int b) { return written_before(a, b); });
  int latest = -1;  // the log of the latest time so far
  for (int i = 0; i < n; ++i) {
    const int p = order[i];
    if (latest >= 0 && week_logs_[p].now.mtime_ns < week_logs_[latest].now.mtime_ns) {
      time_note_ = whole_name(log_name(latest).str()) + " changed after " +
                   whole_name(log_name(p).str()) + ", taken in the order of the board's names";
      return;
    }
    if (latest < 0 || week_logs_[p].now.mtime_ns >= week_logs_[latest].now.mtime_ns) latest = p;
  }
}

// Where the folder holds logs of the board, the station is a Linux one: the stop names the
// board's name for the week, in the newest year it can be, not the DOS name. A week the
// board never writes (0, 53 and above) keeps the DOS name.
void Marune::name_missing_log() {
  if (LOGNR < 1 || LOGNR > kWeeks) return;
  if (!week_logs_.any_present()) return;
  const board::Week now = board::week_at(NOW());
  const int yy = LOGNR <= now.ww ? now.yy : (now.yy + 99) % 100;
  LOGFIL = log_name(board::log_place(yy, LOGNR));
}

void Marune::note_read(int p, const os::FileIdentity& id, long long to) {
  WeekLog& l = week_logs_[p];
  l.known = true;
  l.device = id.device;
  l.inode = id.inode;
  l.read_to = to;
  int length = kHeadBytes;
  int err = 0;
  if (!FILE_FINGERPRINT(log_name(p).view(), length, l.head_hash, err))
    cannot_look(err, FileOp::read, log_name(p).view());
  l.head_length = static_cast<int16_t>(length);
}

// A log is known by its content: one at least as long as what was read of it, whose first
// bytes still match the fingerprint, is the log noted, whatever its device and inode (a
// remount, a restore, another disk order at boot, a copy put back under a new inode).
// The first bytes are compared over the length noted, so that a log noted while shorter
// than kHeadBytes still matches once it has grown. A log noted without a fingerprint (an
// older state file) is known only by its device and inode.
//
// A log shorter than what was read of it whose first bytes still match is an older copy
// of the log read, put back: reading it again from its start would report its downloads a
// second time, and what it lacks cannot be told. The run stops and says so.
bool Marune::same_log(int p) const {
  const WeekLog& l = week_logs_[p];
  if (!l.known) return false;
  if (l.head_length < 0)
    return l.now.size >= l.read_to && l.device == l.now.device && l.inode == l.now.inode;
  int length = l.head_length;
  uint32_t hash = 0;
  int err = 0;
  if (!FILE_FINGERPRINT(log_name(p).view(), length, hash, err))
    cannot_look(err, FileOp::read, log_name(p).view());
  if (length != l.head_length || hash != l.head_hash) return false;
  if (l.now.size >= l.read_to) return true;
  const std::string name = log_name(p).str();
  STDERR_LINE("marune: " + name + ": " + std::to_string(l.now.size) + " bytes, shorter than the " +
              std::to_string(l.read_to) +
              " already read, with the same first bytes: an older copy of it? Put the whole "
              "log back, or remove its line from " +
              state_name_.str() + " to have it read again from its start");
  SYSTEM_LOG("stopped: " + whole_name(name) + " is shorter than what was read of it");
  HALT(5);
}

// A log whose new bytes hold no line end holds nothing new yet: its last record is still
// being written (the board writes in blocks), and waits for the next run.
bool Marune::whole_line_from(int p, long long offset) {
  log_file_.open_read(log_name(p));
  log_file_.read_ctrl_z_as_byte();
  seek_log(p, offset);
  bool whole = !log_file_.eof();
  if (whole) {
    log_file_.skip_line();
    whole = !log_file_.line_unfinished();
  }
  log_file_.close();
  return whole;
}

// A log that the first run reads, or leaves for the next, may also hold a year-old week
// of the same name (the board appends to a file that exists): its recent records begin
// at the first line dated (MMDD) with one of the days the board wrote under that name in
// the two weeks up to the file's last change. What lies before that line counts as read.
// A log without such a line is read whole.
void Marune::week_start(int p) {
  WeekLog& l = week_logs_[p];
  const std::time_t last = static_cast<std::time_t>(l.now.mtime_ns / 1000000000LL);
  char days[14][5] = {};
  int n = 0;
  for (int back = 0; back < 14; ++back) {
    const std::time_t t = last - back * 86400;
    const std::tm* d = std::localtime(&t);
    if (!d || !(board::week_of_date(d->tm_year + 1900, d->tm_mon + 1, d->tm_mday) ==
                board::Week{board::year_of_place(p), board::week_of_place(p)}))
      continue;
    const int mm = d->tm_mon + 1, dd = d->tm_mday;
    const char mmdd[5] = {static_cast<char>('0' + mm / 10), static_cast<char>('0' + mm % 10),
                          static_cast<char>('0' + dd / 10), static_cast<char>('0' + dd % 10), 0};
    std::memcpy(days[n++], mmdd, sizeof mmdd);
  }
  log_file_.open_read(log_name(p));
  log_file_.read_ctrl_z_as_byte();
  while (!log_file_.eof()) {
    const long long at = log_file_.offset();
    log_file_.read_line(IB);
    for (int i = 0; i < n; ++i) {
      if (COPY_VIEW(IB, 1, 4) != days[i]) continue;
      if (at > 0 && log_file_.identity(log_identity_)) note_read(p, log_identity_, at);
      log_file_.close();
      return;
    }
  }
  log_file_.close();
}

// With a state file: every finished log that holds new whole lines beyond what was read
// of it. A log that is not the one noted (another file, or one rewritten in place by a
// copytruncate) is a new file, read from its start.
void Marune::new_lines() {
  for (int p = 0; p < kWeekLogs; ++p) {
    if (!week_logs_.present(p)) continue;
    WeekLog& l = week_logs_[p];
    l.known = same_log(p);
    if (p == current_log_) continue;
    const long long from = resume_at(l, l.now);
    if (l.now.size > from && whole_line_from(p, from))
      reading_order_[reading_count_++] = static_cast<int16_t>(p);
  }
  // Late lines of logs reported before, with no download among them (the board's own
  // shutdown lines, written into last week's log after a run at Sunday midnight read it),
  // are nothing new: no report of zeros for a week reported already. They are read again
  // with whatever comes after them.
  const bool only_late_lines =
      std::all_of(reading_order_.begin(), reading_order_.begin() + reading_count_, [this](int p) {
        const long long from = resume_at(week_logs_[p], week_logs_[p].now);
        return from > 0 && !download_from(p, from);
      });
  if (only_late_lines) reading_count_ = 0;
}

// Whether the whole lines after offset hold a download record of any kind.
bool Marune::download_from(int p, long long offset) {
  log_file_.open_read(log_name(p));
  log_file_.read_ctrl_z_as_byte();
  seek_log(p, offset);
  bool found = false;
  while (!found && !log_file_.eof()) {
    const std::string_view line = log_file_.read_view(IB);
    if (log_file_.line_unfinished()) break;
    found = download_record(line, true);
  }
  log_file_.close();
  return found;
}

// The state file: comment lines ("#") and lines "fbblogYY.WW device inode offset", each
// followed by the length and hash (8 hex digits) of the log's first bytes, where known.
void Marune::read_state_file() {
  state_file_.open_read(state_name_);
  state_file_.refuse_above(kOwnFileMax, kOwnFileTooLarge);
  while (!state_file_.eof()) {
    state_file_.read_line(IB);
    std::string_view line = IB.view();
    if (line.empty() || line[0] == '#') continue;
    bool carried_good = false;
    if (carried_line(line, carried_good)) {
      if (!carried_good) bad_state_file();
      continue;
    }
    int p = board::place_of_log_name(line.substr(0, 11));
    std::string_view rest = line.size() > 11 ? line.substr(11) : std::string_view();
    WeekLog l;
    bool good = p >= 0 && take_number(rest, l.device) && take_number(rest, l.inode) &&
                take_number(rest, l.read_to) && l.read_to >= 0;
    if (good && !rest.empty())
      good = take_number(rest, l.head_length) && l.head_length >= 0 &&
             l.head_length <= kHeadBytes && take_number(rest, l.head_hash, 16);
    if (!good || !rest.empty()) bad_state_file();
    WeekLog& u = week_logs_[p];
    u.known = true;
    u.device = l.device;
    u.inode = l.inode;
    u.read_to = l.read_to;
    u.head_length = l.head_length;
    u.head_hash = l.head_hash;
  }
  state_file_.close();
}

void Marune::bad_state_file() {
  GOTOXY(15, 21);
  WRITELN("Error in state file " + state_name_.str() + " (remove it to start over)");
  HALT(1);
}

void Marune::open_log() {
  previous_yd_ = false;
  if (!linux_logs_) {
    log_file_.open_read(LOGFIL);
    // The scan meets a Ctrl-Z in the mask of each window's control bytes.
    log_file_.ctrl_z_found_by_reader();
    return;
  }
  const int p = reading_order_[reading_index_];
  LOGFIL = log_name(p);
  log_file_.open_read(LOGFIL);
  // The board's log is no DOS text: a Ctrl-Z there is a byte of a record (a file name).
  log_file_.read_ctrl_z_as_byte();
  if (!log_file_.identity(log_identity_)) cannot_look(errno, FileOp::read, LOGFIL.view());
  const long long from = resume_at(week_logs_[p], log_identity_);
  seek_log(p, from);
  go_on_from(p, from);
}

// A seek in a log that fails stops the run: the log would be taken as holding nothing new.
void Marune::seek_log(int p, long long offset) {
  if (offset > 0 && !log_file_.seek(offset)) cannot_look(errno, FileOp::read, log_name(p).view());
}

bool Marune::next_log() {
  if (!linux_logs_) return false;
  const int p = reading_order_[reading_index_];
  week_logs_[p].present = true;
  note_read(p, log_identity_, log_file_.offset());
  if (reading_index_ + 1 >= reading_count_) return false;
  log_file_.close();
  ++reading_index_;
  open_log();
  return true;
}

// The log the board writes now: the week's, by the date; but on a Sunday, until the board's
// housekeeping restart makes that log, still the one of the day before.
int Marune::log_written_now() const {
  if (week_logs_[current_log_].present) return current_log_;
  const std::time_t now = NOW();
  const std::tm* today = std::localtime(&now);
  if (!today || today->tm_wday != 0) return current_log_;
  std::tm before = *today;
  before.tm_mday -= 1;
  before.tm_hour = 12;
  before.tm_isdst = -1;
  const std::time_t t = std::mktime(&before);
  if (t == static_cast<std::time_t>(-1)) return current_log_;
  const board::Week week = board::week_at(t);
  const int p = board::log_place(week.yy, week.ww);
  return week_logs_[p].present ? p : current_log_;
}

// A run with nothing to report changes nothing: no report, no notices, no new week.
void Marune::nothing_new() {
  const std::string written = log_name(log_written_now()).str();
  const std::string line = "Nothing new to report; the board now writes " + written;
  GOTOXY(15, 15);
  WRITELN(line);
  // A first run says which log it reads once the board is done with it, and a log whose
  // time disagrees with its name.
  const std::string waits = first_wait_ >= 0 ? log_name(first_wait_).str() : written;
  auto more = [&](bool whole) {
    std::string m;
    if (first_)
      m = "the first run reads " + (whole ? whole_name(waits) : waits) +
          " once the board has finished it";
    if (!time_note_.empty()) m += (m.empty() ? "" : "; ") + time_note_;
    return m.empty() ? m : "; " + m;
  };
  if (!more(false).empty()) {
    GOTOXY(15, 16);
    WRITELN(more(false).substr(2));
  }
  // From cron or a timer a quiet week sends no mail; the system log has it. A dry run
  // shows it always.
  if (!unattended() || dry_run_) STDERR_LINE("marune: " + line + more(false));
  SYSTEM_LOG(settled_part() + "nothing new: the board writes " + whole_name(written) +
             more(true));
}

// Opened with the week file, before the scan; written after the publish.
void Marune::write_state_file() {
  state_file_.write(state_text());
  state_file_.close();
}

std::string Marune::state_text() const {
  std::string text =
      "# How far MARUNE has read each of the board's logs: name, device, inode, offset,\r\n"
      "# and the length and hash of the log's first bytes.\r\n"
      "# Remove this file to start over from the week in marune.id.\r\n";
  for (int p = 0; p < kWeekLogs; ++p) {
    const WeekLog& l = week_logs_[p];
    if (!l.present || !l.known) continue;
    std::string line = log_name(p).str().substr(log_folder_.length());
    line += " " + std::to_string(l.device) + " " + std::to_string(l.inode) + " " +
            std::to_string(l.read_to);
    if (l.head_length >= 0) {
      char hash[9];
      std::snprintf(hash, sizeof hash, "%08x", static_cast<unsigned>(l.head_hash));
      line += " " + std::to_string(l.head_length) + " " + hash;
    }
    text += line + "\r\n";
  }
  return text + carried_text();
}

}  // namespace marune
