// Start-up (help, or the name of the file and its loading), the command loop and the quit.
#include <memory>

#include "kolvert.hpp"

namespace kolvert {
namespace {

const char* const kContactLine =
    " Questions and bug reports: see the README that comes with this suite.";

}  // namespace

void Kolvert::MAIN() {
  ANTCFG = 0;
  VERNR = "v. 1.4";
  VERDATE = " 26. August 1996";
  HEADER = "Update of CFG file " + VERNR + "  " + VERDATE + "  Teodric  Hadrel/Vostik";
  if (kit::PARAMSTR(1) == "/?") HELP_SCREEN();
  kit::CLRSCR();
  if (kit::PARAMSTR(1).empty()) {
    kit::GOTOXY(1, 1);
    kit::WRITELN(HEADER);
    kit::GOTOXY(10, 5);
    kit::WRITE("What is the name of the CFG file ? ");
    // The line end stays waiting; the first command prompt takes it as an empty answer.
    kit::READ_TEXT(NYFIL);
    CFGFIL = NYFIL;
  } else {
    CFGFIL = kit::PARAMNAME(1);
  }
  if (CFGFIL.empty()) CFGFIL = "Brannox.Cfg";
  INDLAES_CFG();
  COMMAND_LOOP();
  QUIT();
}

void Kolvert::HELP_SCREEN() {
  kit::TEXTCOLOR(kit::BLACK);
  kit::TEXTBACKGROUND(kit::LIGHTGRAY);
  kit::CLRSCR();
  RED_BAR();
  kit::WRITELN(" " + HEADER);
  kit::WRITELN();
  kit::WRITELN();
  kit::WRITELN();
  kit::TEXTCOLOR(kit::BLACK);
  kit::TEXTBACKGROUND(kit::LIGHTGRAY);
  kit::WRITELN(" This Program are Made By Vostik/Hadrel to Make changing af CFG");
  kit::WRITELN(" files for Brannox.");
  kit::WRITELN();
  kit::WRITELN(" KOLVERT " + VERNR + " can EDIT/ADD/DELETE and Save CFG files.");
  kit::WRITELN();
  kit::WRITELN(" This Program run seperate from Brannox");
  kit::WRITELN();
  kit::WRITELN();
  kit::WRITELN(" The Program Starts Like This :");
  kit::WRITELN();
  kit::WRITELN(" KOLVERT.exe  or KOLVERT.exe <cfgfile>.<ext>.");
  kit::WRITELN();
  kit::WRITELN();
  kit::WRITELN(kContactLine);
  for (int i = 0; i < 10; ++i) {
    kit::WRITE(kit::CHR(7));
    kit::DELAY(1000);
  }
  kit::WRITELN();
  kit::GOTOXY(2, 24);
  kit::WRITE(" Press <Enter> for clear Screen");
  kit::READLN();
  kit::TEXTCOLOR(kit::WHITE);
  kit::TEXTBACKGROUND(kit::BLACK);
  kit::CLRSCR();
  kit::HALT(1);
}

void Kolvert::COMMAND_LOOP() {
  do {
    UDSKRIV_SCR();
    if (SVAR == "D") {
      DELETE_CFG();
    } else if (SVAR == "A") {
      ADD_CFG();
    } else if (SVAR == "E") {
      EDIT_CFG();
    } else if (SVAR == "S") {
      SAVE();
    }
  } while (!(SVAR == "Q"));
}

// Quitting saves nothing and asks nothing. After a failed save that no save has mended,
// the run ends with that save's code.
void Kolvert::QUIT() {
  kit::TEXTCOLOR(kit::WHITE);
  kit::TEXTBACKGROUND(kit::BLACK);
  kit::CLRSCR();
  if (SAVE_ERROR != 0) kit::HALT(SAVE_ERROR);
}

void body() {
  auto program = std::make_unique<Kolvert>();
  program->MAIN();
}

}  // namespace kolvert
