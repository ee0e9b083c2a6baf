// The start-up: title line, help screen, and the order of a run.
#include <memory>

#include "marune.hpp"

namespace marune {

using namespace kit;

void Marune::HELP() {
  WRITELN(" " + HEADER);
  WRITELN();
  WRITELN();
  WRITELN(" This Program are Made By Vostik/Hadrel to Show how much your BBS");
  WRITELN(" is being used for yapp.");
  WRITELN();
  WRITELN(" This Program run seperate from FBB");
  WRITELN(" It could be run in APPEL.BAT in FBB every Monday");
  WRITELN();
  WRITELN();
  WRITELN(" The Program Starts Like This :");
  WRITELN(" MARUNE.EXE");
  WRITELN();
  WRITELN();
  WRITELN(" To this program belongs a CFG file you must change in that file");
  WRITELN(" Describtion is in the CFG file.");
  WRITELN();
  WRITELN();
  WRITELN(" Questions and bug reports: see the README that comes with this suite.");
  WRITELN(CHR(7));
  HALT(1);
}

// The order decides what a stopped run leaves: nothing is written before the settings
// are read, the week advances only after the report's totals, and "/EX" comes last.
void Marune::main() {
  VERNR = "v. 1.0 " + CHR(225) + "eta";
  VERDATE = " 22. September 1996";
  HEADER = "MARUNE for FBB " + VERNR + "  " + VERDATE + "  Teodric  Hadrel/Vostik";
  LINIE = ZGETNR = XGETNR = YGETNR = BGETNR = YDNR = 0;
  CONNUMBER = 0;
  CLRSCR();
  if (PARAMSTR(1) == "/?") HELP();
  CLRSCR();
  TESTER = UPPERCASE(PARAMSTR(1));
  LAES_CFG();
  TAEL_ID();
  if (!(TESTER == "TEST")) UDSKRIV_ID();
  YAPP.writeln("/EX");
  YAPP.close();
}

void run() {
  auto marune = std::make_unique<Marune>();
  marune->main();
}

}  // namespace marune
