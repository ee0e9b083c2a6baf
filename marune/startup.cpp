// The start-up: title line, help, options, and the order of a run.
#include <cerrno>
#include <memory>
#include <string>

#include "cp865.hpp"
#include "marune.hpp"
#include "options.hpp"
#include "os_file.hpp"
#include "os_place.hpp"
#include "system_log.hpp"

namespace marune {

using namespace kit;
using board::ImportFile;

// One table for the help screen and for --help.
void Marune::help_text() {
  const char* const rows[kHelpRows] = {
      nullptr,
      "",
      "",
      " This Program are Made By Vostik/Hadrel to Show how much your BBS",
      " is being used for yapp.",
      "",
      " This Program run seperate from FBB",
      " It could be run in APPEL.BAT in FBB every Monday",
      "",
      "",
      " The Program Starts Like This :",
      " MARUNE.EXE",
      "",
      "",
      " To this program belongs a CFG file you must change in that file",
      " Describtion is in the CFG file.",
      "",
      "",
      " Questions and bug reports: see the README that comes with this suite.",
  };
  help_rows_[0] = " " + HEADER;
  for (int r = 1; r < kHelpRows; ++r)
    help_rows_[r] = rows[r];
}

void Marune::help_screen() {
  system_log_off();  // only shown: no run to note
  for (const Text& row : help_rows_)
    WRITELN(row);
  WRITELN(CHR(7));
  HALT(1);
}

// The usage block after the help text; its first line is also the refusal's.
constexpr std::string_view kUsage[] = {
    "Usage: marune [-C DIR] [TEST | -n | --dry-run | /? | -h | --help | --version]",
    "Run in the station folder, the one that holds marune.cfg, or name it with -C.",
    "",
    "  (none)         the week's run: the report and the notices published for the",
    "                 board, then the week counter advanced",
    "  TEST           the same run without the week's advance: it publishes too",
    "  -n, --dry-run  the report and the notices on standard output; no file written",
    "  -C, --station DIR",
    "                 run the station in DIR: marune.cfg and every relative name are",
    "                 taken from there (before the other words)",
    "  --init [DIR] [-f FILE]",
    "                 write DIR/marune.cfg (by default /etc/marune) from the board's",
    "                 own settings (/etc/ax25/fbb/fbb.conf, or FILE)",
    "  /?             the help screen",
    "  -h, --help     this text",
    "      --version  the title line, the suite's version and the licence",
    "",
    "The manual: man marune",
};

// Nothing is read, written or drawn for these; the screen stays untouched.
void Marune::answer_options() {
  Option o = ANSWER_OPTION({"marune", help_rows_, kUsage, HEADER});
  if (o == Option::dry_run) {
    dry_run_ = true;
    system_log_off();  // a dry run writes nothing, the system log included
    return;
  }
  if (o == Option::other) {
    STDERR_LINE(kUsage[0]);
    HALT(2);
  }
}

// Two runs at once would report the same week twice, so every user would get each notice
// twice. The lock is marune.lock beside the week file, taken as soon as the settings name
// the week file and before it is read (a second run from another folder with settings of
// its own meets the same one). Only who may write the week file can open it, so a reader
// of the station cannot stop a run, and only such a run needs it: a run that cannot write
// the week file (a test run, a dry run) goes on without it. The first run that may write
// the week file and give the lock that file's owner makes it; it is never removed. A lock
// that is no regular file, or of an account that is not the week file's owner, this one or
// root, is refused. A dry run makes none, and stops where a real run would.
void Marune::one_run_at_a_time() {
  if (IDFIL.empty()) return;  // called again once the settings name the week file
  std::string lock(
      IDFIL.view().substr(0, IDFIL.view().size() - std::string_view("marune.id").size()));
  lock += "marune.lock";
  int err = run_lock_.take_beside(IDFIL.view(), "marune.lock", !dry_run_);
  // None to take: a run that needs none, or no week file (whose own open says what is
  // wrong).
  if (!err || err == ENOENT) return;
  if (err == EWOULDBLOCK) {
    std::string line = "marune: ";
    line += lock;
    line += ": another run is working on this station; this one stops";
    STDERR_LINE(line);
    HALT(5);
  }
  // A failure to look at the week file is named as its own; any other refusal is the
  // lock's, code 5 too. A dry run stops here as the real run would: after this point a
  // real run reads nothing more.
  file_there(IDFIL.view());
  FILE_ERROR(map_errno(err, FileOp::create), FileOp::create, err, lock);
}

// The checks the rewrites of the week file and the state file make at their open, with
// nothing created: a dry run notes where a real run would stop, and goes on to show its
// messages.
void Marune::check_saves() {
  for (const kit::FileName* name : {&IDFIL, &state_name_}) {
    if (name == &state_name_ && !linux_logs_) continue;
    std::string host = cp865_to_host(name->view());
    int err = os::place_check(host.c_str());
    if (!err) continue;
    dry_stop_.status = err == ENOENT ? kCodePathNotFound : map_errno(err, FileOp::create);
    dry_stop_.runtime_error = true;
    dry_stop_.failure.present = true;
    dry_stop_.failure.op = FileOp::create;
    dry_stop_.failure.err = err;
    dry_stop_.failure.name = *name;
    return;
  }
}

// The messages are out; the status is the real run's, with a line that says why it would
// stop.
void Marune::dry_run_end() {
  for (const ImportFile* f : {&report_, &notices_})
    if (dry_stop_.status == 0) f->would_fail(dry_stop_);
  if (dry_stop_.status == 0) return;
  STDERR_LINE(failure_line(program_name(), dry_stop_) + " (a real run would stop with status " +
              std::to_string(dry_stop_.status) + ")");
  HALT(dry_stop_.status);
}

// The order decides what a stopped run leaves: nothing is written before the settings
// are read; the week file is opened for its rewrite before the report and the notices, so
// a week that cannot be advanced stops the run before any of them is made; the report and
// the notices take their names only when whole, and the week advances only after that.
// A new week file is written before they are published, so that only its rename is left.
// On the Linux board a run with nothing new ends at once; the state file, opened with
// the week file, is written after the publish, before the week file takes its name.
// The commit point is the run record's pending, written durably once the staged files are
// whole: from there a stopped run is only ever finished, by the next run's settle, never
// undone (commit.cpp, settle.cpp). The settle comes right after the settings, which name
// the stopped run's files, and before the week file, which it may advance.
void Marune::main() {
  VERNR = "v. 1.0 " + CHR(225) + "eta";
  VERDATE = " 22. September 1996";
  HEADER = "MARUNE for FBB " + VERNR + "  " + VERDATE + "  Teodric  Hadrel/Vostik";
  help_text();
  LINIE = ZGETNR = XGETNR = YGETNR = BGETNR = YDNR = 0;
  CONNUMBER = 0;
  // Every run leaves one line in the system log: what it published, or why it stopped.
  system_log_on("marune");
  enter_station();
  system_log_folder(host_to_cp865(os::current_folder()));
  at_stage(Stage::start);
  if (PARAMSTR(1) == "--init") return init_settings();
  answer_options();
  CLRSCR();
  if (PARAMSTR(1) == "/?") help_screen();
  CLRSCR();
  TESTER = UPPERCASE(PARAMSTR(1));
  one_run_at_a_time();
  LAES_CFG();
  one_run_at_a_time();
  settle_last_run();
  read_week();
  update_ = TESTER != "TEST" && !dry_run_;
  at_stage(Stage::read);
  if (linux_logs_ && reading_count_ == 0) {
    nothing_new();
    return;
  }
  // A dry run writes nothing: no week file, no state file, the messages on standard output.
  if (dry_run_) {
    check_saves();
    report_.preview_only();
    notices_.preview_only();
  }
  // What the targets show of the board, before this run makes anything beside them.
  report_.note_board(YAPPFIL);
  notices_.note_board(POSTFIL);
  if (!dry_run_) begin_record();
  if (update_) week_file_.open_replace(IDFIL);
  if (update_ && linux_logs_) state_file_.open_replace(state_name_);
  no_record_stop();
  TAEL_ID();
  report_.line("/EX");
  if (update_) write_week_file();
  ImportFile::publish(report_, notices_, Where::current(), &record_);
  at_stage(Stage::published);
  for (const ImportFile* f : {&report_, &notices_}) {
    if (!f->ended_old()) continue;
    const Text& name = f == &report_ ? YAPPFIL : POSTFIL;
    STDERR_LINE(("marune: " + name + ": its last message had no /EX; it was ended").view());
  }
  // What was read is noted only now that it is published; then the week advances. A stop
  // here says that the messages are out: the record has the next run finish the week.
  try {
    if (update_ && linux_logs_) write_state_file();
    if (update_) week_file_.close();
  } catch (ProgramEnd& e) {
    record_.stopped_after_commit(e, true);
    throw;
  }
  end_record();
  at_stage(Stage::done);
  if (dry_run_) dry_run_end();
  log_run();
}

void run() {
  // Default-initialised: every member has a start value of its own, so the buffers (many
  // kilobytes) are not zeroed first.
  std::unique_ptr<Marune> marune(new Marune);
  marune->main();
}

}  // namespace marune
