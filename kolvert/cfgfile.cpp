// The swap-exception file: loading it into the table and writing the table back.
#include "kolvert.hpp"

namespace kolvert {
namespace {

// The header's second line names the program and its version.
const char* const kHeaderFirst = "#  This a CFG file for Brannox made by Vostik\\Hadrel";
const char* const kHeaderMadeBy = "#  This a CFG file Made by KOLVERT ";
const char* const kHeaderRest[] = {
    "#  Those you write here is accepted as swapped mails",
    "#  and will not be stopped When you run BRANNOX",
    "#",
    "# Swapped to   Swapped from",
    "#TO    BBS    TO     BBS",
    "#     *      *      *      *",
    "#234567890123456789012345678*",
};

const char* const kFooter[] = {
    "# The *** have to be there else Program will not run",
    "# The Swapped names have to start on special locations",
    "# Swapped TO (TO)    start at position 1",
    "# Swapped TO (BBS)   start at position 8",
    "# Swapped From (TO)  start at position 15",
    "# Swapped From (BBS) start at position 22",
    "#",
    "# There can be up to 90 swapped ways in this Program",
};

// A line that begins with "***" marks the end of the entries for Brannox; the loader
// passes over it wherever it stands, like a comment.
bool skipped(const Text& line) {
  return kit::COPY_VIEW(line, 1, 3) == "***" || line[1] == '#';
}

}  // namespace

void Kolvert::INDLAES_CFG() {
  CFG.open_read(CFGFIL);
  kit::GOTOXY(15, 15);
  kit::WRITE("Reading file : ");
  kit::WRITE(CFGFIL.view());
  while (!CFG.eof()) {
    CFG.read_line(IB);
    if (skipped(IB)) continue;
    ++ANTCFG;
    if (ANTCFG > kMaxEntries) {
      kit::WRITE("To many CFG Line in ");
      kit::WRITE(CFGFIL.view());
      kit::WRITELN(" PLEASE delete some");
      kit::HALT(1);
    }
    CFGMASK[ANTCFG] = IB;
  }
  CFG.close();
}

// The save goes through a safe replace: should the disk fill up or the program be stopped
// on the way, the file keeps its old contents whole.
void Kolvert::UDSKRIV() {
  CFG.open_replace(CFGFIL);
  CFG.writeln(kHeaderFirst);
  CFG.write(kHeaderMadeBy);
  CFG.writeln(VERNR);
  for (const char* line : kHeaderRest)
    CFG.writeln(line);
  for (Integer i = 1; i <= ANTCFG; ++i) {
    // A short entry is filled with blanks to its 27 columns first. Otherwise the "*" would
    // land in its last field, the next load would keep it there, and every save would add
    // one more (an empty entry turning into a "***" marker on the third save).
    CFG.write(CFGMASK[i]);
    for (int col = CFGMASK[i].length(); col < 27; ++col)
      CFG.write(" ");
    CFG.writeln("*");
  }
  CFG.writeln("***");
  for (const char* line : kFooter)
    CFG.writeln(line);
  CFG.close();
  kit::GOTOXY(72, 24);
  kit::WRITE("Saved");
  kit::DELAY(1000);
}

void Kolvert::save() {
  try {
    UDSKRIV();
    save_error_ = 0;
  } catch (const kit::ProgramEnd& e) {
    if (!e.runtime_error) throw;
    // The temporary file goes; the file keeps what it held before the save.
    CFG.abandon();
    save_error_ = static_cast<Integer>(e.status);
    kit::STDERR_LINE(kit::failure_line(kit::program_name(), e));
    save_message_ = "Not saved: error " + kit::NUM(e.status) + ", " + kit::failure_reason(e);
    show_save_failure();
  }
}

// Where "Saved" would stand, at (72, 24), or as far left as a longer message needs to end
// before column 80; the table screen is drawn afresh after it.
void Kolvert::show_save_failure() {
  constexpr int kWidest = 78;
  std::string_view shown = kit::COPY_VIEW(save_message_, 1, kWidest);
  int col = 80 - static_cast<int>(shown.size());
  kit::GOTOXY(col < 72 ? col : 72, 24);
  kit::WRITE(shown);
  kit::DELAY(3000);
}

}  // namespace kolvert
