// The Linux board's logs: which of them a run reads and from where, and the state file
// that keeps, for each log, the file it was and how far it has been read.
#include <algorithm>
#include <climits>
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

constexpr long long kDayNs = 86400LL * 1000000000LL;

// A known log (see same_log) is read on from where the last run stopped, if the file
// opened is still the one listed and has not shrunk; any other is read from its start.
long long resume_at(const WeekLog& l, const os::FileIdentity& id) {
  bool same =
      l.known && l.now.device == id.device && l.now.inode == id.inode && id.size >= l.read_to;
  return same ? l.read_to : 0;
}

// One of the folder's names; the logs among them are noted with their identity.
void take_name(const char* name, void* ctx) {
  Marune& m = *static_cast<Marune*>(ctx);
  int p = board::place_of_log_name(name);
  if (p < 0) return;
  WeekLog& l = m.week_logs_[p];
  l.present = FILE_IDENTITY(m.log_name(p).view(), l.now);
}

}  // namespace

FileName Marune::log_name(int p) const {
  return board::log_name(log_folder_, p);
}

// A station whose log for the week has the DOS name is read as it always was. Otherwise
// the board's logs are fbblogYY.WW in the same folder (IB), by the board's week rule;
// every log but the one it writes now is finished. Where no log can be chosen, LOGFIL
// keeps the DOS name and its open stops the run.
void Marune::find_log() {
  long long t = 0;
  if (FILE_TIME(LOGFIL.view(), t)) return;
  log_folder_ = IB;
  if (!LIST_FOLDER(log_folder_.view(), take_name, this)) return;
  const board::Week now = board::week_at(NOW());
  current_log_ = board::log_place(now.yy, now.ww);
  first_ = !FILE_TIME(state_name_.view(), t);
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
  // In the order the board wrote them; a log's last record is the newest in it.
  std::sort(reading_order_.begin(), reading_order_.begin() + reading_count_, [this](int a, int b) {
    long long ta = week_logs_[a].now.mtime_ns, tb = week_logs_[b].now.mtime_ns;
    return ta != tb ? ta < tb : a < b;
  });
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
bool Marune::first_run() {
  if (LOGNR < 1 || LOGNR > kWeeks) return false;
  long long newest = LLONG_MIN;
  for (int yy = 0; yy < 100; ++yy) {
    const int p = board::log_place(yy, LOGNR);
    if (week_logs_.present(p)) newest = std::max(newest, week_logs_[p].now.mtime_ns);
  }
  if (newest == LLONG_MIN) return false;
  long long oldest = LLONG_MAX;
  for (int yy = 0; yy < 100; ++yy) {
    int p = board::log_place(yy, LOGNR);
    if (!week_logs_.present(p)) continue;
    const WeekLog& l = week_logs_[p];
    if (p == current_log_ || l.now.mtime_ns < newest - 14 * kDayNs) continue;
    reading_order_[reading_count_++] = static_cast<int16_t>(p);
    oldest = std::min(oldest, l.now.mtime_ns);
  }
  if (reading_count_ == 0) return true;
  for (int p = 0; p < kWeekLogs; ++p) {
    if (!week_logs_.present(p)) continue;
    WeekLog& l = week_logs_[p];
    if (l.now.mtime_ns >= oldest) {
      week_start(p);
      continue;
    }
    note_read(p, l.now, l.now.size);
  }
  return true;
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
  const bool taken = FILE_FINGERPRINT(log_name(p).view(), length, l.head_hash);
  l.head_length = static_cast<int16_t>(taken ? length : -1);
}

// A log is known by its content: one at least as long as what was read of it, whose first
// bytes still match the fingerprint, is the log noted, whatever its device and inode (a
// remount, a restore, another disk order at boot, a copy put back under a new inode).
// The first bytes are compared over the length noted, so that a log noted while shorter
// than kHeadBytes still matches once it has grown. A log noted without a fingerprint (an
// older state file) is known only by its device and inode.
bool Marune::same_log(int p) const {
  const WeekLog& l = week_logs_[p];
  if (!l.known || l.now.size < l.read_to) return false;
  if (l.head_length < 0) return l.device == l.now.device && l.inode == l.now.inode;
  int length = l.head_length;
  uint32_t hash = 0;
  return FILE_FINGERPRINT(log_name(p).view(), length, hash) && length == l.head_length &&
         hash == l.head_hash;
}

// A log whose new bytes hold no line end holds nothing new yet: its last record is still
// being written (the board writes in blocks), and waits for the next run.
bool Marune::whole_line_from(int p, long long offset) {
  log_file_.open_read_any(log_name(p));
  log_file_.read_ctrl_z_as_byte();
  bool whole = (offset == 0 || log_file_.seek(offset)) && !log_file_.eof();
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
  log_file_.open_read_any(log_name(p));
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
  bool found = false;
  if (log_file_.seek(offset)) {
    while (!found && !log_file_.eof()) {
      const std::string_view line = log_file_.read_view(IB);
      if (log_file_.line_unfinished()) break;
      found = download_record(line, true);
    }
  }
  log_file_.close();
  return found;
}

// The state file: comment lines ("#") and lines "fbblogYY.WW device inode offset", each
// followed by the length and hash (8 hex digits) of the log's first bytes, where known.
void Marune::read_state_file() {
  state_file_.open_read(state_name_);
  while (!state_file_.eof()) {
    state_file_.read_line(IB);
    std::string_view line = IB.view();
    if (line.empty() || line[0] == '#') continue;
    int p = board::place_of_log_name(line.substr(0, 11));
    std::string_view rest = line.size() > 11 ? line.substr(11) : std::string_view();
    WeekLog l;
    bool good = p >= 0 && take_number(rest, l.device) && take_number(rest, l.inode) &&
                take_number(rest, l.read_to) && l.read_to >= 0;
    if (good && !rest.empty())
      good = take_number(rest, l.head_length) && l.head_length >= 0 &&
             l.head_length <= kHeadBytes && take_number(rest, l.head_hash, 16);
    if (!good || !rest.empty()) {
      GOTOXY(15, 21);
      WRITELN("Error in state file " + state_name_.str() + " (remove it to start over)");
      HALT(1);
    }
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

void Marune::open_log() {
  previous_yd_ = false;
  if (!linux_logs_) {
    log_file_.open_read_any(LOGFIL);
    // The scan meets a Ctrl-Z in the mask of each window's control bytes.
    log_file_.ctrl_z_found_by_reader();
    return;
  }
  LOGFIL = log_name(reading_order_[reading_index_]);
  log_file_.open_read_any(LOGFIL);
  // The board's log is no DOS text: a Ctrl-Z there is a byte of a record (a file name).
  log_file_.read_ctrl_z_as_byte();
  if (!log_file_.identity(log_identity_))
    log_identity_ = week_logs_[reading_order_[reading_index_]].now;
  long long from = resume_at(week_logs_[reading_order_[reading_index_]], log_identity_);
  if (from > 0) log_file_.seek(from);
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
  std::string line = "Nothing new to report; the board now writes " + written;
  GOTOXY(15, 15);
  WRITELN(line);
  // From cron or a timer a quiet week sends no mail; the system log has it. A dry run
  // shows it always.
  if (!unattended() || dry_run_) STDERR_LINE("marune: " + line);
  SYSTEM_LOG("nothing new: the board writes " + whole_name(written));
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
  return text;
}

}  // namespace marune
