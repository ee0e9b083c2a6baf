// Start-up: the title, the help, the file name and the number of entries to keep from the
// arguments or the questions, then the three passes.
#include <memory>

#include "tessil.hpp"

namespace tessil {

using namespace kit;

void Tessil::main() {
  ANTID = 0;
  VERNR = "v. 1.1";
  VERDATE = " 13. August 1996";
  HEADER = "Update of ID file " + VERNR + "  " + VERDATE + "  Teodric  Hadrel/Vostik";
  help_text();
  answer_options();
  CLRSCR();
  if (PARAMSTR(1) == "/?") {
    help_screen();
    HALT(1);
  }

  if (PARAMCOUNT() < 1) {
    GOTOXY(1, 1);
    WRITELN(HEADER);
    GOTOXY(10, 5);
    WRITE("What is the name of the ID file ? ");
    READLN(NYFIL);
    IDFIL = NYFIL;
  } else {
    IDFIL = PARAMNAME(1);
  }
  if (IDFIL.empty()) IDFIL = "SWP.ID";
  for (auto& slot : IDMASK)
    slot.clear();

  Conversion number;
  if (PARAMCOUNT() < 2) {
    GOTOXY(10, 7);
    WRITE("How many lines do you like the ID file to be ? (Max 600) ");
    READLN(NYFIL);
    number = VAL(NYFIL);
  } else {
    number = VAL(PARAMSTR(2));
  }
  CODE = number.code;
  // A negative count keeps nothing sensible, so it is refused like a malformed number.
  if (CODE != 0 || number.value < 0) {
    GOTOXY(15, 21);
    WRITELN("Error in number expresion PLEASE Try again");
    HALT(1);
  }
  // 0 and anything above the table's size (also above 16 bits) keep the whole table.
  MAX_LINES =
      number.value == 0 || number.value > kSlots ? kSlots : static_cast<Integer>(number.value);

  TAEL_ID();
  LAES_ID();
  UDSKRIV();
}

void run() {
  // Default-initialised: every member has a start value of its own, so the buffers (many
  // kilobytes) are not zeroed first.
  std::unique_ptr<Tessil> program(new Tessil);
  program->main();
}

}  // namespace tessil
