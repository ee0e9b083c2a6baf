// The settings file "marune.cfg" and the week file "marune.id".
#include "board_settings.hpp"
#include "cp865.hpp"
#include "marune.hpp"
#include "os_file.hpp"
#include "program.hpp"

namespace marune {

using namespace kit;

namespace {

// A name with a control character (a tab, a line end) cannot be written in the run
// record, nor safely shown: refused before anything is done.
void plain_file_name(const Text& value, int place) {
  for (char c : value.view())
    if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) {
      STDERR_LINE("marune: marune.cfg: place " + std::to_string(place) +
                  " names a file with a control character (a tab or another); nothing was done");
      HALT(5);
    }
}

}  // namespace

// Comment lines ("#" first) may stand before any value. The end of the file is tested
// first, so a comment on the last line is taken as the value; past the end, values are
// empty.
void Marune::read_value() {
  settings_file_.read_line(IB);
  while (!settings_file_.eof() && IB[1] == '#')
    settings_file_.read_line(IB);
}

const char* const kOwnFileTooLarge =
    "more than 1 MiB, far more than MARUNE writes there; nothing was read";

void Marune::LAES_CFG() {
  CLRSCR();
  WRITELN(HEADER);
  settings_file_.open_read(CFGFIL);
  settings_file_.refuse_above(kOwnFileMax, kOwnFileTooLarge);
  settings_only_root_may_change();
  read_value();
  BBS = IB;
  read_value();
  SYSOP = IB;
  read_value();
  MAIL = IB;
  read_value();
  ROUTE = IB;

  read_value();
  plain_file_name(IB, 5);
  IDFIL = IB;
  IDFIL.append("marune.id");
  state_name_ = IB;
  state_name_.append("marune.pos");
  record_name_ = IB;
  record_name_.append("marune.run");
  pending_state_name_ = IB;
  pending_state_name_.append("marune.pos.new");
  read_value();
  plain_file_name(IB, 6);
  const Text log_folder = IB;
  read_value();
  plain_file_name(IB, 7);
  POSTFIL = IB;
  read_value();
  plain_file_name(IB, 8);
  YAPPFIL = IB;
  Text* ports[] = {&CHANA, &CHANB, &CHANC, &CHAND, &CHANE, &CHANF, &CHANG, &CHANH, &CHANI, &CHANJ};
  for (Text* port : ports) {
    read_value();
    *port = IB;
  }
  settings_file_.close();
  log_setting_ = log_folder;
  held_by_hand();
  refuse_placeholders();
}

// The week file, then the log of its week.
void Marune::read_week() {
  read_week_file();
  // A dry run after a stopped run's settle on paper: the week that settle writes.
  if (settled_week_ != kNoWeek) {
    LOGNR = static_cast<Integer>(settled_week_);
    NYFIL = std::to_string(settled_week_).c_str();
  }
  // The log is named by the week text as it stands, not by the number.
  IB = log_setting_;
  LOGFIL = IB;
  LOGFIL.append("fbblog.");
  LOGFIL.append(NYFIL.view());
  find_log();
  // A new station is one of the Linux board's: elsewhere the week file's open stops the run.
  if (no_week_file_ && !linux_logs_) read_week_file();
}

// Neither a week file nor a state file: a new Linux station, whose first week find_log
// takes from the board's logs.
void Marune::read_week_file() {
  if (!no_week_file_ && !file_there(IDFIL.view()) && !file_there(state_name_.view())) {
    no_week_file_ = true;
    return;
  }
  no_week_file_ = false;
  week_file_.open_read(IDFIL);
  week_file_.refuse_above(kOwnFileMax, kOwnFileTooLarge);
  week_file_.read_line(NYFIL);
  Conversion week = VAL(NYFIL);
  // A number that does not fit the week counter is as wrong as no number at all.
  if (week.code != 0 || !fits_integer(week.value)) {
    GOTOXY(15, 21);
    WRITELN("Error in ID file Please check week number ");
    HALT(1);
  }
  LOGNR = static_cast<Integer>(week.value);
  week_file_.close();
}

// The settings name the files a run writes, the report among them: run as root (from cron
// or sudo), MARUNE takes them, as cron and sudo take theirs, only from a regular file of
// root's that no other account may write. Else a member of a shared station could make
// root write wherever it likes.
void Marune::settings_only_root_may_change() {
  const char* why = settings_file_.untrusted_by_root();
  if (!why) return;
  std::string line = "marune: " + CFGFIL.str() + ": not read by root: ";
  line += why;
  line +=
      "; chown root: marune.cfg; chmod go-w marune.cfg, or run MARUNE as the account that "
      "owns the station";
  STDERR_LINE(line);
  HALT(5);
}

// The calls the package ships are no station's: a run in their name would mail real users
// as N0CALL @ N0BBS. It stops before anything is read further or published, a dry run too.
namespace {

// The value as shipped, whatever its case and blanks at either end.
bool is_placeholder(std::string_view value, std::string_view placeholder) {
  while (!value.empty() && value.front() == ' ')
    value.remove_prefix(1);
  while (!value.empty() && value.back() == ' ')
    value.remove_suffix(1);
  return UPPERCASE(value).view() == placeholder;
}

}  // namespace

void Marune::refuse_placeholders() {
  if (!is_placeholder(BBS.view(), "N0BBS") && !is_placeholder(SYSOP.view(), "N0CALL")) return;
  const std::string conf = board::board_conf_name();
  const std::string folder = host_to_cp865(os::current_folder());
  std::string line = "marune: " + whole_name(CFGFIL.view()) +
                     ": the calls are still the shipped N0BBS and N0CALL; nothing is published. ";
  if (file_there(host_to_cp865(conf))) {
    line += "Run sudo marune --init " + folder +
            " to take them from the board's settings, or set the board's and your call as "
            "values 1 and 2";
  } else {
    line += "The board has not started yet (no " + host_to_cp865(conf) +
            "): start fbb once, then run sudo marune --init " + folder +
            ", or set the board's and your call as values 1 and 2";
  }
  STDERR_LINE(line);
  HALT(5);
}

// A station that the sysop is to finish setting up by hand (the package's upgrade leaves
// marune.hold beside the week file where it could not carry a station over): every run
// stops with 5 and the file's first line, which says what to do, until it is removed.
void Marune::held_by_hand() {
  FileName hold(IDFIL.view().substr(0, IDFIL.view().size() - std::string_view("marune.id").size()));
  hold.append("marune.hold");
  if (!file_there(hold.view())) return;
  LineFile f;
  f.open_read(hold);
  Text why;
  f.read_line(why);
  f.close();
  STDERR_LINE("marune: " + whole_name(hold.view()) + ": " + why.str() + "; nothing is published");
  HALT(5);
}

// Opened before the scan (the start-up's early check), so only the writing is left here.
// A new file beside the old one is made durable now, so that only its rename is left for
// after the report and the notices are published; a file written in place is written
// only at its close, after them.
void Marune::write_week_file() {
  LOGNR = static_cast<Integer>(LOGNR + 1);
  if (LOGNR == 53) LOGNR = 1;
  write_week_lines();
  if (week_file_.replaces_by_rename()) week_file_.sync();
}

void Marune::write_week_lines() {
  week_file_.writeln(NUM(LOGNR));
  week_file_.writeln("# The number here is the next week to run");
  week_file_.writeln("# it will count up every time you run MARUNE.EXE");
  week_file_.writeln("# " + HEADER);
}

}  // namespace marune
