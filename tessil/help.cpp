// The help text: the screen for the first argument "/?", and plain lines for --help.
#include "options.hpp"
#include "tessil.hpp"

namespace tessil {

using namespace kit;

void Tessil::HELP_TEKST() {
  const char* const rows[kHelpRows] = {
      nullptr,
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
      " ",
      "",
      "",
      " Questions and bug reports: see the README that comes with this suite.",
  };
  HELPTEKST[0] = " " + HEADER;
  for (int r = 1; r < kHelpRows; ++r)
    HELPTEKST[r] = rows[r];
}

void Tessil::HELP() {
  GOTOXY(1, 1);
  for (const Text& row : HELPTEKST)
    WRITELN(row);
  WRITELN("\a");
}

// Nothing is read, written or drawn for these. Any other word is a file name, as ever.
void Tessil::OPTIONS() {
  ANSWER_OPTION(HELPTEKST, HEADER);
}

}  // namespace tessil
