// MARUNE reads one week of the board's log and reports the downloads: a report to the
// sysop and a notice to each downloading user, both as mail for the board to import, and
// then advances the week counter. On the Linux board it reads every finished log from
// where the last run stopped, as its state file says. The whole state of a run lives in
// one Marune object.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "import_file.hpp"
#include "log_names.hpp"
#include "os_file.hpp"
#include "run_lock.hpp"
#include "run_record.hpp"
#include "utility.hpp"

namespace marune {

using kit::BoundedText;
using kit::Integer;
using kit::LongInt;
using kit::Text;

// Channels 0 to 99 have an entry in the channel tables.
constexpr int kChannels = 100;

using board::kWeekLogs;
using board::kWeeks;

// What a run knows of one of the board's logs.
struct WeekLog {
  bool present = false;  // in the folder, as `now` shows it
  // A fingerprint of its first bytes when it was read: their length (up to kHeadBytes,
  // fewer while the log was shorter) and 32-bit hash; -1 where not known (a state file of
  // an older version). Kept small: the table has a row for every name the board can write.
  int16_t head_length = -1;
  uint32_t head_hash = 0;
  kit::os::FileIdentity now;
  bool known = false;  // read before: the file it was then, and how far it was read
  int32_t last_day = 0;  // the last day the board writes it by its name, up to today
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long read_to = 0;
};

// The first bytes of a log that tell a log rewritten in place from the one read.
constexpr int kHeadBytes = 256;
// The most the files MARUNE keeps itself (settings, week, state, run record) may hold: far
// more than it ever writes there (a state line is some 45 bytes a log). A larger one was
// not made by MARUNE and is not read.
constexpr long long kOwnFileMax = 1 << 20;
extern const char* const kOwnFileTooLarge;

// What a run knows of every log the board can name (kWeekLogs rows, 0.4 MB). A row
// is made valid on its first use, so a start touches only a bit for each row, and a run
// only the rows of the logs there are; a row never used reads as a log not there.
class WeekLogs {
 public:
  WeekLogs() {}  // the rows are left as they are: only used_ starts at zero
  WeekLogs(const WeekLogs&) = delete;
  WeekLogs& operator=(const WeekLogs&) = delete;

  WeekLog& operator[](int p) {
    uint64_t& word = used_[p / 64];
    const uint64_t bit = uint64_t{1} << (p % 64);
    if (!(word & bit)) {
      new (&rows_[p]) WeekLog;
      word |= bit;
    }
    return rows_[p];
  }
  const WeekLog& operator[](int p) const { return used(p) ? rows_[p] : kUnused; }
  bool present(int p) const { return used(p) && rows_[p].present; }
  bool any_present() const {
    for (int p = 0; p < kWeekLogs; p += 64) {
      for (uint64_t w = used_[p / 64]; w; w &= w - 1)
        if (rows_[p + std::countr_zero(w)].present) return true;
    }
    return false;
  }

 private:
  bool used(int p) const { return used_[p / 64] >> (p % 64) & 1; }

  static inline const WeekLog kUnused{};
  uint64_t used_[(kWeekLogs + 63) / 64] = {};
  union {
    WeekLog rows_[kWeekLogs];
  };
};

// What the scan knew where a run stopped reading the Linux board's logs, kept in the state
// file for the next run to go on from (carried_scan.cpp): loaded before the scan, taken
// after it.
struct CarriedScan {
  int place = -1;  // the log the run stopped in; -1: nothing carried
  long long offset = 0;
  std::array<BoundedText<8>, kChannels> calls;  // the channel tables
  std::array<BoundedText<9>, kChannels> ports;
  // The YD line just before the offset: its DYGET line may be the next line.
  bool yd = false;
  Integer yd_channel = 0;
  BoundedText<12> yd_file;
};

// A look at a file (a log, its folder, the week file, the state file) that fails for any
// reason but "not there" stops the run with the error's code, naming the file.
[[noreturn]] void cannot_look(int err, kit::FileOp op, std::string_view name);
// Whether the named file is there: false only where it is not (ENOENT).
bool file_there(std::string_view name);

struct Marune;

// The run's record (marune.run beside the week file, its text in run_record.hpp): what a
// run that is stopped at any point leaves for the next to settle (commit.cpp, settle.cpp).
// It stands from before a run's first new file to its end; from the publish's pending,
// the commit point, on it names what the publish commits to.
class RecordKeeper final : public board::CommitRecord {
 public:
  explicit RecordKeeper(Marune* m) : m_(m) {}
  RecordKeeper(const RecordKeeper&) = delete;
  RecordKeeper& operator=(const RecordKeeper&) = delete;
  // A record of a run that stopped before its commit point goes with the run.
  ~RecordKeeper();
  void hold() noexcept override;
  void pending(const board::Staged* files, int n, kit::Where w) override;
  bool dropped() noexcept override;
  void locked(int target, const char* lock, const kit::os::FileIdentity& id,
              std::string_view owner, kit::Where w) override;
  void published(kit::Where w) override;
  void stopped_after_commit(kit::ProgramEnd& e, bool out) noexcept override;

  enum class State { none, started, pending };
  State state = State::none;
  int slot = -1;         // its place in the temporary files' table while it is only started
  RunRecord record;      // what it says
  kit::os::Place place;  // the record's folder (the station's) and name

 private:
  Marune* m_;
};

// A file of the run's own beside the week file, written whole and durable (mode 0600); a
// failure stops the run, naming it as shown.
void write_own_file(std::string_view shown, std::string_view text, kit::os::FileIdentity& id,
                    kit::Where w);

// A stop past a commit point: its line says what is out and that the next run finishes
// the run from its record (`out`: a target holds the messages already).
void say_what_is_out(kit::ProgramEnd& e, bool out) noexcept;

// 32-bit counters wrap like the 16-bit ones, without undefined behaviour.
inline void count_up(LongInt& n) {
  n = static_cast<LongInt>(static_cast<uint32_t>(n) + 1u);
}

struct Marune {
  // Start-up and run order (startup.cpp).
  void main();
  void help_text();       // the help text's lines into help_rows_
  void help_screen();     // the help screen of "/?"
  void answer_options();  // -h, --help, --version, -n, --dry-run; any other "-" word refused
  // One run at a time: locks what the run knows of so far, or stops.
  void one_run_at_a_time();
  void check_saves();  // a dry run: would the week and state files take their rewrite?
  void dry_run_end();  // a dry run: the status of the real run, and why it would stop

  // --init [DIR] [-f FILE], --init DIR --from OLD: the settings written (init.cpp).
  void init_settings();

  // -C DIR, --station DIR: the run goes on in DIR (station.cpp).
  void enter_station();
  // The run's line for the system log, and its sending (run_log.cpp).
  std::string run_log_line() const;
  void log_run() const;
  // How far the run is, for the line a stop by a signal sends (run_log.cpp).
  enum class Stage { start, read, committing, committed, published, done };
  std::string stop_words() const;
  void at_stage(Stage s);  // the run has come to s: the stop words follow
  Stage stage_ = Stage::start;

  // Settings file and week file (settings.cpp).
  void LAES_CFG();
  void read_week();        // the week file, and the log of its week
  void read_value();       // the next settings value, past its comment lines, into IB
  void write_week_file();  // the next week's number into the week file opened early
  // A run as root: marune.cfg must be root's alone.
  void settings_only_root_may_change();
  // The package's placeholder calls N0BBS and N0CALL: the run stops before it publishes.
  void refuse_placeholders();
  void held_by_hand();  // marune.hold beside the week file: the run stops with its reason

  // The Linux board's logs and the state file (logs.cpp).
  void find_log();   // where the DOS name is absent: which of the board's logs to read
  bool first_run();  // no state file yet: the week in the week file, older logs as read
  bool newest_finished_week();
  void read_week_file();   // the week to run, or none yet on a new Linux station  // a new Linux
                           // station: the week of the newest finished log
  void new_lines();        // the finished logs that hold more than the state file says was read
  void read_state_file();  // the state file into week_logs_ and carried_
  [[noreturn]] void bad_state_file();
  void open_log();     // opens LOGFIL, or the next of the board's logs where reading goes on
  bool next_log();     // notes how far the board's log was read; opens the next, if any
  void nothing_new();  // nothing new to report
  int log_written_now() const;  // the log the board writes, for nothing_new
  // Notes the log of place p as read up to `to`: the file it is and its first bytes.
  void note_read(int place, const kit::os::FileIdentity& id, long long to);
  bool same_log(int place) const;              // the log noted: its length and first bytes
  void seek_log(int place, long long offset);  // the open log to offset, or a stop
  // The order of the board's names as it writes them: place a's log before place b's.
  bool written_before(int a, int b) const;
  void name_days();               // each present log's last_day
  void note_time_disagreement();  // a log whose time disagrees with its name, in time_note_
  // The carried scan (carried_scan.cpp): a state file line of it (false: none; good: its
  // form is right), its lines, its load before the scan and its taking after it.
  bool carried_line(std::string_view line, bool& good);
  std::string carried_text() const;
  void load_carried();
  void go_on_from(int place, long long from);  // at a log's open: the YD before `from`
  void keep_carried();
  bool whole_line_from(int place, long long offset);  // a line ends after offset
  bool download_from(int place, long long offset);    // a download among the lines after it
  static bool download_record(std::string_view line, bool linux_board);  // a download line
  void name_missing_log();         // a Linux station's week with no log: the board's name of it
  void write_state_file();         // the state file, after the report and the notices are published
  std::string state_text() const;  // the state file's lines
  kit::FileName log_name(int place) const;
  // A first run: where the recent records of a log that the board re-used begin.
  void week_start(int place);

  // The run record (commit.cpp).
  // A record a stopped run left (settle.cpp): its publish finished, or its files removed.
  void settle_last_run();
  void begin_record();  // the record of this run, before its first new file (commit.cpp)
  // A week file's folder that takes no record: the run stops with 5 (after the week file's
  // own refusal, where there is one).
  void no_record_stop() const;
  int no_record_err_ = 0;
  void record_pending(const board::Staged* files, int n, kit::Where w);
  void end_record();        // the run's week and state are durable: its record goes
  void write_week_lines();  // the week file's lines for LOGNR (settings.cpp)

  // Log scan and report (scan.cpp).
  void TAEL_ID();
  void read_log();                               // the open log from where it stands to its end
  void scan_buffered();                          // the lines that lie whole in the buffer
  void look_at_line();                           // one line's tests, on line_
  void take_line();                              // the current line into IB
  [[gnu::noinline]] bool read_line_from_file();  // a line the buffer does not hold whole
  void show_line_count();                        // the line count on the screen, where it is behind
  void take_connect();   // a connect line: the call sign and port of its channel
  void take_download();  // a download line of the kind command_, file text from file_column_
  bool same_yget();      // a DYGET line that repeats the YD line just before it
  void write_totals();   // the report's closing lines
  bool in_tables() const { return NUMBER >= 0 && NUMBER < kChannels; }
  // The entries of channel NUMBER; empty for a channel outside the tables.
  const BoundedText<8>& call() const { return in_tables() ? CONNECT[NUMBER] : no_call_; }
  const BoundedText<9>& port() const { return in_tables() ? CHANNEL[NUMBER] : no_port_; }

  // Download notices (notice.cpp).
  void SEND_MAILBACK();
  void prepare_mailback();  // the notice's fixed lines, laid out once per run

  Text VERNR;
  Text VERDATE;
  Text HEADER;
  Text TESTER;
  bool dry_run_ = false;      // -n or --dry-run: the run writes no file, only standard output
  kit::ProgramEnd dry_stop_;  // a dry run: the first stop a real run would meet
  static constexpr int kHelpRows = 19;
  std::array<Text, kHelpRows> help_rows_;  // the help's rows 1 to 19; row 20 is the bell

  // Settings, by their place in the settings file.
  Text BBS;
  Text SYSOP;
  Text MAIL;
  Text ROUTE;
  Text POSTFIL;
  Text YAPPFIL;
  Text CHANA, CHANB, CHANC, CHAND, CHANE, CHANF, CHANG, CHANH, CHANI, CHANJ;

  // The week.
  Text NYFIL;
  Integer LOGNR = 0;
  Integer reported_week_ = 0;  // the week the report names, before the week advances
  kit::FileName IDFIL;         // the names are composed whole, not cut at 255
  kit::FileName LOGFIL;
  // A stopped run this run finished: its part of the system log's line.
  bool settled_run_ = false;
  unsigned long long settled_messages_ = 0;  // the messages its settle published
  std::string settled_part() const;
  static constexpr int kNoWeek = 1 << 20;
  int settled_week_ = kNoWeek;  // a dry run: the week a stopped run's settle would write
  Text log_setting_;  // place 6 of the settings: the folder of the board's logs
  Text CFGFIL = "marune.cfg";
  bool linux_logs_ = false;  // the Linux board's logs are read: no DOS name for the week
  // This run rewrites the week file and, on the Linux board, the state file (not on TEST).
  bool update_ = false;

  // The Linux board's logs.
  kit::FileName state_name_;          // the state file, beside the week file
  kit::FileName record_name_;         // the run record, beside the week file
  kit::FileName pending_state_name_;  // the state a publish commits to, until it is written
  // The last name of pending_state_name_ in the station's folder (the record's).
  std::string pending_state_last() const;
  kit::FileName log_folder_;          // the logs' folder
  bool first_ = false;                // no state file yet
  bool no_week_file_ = false;         // neither week file nor state file: a new station
  int current_log_ = -1;              // the place of the log the board writes now
  WeekLogs week_logs_;
  std::array<int16_t, kWeekLogs> reading_order_;  // the places of the logs to read, oldest first
  int reading_count_ = 0;
  int reading_index_ = 0;  // reading_order_'s index of the log being read
  kit::os::FileIdentity log_identity_;
  int look_error_ = 0;  // the first failure to look at a log of the folder, and its place
  int look_error_place_ = -1;
  CarriedScan carried_;
  int first_wait_ = -1;    // a first run with nothing new: the log it reads once written
  std::string time_note_;  // a first run: a log whose time disagrees with its name

  // The scan.
  Text IB;
  std::string_view line_;     // the current line, where it lies (until the next read)
  bool line_clean_ = false;   // it holds no control byte besides its line end
  char short_line_[18] = {};  // a line too short for the columns tested, filled with zeros
  Integer NUMBER = 0;
  std::array<BoundedText<8>, kChannels> CONNECT;
  std::array<BoundedText<9>, kChannels> CHANNEL;
  const BoundedText<8> no_call_{};
  const BoundedText<9> no_port_{};
  // The download counts are 32-bit: a busy week passes 32767.
  LongInt ZGETNR = 0;
  LongInt YGETNR = 0;
  LongInt BGETNR = 0;
  LongInt XGETNR = 0;
  LongInt YDNR = 0;
  LongInt CONNUMBER = 0;
  LongInt LINIE = 0;
  LongInt shown_line_ = 0;  // the line count the screen shows
  Text DATO;
  Text TID;
  Text FIL;
  BoundedText<4> command_;   // the command text of the current download
  Integer file_column_ = 0;  // where its file text starts
  // The YD line just before the current line, if it was one (Linux board's logs).
  bool previous_yd_ = false;
  Integer yd_channel_ = 0;
  BoundedText<12> yd_file_;  // its file text as the report shows it, upper-cased

  kit::RunLock run_lock_;  // held from before the settings are read to the end of the run
  // Before the files it names, so that it goes after them: a run killed while its files go
  // leaves the record that says where they lie.
  RecordKeeper record_{this};
  kit::LineFile settings_file_;
  kit::LineFile week_file_;
  kit::LineFile log_file_;
  kit::LineFile state_file_;
  board::ImportFile report_;   // the report; open from the scan's start to the end of the run
  board::ImportFile notices_;  // the notices
  // The notice's fixed lines: after the first line, after "Hello", and after the date.
  board::ImportFile::Block notice_head_;
  board::ImportFile::Block notice_middle_;
  board::ImportFile::Block notice_tail_;
};

// The 18 settings values of a settings file's text, as a run reads them, and a form's text
// with its value lines replaced by them (init.cpp).
std::array<std::string, 18> settings_values(std::string_view text);
extern const std::string_view kSettingsForm;  // the package's marune.cfg (forms.cpp)
extern const std::string_view kForm100;       // the Linux example's settings of 1.0.0
std::string fill_form(std::string_view form, const std::array<std::string, 18>& values);

// The program's body: one Marune on the heap, run from start to end.
void run();

// A file's name for the system log: a relative one after the current folder.
std::string whole_name(std::string_view name);

}  // namespace marune
