// The start-up: title line, help, options, and the order of a run.
#include <cerrno>
#include <memory>
#include <string>

#include "cp865.hpp"
#include "marune.hpp"
#include "options.hpp"
#include "os_file.hpp"

namespace marune {

using namespace kit;

// One table for the help screen and for --help.
void Marune::HELP_TEKST() {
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
  HELPTEKST[0] = " " + HEADER;
  for (int r = 1; r < kHelpRows; ++r)
    HELPTEKST[r] = rows[r];
}

void Marune::HELP() {
  for (const Text& row : HELPTEKST)
    WRITELN(row);
  WRITELN(CHR(7));
  HALT(1);
}

// Nothing is read, written or drawn for these; the screen stays untouched.
void Marune::OPTIONS() {
  if (PARAMSTR(1) == "-n" || PARAMSTR(1) == "--dry-run") {
    DRYRUN = true;
    return;
  }
  if (ANSWER_OPTION(HELPTEKST, HEADER) == Option::other) {
    STDERR_LINE("Usage: marune [TEST | /? | -h | --help | --version]");
    HALT(2);
  }
}

// The order decides what a stopped run leaves: nothing is written before the settings
// are read; the week file is opened for its rewrite before the report and the notices, so
// a week that cannot be advanced stops the run before any of them is made; the report and
// the notices take their names only when whole, and the week advances only after that.
// A new week file is written before they are published, so that only its rename is left.
// The checks the week file's rewrite makes at its open, with nothing created: a dry run
// notes where a real run would stop, and goes on to show its messages.
void Marune::CHECK_ID() {
  std::string host = cp865_to_host(IDFIL.view());
  int err = os::save_check(host.c_str());
  if (!err) return;
  DRYSTOP.status = err == ENOENT ? kCodePathNotFound : map_errno(err, FileOp::create);
  DRYSTOP.runtime_error = true;
  DRYSTOP.failure.present = true;
  DRYSTOP.failure.op = FileOp::create;
  DRYSTOP.failure.err = err;
  DRYSTOP.failure.name = IDFIL;
}

// The messages are out; the status is the real run's, with a line that says why it would
// stop.
void Marune::DRY_END() {
  for (const ImportFile* f : {&YAPP, &POST})
    if (DRYSTOP.status == 0) f->would_fail(DRYSTOP);
  if (DRYSTOP.status == 0) return;
  STDERR_LINE(failure_line(program_name(), DRYSTOP) + " (a real run would stop with status " +
              std::to_string(DRYSTOP.status) + ")");
  HALT(DRYSTOP.status);
}

void Marune::main() {
  VERNR = "v. 1.0 " + CHR(225) + "eta";
  VERDATE = " 22. September 1996";
  HEADER = "MARUNE for FBB " + VERNR + "  " + VERDATE + "  Teodric  Hadrel/Vostik";
  HELP_TEKST();
  LINIE = ZGETNR = XGETNR = YGETNR = BGETNR = YDNR = 0;
  CONNUMBER = 0;
  OPTIONS();
  CLRSCR();
  if (PARAMSTR(1) == "/?") HELP();
  CLRSCR();
  TESTER = UPPERCASE(PARAMSTR(1));
  LAES_CFG();
  // A dry run writes nothing: no week file, and the messages on standard output.
  bool test = TESTER == "TEST" || DRYRUN;
  if (DRYRUN) {
    CHECK_ID();
    YAPP.preview_only();
    POST.preview_only();
  }
  if (!test) IDF.open_replace(IDFIL);
  TAEL_ID();
  YAPP.line("/EX");
  if (!test) UDSKRIV_ID();
  ImportFile::publish(YAPP, POST);
  for (const ImportFile* f : {&YAPP, &POST}) {
    if (!f->ended_old()) continue;
    const Text& name = f == &YAPP ? YAPPFIL : POSTFIL;
    STDERR_LINE(("marune: " + name + ": its last message had no /EX; it was ended").view());
  }
  if (!test) IDF.close();
  if (DRYRUN) DRY_END();
}

void run() {
  auto marune = std::make_unique<Marune>();
  marune->main();
}

}  // namespace marune
