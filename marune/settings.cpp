// The settings file "marune.cfg" and the week file "marune.id".
#include "marune.hpp"

namespace marune {

using namespace kit;

// Comment lines ("#" first) may stand before any value. The end of the file is tested
// first, so a comment on the last line is taken as the value; past the end, values are
// empty.
void Marune::LAES_VAERDI() {
  CFG.read_line(IB);
  while (!CFG.eof() && IB[1] == '#')
    CFG.read_line(IB);
}

void Marune::LAES_CFG() {
  CLRSCR();
  WRITELN(HEADER);
  CFG.open_read(CFGFIL);
  LAES_VAERDI();
  BBS = IB;
  LAES_VAERDI();
  SYSOP = IB;
  LAES_VAERDI();
  MAIL = IB;
  LAES_VAERDI();
  ROUTE = IB;

  LAES_VAERDI();
  IDFIL = IB;
  IDFIL.append("marune.id");
  POSFIL = IB;
  POSFIL.append("marune.pos");
  EN_AD_GANGEN();
  IDF.open_read(IDFIL);
  IDF.read_line(NYFIL);
  Conversion week = VAL(NYFIL);
  // A number that does not fit the week counter is as wrong as no number at all.
  if (week.code != 0 || !fits_integer(week.value)) {
    GOTOXY(15, 21);
    WRITELN("Error in ID file Please check week number ");
    HALT(1);
  }
  LOGNR = static_cast<Integer>(week.value);
  IDF.close();

  // The log is named by the week text as it stands, not by the number.
  LAES_VAERDI();
  LOGFIL = IB;
  LOGFIL.append("fbblog.");
  LOGFIL.append(NYFIL.view());
  FIND_LOG();
  LAES_VAERDI();
  POSTFIL = IB;
  LAES_VAERDI();
  YAPPFIL = IB;
  Text* ports[] = {&CHANA, &CHANB, &CHANC, &CHAND, &CHANE, &CHANF, &CHANG, &CHANH, &CHANI, &CHANJ};
  for (Text* port : ports) {
    LAES_VAERDI();
    *port = IB;
  }
  CFG.close();
}

// Opened before the scan (the start-up's early check), so only the writing is left here.
// A new file beside the old one is made durable now, so that only its rename is left for
// after the report and the notices are published; a file written in place is written
// only at its close, after them.
void Marune::UDSKRIV_ID() {
  LOGNR = static_cast<Integer>(LOGNR + 1);
  if (LOGNR == 53) LOGNR = 1;
  IDF.writeln(NUM(LOGNR));
  IDF.writeln("# The number here is the next week to run");
  IDF.writeln("# it will count up every time you run MARUNE.EXE");
  IDF.writeln("# " + HEADER);
  if (IDF.replaces_by_rename()) IDF.sync();
}

}  // namespace marune
