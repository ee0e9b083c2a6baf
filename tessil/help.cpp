// The help screen for the first argument "/?".
#include "tessil.hpp"

namespace tessil {

using namespace kit;

void Tessil::HELP() {
  GOTOXY(1, 1);
  WRITELN(" " + HEADER);
  WRITELN();
  WRITELN(" This Program are Made By Vostik/Hadrel to Clean up in the SWP.ID");
  WRITELN(" so that it do not get to big.");
  WRITELN();
  WRITELN(" This Program run seperate from Brannox");
  WRITELN();
  WRITELN();
  WRITELN();
  WRITELN(" The Program Starts Like This :");
  WRITELN(" TESSIL.exe <Idfile>.<ext> <number of lines>");
  WRITELN();
  WRITELN(" <Idfile>.<Ext>        could be SWP.ID");
  WRITELN(" <Number of lines>     in the number of lines that should be back");
  WRITELN("                       in <Idfile>.<Ext> Max lines is 600.");
  WRITELN();
  WRITELN(" The Program will clean up in the <IdFile>.<ext>");
  WRITELN(" ");
  WRITELN();
  WRITELN();
  WRITELN(" Questions and bug reports: see the README that comes with this suite.");
  WRITELN("\a");
}

}  // namespace tessil
