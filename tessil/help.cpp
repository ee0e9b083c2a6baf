// The help text: the screen for the first argument "/?", and plain lines for --help.
#include "options.hpp"
#include "tessil.hpp"

namespace tessil {

using namespace kit;

void Tessil::help_text() {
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
  help_rows_[0] = " " + HEADER;
  for (int r = 1; r < kHelpRows; ++r)
    help_rows_[r] = rows[r];
}

void Tessil::help_screen() {
  GOTOXY(1, 1);
  for (const Text& row : help_rows_)
    WRITELN(row);
  WRITELN("\a");
}

// The usage block after the help text.
constexpr std::string_view kUsage[] = {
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
    "The manual: man tessil",
};

// Nothing is read, written or drawn for these. Any other word is a file name, as ever.
void Tessil::answer_options() {
  ANSWER_OPTION({"tessil", help_rows_, kUsage, HEADER});
}

}  // namespace tessil
