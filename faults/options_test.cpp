// The options a Linux user types, for the three programs: the help text with its usage
// block, and the title with the suite's version and licence, as plain lines on standard
// output in the locale's charset, and MARUNE's refusal of any other word beginning with
// "-", while KOLVERT and TESSIL take it as a file name.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "child.hpp"
#include "station.hpp"
#include "tree.hpp"

namespace faults {
namespace {

// The title lines in UTF-8 (MARUNE's sharp s is code 225 of the code page).
const std::string kMarune =
    "MARUNE for FBB v. 1.0 \xC3\x9F"
    "eta   22. September 1996  Teodric  Hadrel/Vostik";
// The titles are kept without a leading blank, because the two texts that use them differ: the
// help text puts one blank before the title, and --version gives it bare at the start of its first
// line.
const std::string kKolvert = "Update of CFG file v. 1.4   26. August 1996  Teodric  Hadrel/Vostik";
const std::string kTessil = "Update of ID file v. 1.1   13. August 1996  Teodric  Hadrel/Vostik";
// Shared by the three help texts, so one change here alters what is expected of all three
// programs.
const std::string kContact =
    " Questions and bug reports: see the README that comes with this suite.";

// Ends every element with a newline, the last one too, and an empty element becomes an empty line:
// {"a", "", "b"} gives "a\n\nb\n". An empty list gives an empty string. The help constants below
// are built by calling this when the test program starts, in the order they are written, so the
// titles and kContact have to stay above them.
std::string lines(const std::vector<std::string>& l) {
  std::string s;
  for (const std::string& x : l)
    s += x + "\n";
  return s;
}

// Compared byte for byte with standard output, so spelling, indents and the number of empty lines
// all count. A change of wording in the program has to be made here in the same form, and the
// other way round.
const std::string kMaruneHelp =
    lines({" " + kMarune,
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
           kContact,
           "",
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
           "The manual: man marune"});
// Three empty lines follow the title here, against two for MARUNE and one for TESSIL; the texts
// can't share one heading block.
const std::string kKolvertHelp =
    lines({" " + kKolvert,
           "",
           "",
           "",
           " This Program are Made By Vostik/Hadrel to Make changing af CFG",
           " files for Brannox.",
           "",
           " KOLVERT v. 1.4 can EDIT/ADD/DELETE and Save CFG files.",
           "",
           " This Program run seperate from Brannox",
           "",
           "",
           " The Program Starts Like This :",
           "",
           " KOLVERT.exe  or KOLVERT.exe <cfgfile>.<ext>.",
           "",
           "",
           kContact,
           "",
           "Usage: kolvert [FILE | /? | -h | --help | --version]",
           "",
           "  FILE           the swap-exception file to edit; asked for when not given,",
           "                 and an empty answer is Brannox.Cfg",
           "  /?             the help screen",
           "  -h, --help     this text",
           "      --version  the title line, the suite's version and the licence",
           "",
           "The manual: man kolvert"});
// The empty elements stand for lines with nothing on them: a line holding even one blank in the
// program's output would fail the comparison.
const std::string kTessilHelp =
    lines({" " + kTessil,
           "",
           " This Program are Made By Vostik/Hadrel to Clean up in the SWP.ID",
           " so that it do not get to big.",
           "",
           " This Program run seperate from Brannox",
           "",
           "",
           "",
           " The Program Starts Like This :",
           " TESSIL.exe <Idfile>.<ext> <number of lines>",
           "",
           " <Idfile>.<Ext>        could be SWP.ID",
           " <Number of lines>     in the number of lines that should be back",
           "                       in <Idfile>.<Ext> Max lines is 600.",
           "",
           " The Program will clean up in the <IdFile>.<ext>",
           "",  // a single blank on the screen
           "",
           "",
           kContact,
           "",
           "Usage: tessil [IDFILE [NUMBER] | /? | -h | --help | --version]",
           "",
           "  IDFILE         the ID file to trim; asked for when not given,",
           "                 and an empty answer is SWP.ID",
           "  NUMBER         how many of its last entries to keep, 1 to 600;",
           "                 asked for when not given",
           "  /?             the help screen",
           "  -h, --help     this text",
           "      --version  the title line, the suite's version and the licence",
           "",
           "The manual: man tessil"});
// The same line stands in kMaruneHelp, so a new MARUNE option has to be added in both places. A
// refusal gives this line alone on standard error, without the rest of the help.
const std::string kUsage =
    "Usage: marune [-C DIR] [TEST | -n | --dry-run | /? | -h | --help | --version]\n";

// The title, then the program and the suite with the version the build was made from, then
// the licence, as GNU tools give them.
std::string version(const std::string& title, const std::string& program) {
  // PROJECT_VERSION has to be a string literal, since it is joined to the literal before it when
  // compiled: with "1.2" the second line would read "marune (brannox-tools) 1.2". The two licence
  // literals have no comma between them and make one line, so the result has six lines.
  return lines({title, program + " (brannox-tools) " PROJECT_VERSION,
                "Copyright (C) 1996 Teodric Hadrel/Vostik; 2026 The brannox-tools project.",
                "License GPLv2+: GNU GPL version 2 or later "
                "<https://gnu.org/licenses/old-licenses/gpl-2.0.html>.",
                "This is free software: you are free to change and redistribute it.",
                "There is NO WARRANTY, to the extent permitted by law."});
}

// Sets the locale in the test's own process, and the destructor takes LC_ALL out again however the
// test body is left, so that later tests in the same process don't run with it. MARUNE's expected
// title holds the sharp s as the two bytes C3 9F, which is right only for a UTF-8 charset.
struct LocaleGuard {
  LocaleGuard() { setenv("LC_ALL", "C.UTF-8", 1); }
  ~LocaleGuard() { unsetenv("LC_ALL"); }
};

// Runs each row in a fresh tree and compares the status and both output streams whole, so an extra
// line on either stream fails the row. The checks are EXPECT, not ASSERT: one wrong row still lets
// the rest run.
TEST(Options, PlainLinesAndRefusals) {
  struct Case {
    const char* what;
    std::string exe;
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  // The rows with a further word, such as "--help" before "TEST" or "10", show that the option
  // decides the run whatever follows it. "--helpme" and "-H" show that options are matched whole
  // and by case, and "-" alone is refused as well. A refusal has status 2 and an empty standard
  // output.
  const Case cases[] = {
      {"MARUNE -h", marune_exe(), {"-h"}, 0, kMaruneHelp, ""},
      {"MARUNE --help", marune_exe(), {"--help", "TEST"}, 0, kMaruneHelp, ""},
      {"MARUNE --version", marune_exe(), {"--version"}, 0, version(kMarune, "marune"), ""},
      {"MARUNE -x", marune_exe(), {"-x"}, 2, "", kUsage},
      {"MARUNE -", marune_exe(), {"-"}, 2, "", kUsage},
      {"MARUNE --helpme", marune_exe(), {"--helpme"}, 2, "", kUsage},
      {"MARUNE -H", marune_exe(), {"-H"}, 2, "", kUsage},
      {"KOLVERT -h", kolvert_exe(), {"-h"}, 0, kKolvertHelp, ""},
      {"KOLVERT --help", kolvert_exe(), {"--help"}, 0, kKolvertHelp, ""},
      {"KOLVERT --version", kolvert_exe(), {"--version"}, 0, version(kKolvert, "kolvert"), ""},
      {"TESSIL -h", tessil_exe(), {"-h"}, 0, kTessilHelp, ""},
      {"TESSIL --help", tessil_exe(), {"--help", "10"}, 0, kTessilHelp, ""},
      {"TESSIL --version", tessil_exe(), {"--version", "10"}, 0, version(kTessil, "tessil"), ""},
  };
  // Has to stand before the loop, and to live until its end, so that the setting is in place for
  // every run.
  LocaleGuard locale;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    // Each run finds a complete station, also where only a text is asked for. A MARUNE that passed
    // over the option and did the week's work would then have files to change, and the snapshots
    // would differ.
    write_station(t);
    auto before = t.snapshot();
    Child child;
    child.exe = c.exe;
    child.args = c.args;
    child.cwd = t.root();
    Result r = run(child);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(t.snapshot(), before) << "a file was read into or written";
  }
}

// KOLVERT and TESSIL keep taking a word that begins with "-" as a file name, MARUNE's
// dry-run options included.
TEST(Options, OtherDashWordsAreFileNames) {
  // Both names begin with "-" and both files exist, so a status of 0 means the word was opened as
  // a file and not taken for an option.
  Tree t;
  t.write("-x.cfg", swap_file());
  t.write("-x.id", id_file(20));
  Child kolvert;
  kolvert.exe = kolvert_exe();
  kolvert.args = {"-x.cfg"};
  // Quits without a save, so KOLVERT's run is judged by its status alone: a file it couldn't find
  // would give 2.
  kolvert.input = "Q\r";
  kolvert.cwd = t.root();
  EXPECT_EQ(run(kolvert).status, 0);
  Child tessil;
  tessil.exe = tessil_exe();
  tessil.args = {"-x.id", "10"};
  tessil.cwd = t.root();
  EXPECT_EQ(run(tessil).status, 0);
  EXPECT_NE(t.read("-x.id"), id_file(20)) << "the file named -x.id was not trimmed";
  for (const char* name : {"-n", "--dry-run"}) {
    SCOPED_TRACE(name);
    // Written anew for each name, before both programs use it. KOLVERT only loads the file and
    // quits, so the difference looked for at the end can come only from TESSIL's run. The two
    // Child objects are used again with new arguments; the program, folder and keys stay as set
    // above.
    t.write(name, id_file(20));
    kolvert.args = {name};
    EXPECT_EQ(run(kolvert).status, 0);
    tessil.args = {name, "10"};
    EXPECT_EQ(run(tessil).status, 0);
    EXPECT_NE(t.read(name), id_file(20)) << "the file was not trimmed";
  }
  // Takes over TESSIL's program and folder from the copy; only the arguments change, to a name
  // that was never written.
  Child missing = tessil;
  missing.args = {"-y.id", "10"};
  Result r = run(missing);
  EXPECT_EQ(r.status, 2);
  // Status 2 alone wouldn't settle it, since MARUNE's refusal of an option has the same number.
  // The run-time message on standard output, which such a refusal leaves empty, shows that TESSIL
  // tried to open the file.
  EXPECT_TRUE(is_runtime_message(r.out, 2)) << r.out;
}

}  // namespace
}  // namespace faults
