// The start-up: title line, help, options, and the order of a run.
#include <memory>
#include <string>

#include "marune.hpp"
#include "options.hpp"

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

// The usage block after the help text; its first line is also the refusal's.
constexpr std::string_view kUsage[] = {
    "Usage: marune [TEST | -n | --dry-run | /? | -h | --help | --version]",
    "Run in the station folder, the one that holds marune.cfg.",
    "",
    "  (none)         the week's run: the report and the notices published for the",
    "                 board, then the week counter advanced",
    "  TEST           the same run without the week's advance: it publishes too",
    "  -n, --dry-run  the report and the notices on standard output; no file written",
    "  /?             the help screen",
    "  -h, --help     this text",
    "      --version  the title line, the suite's version and the licence",
    "",
    "The manual: man marune",
};

// Nothing is read, written or drawn for these; the screen stays untouched.
void Marune::OPTIONS() {
  Option o = ANSWER_OPTION({"marune", HELPTEKST, kUsage, HEADER});
  if (o == Option::dry_run) {
    DRYRUN = true;
    // Until the run itself honours DRYRUN, a dry run must never become a real one.
    STDERR_LINE("marune: the dry run is not part of this build");
    HALT(2);
  }
  if (o == Option::other) {
    STDERR_LINE(kUsage[0]);
    HALT(2);
  }
}

// Two runs at once would report the same week twice, so every user would get each notice
// twice. The settings file is locked before it is read, and the week file's folder as
// soon as the settings name it (a second run from another folder with settings of its own
// meets that one; the week file itself is replaced by a rename, so a lock on it would not
// be seen). Both exist already: nothing is made for the locks, and none outlives the run.
void Marune::EN_AD_GANGEN() {
  const bool settings = IDFIL.empty();
  if (settings ? LAAS.take_file(CFGFIL.view()) : LAAS.take_folder_of(IDFIL.view())) return;
  std::string line = "marune: ";
  line += settings ? CFGFIL.view() : IDFIL.view();
  line += ": another run is working on this station; this one stops";
  STDERR_LINE(line);
  HALT(5);
}

// The order decides what a stopped run leaves: nothing is written before the settings
// are read; the week file is opened for its rewrite before the report and the notices, so
// a week that cannot be advanced stops the run before any of them is made; the report and
// the notices take their names only when whole, and the week advances only after that.
// A new week file is written before they are published, so that only its rename is left.
// On the Linux board a run with nothing new ends at once; the state file, opened with
// the week file, is written after the publish, before the week file takes its name.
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
  EN_AD_GANGEN();
  LAES_CFG();
  OPDATER = TESTER != "TEST";
  if (LINUXLOG && ANTRAEKKE == 0) {
    INTET_NYT();
    return;
  }
  if (OPDATER) IDF.open_replace(IDFIL);
  if (OPDATER && LINUXLOG) POS.open_replace(POSFIL);
  TAEL_ID();
  YAPP.line("/EX");
  if (OPDATER) UDSKRIV_ID();
  ImportFile::publish(YAPP, POST);
  for (const ImportFile* f : {&YAPP, &POST}) {
    if (!f->ended_old()) continue;
    const Text& name = f == &YAPP ? YAPPFIL : POSTFIL;
    STDERR_LINE(("marune: " + name + ": its last message had no /EX; it was ended").view());
  }
  // What was read is noted only now that it is published; then the week advances.
  if (OPDATER && LINUXLOG) UDSKRIV_POS();
  if (OPDATER) IDF.close();
}

void run() {
  // Default-initialised: every member has a start value of its own, so the buffers (many
  // kilobytes) are not zeroed first.
  std::unique_ptr<Marune> marune(new Marune);
  marune->main();
}

}  // namespace marune
