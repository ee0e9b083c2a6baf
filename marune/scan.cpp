// The log scan: the channel tables, the counts and the download report.
#include "marune.hpp"

namespace marune {

using namespace kit;

void Marune::TAEL_ID() {
  CLRSCR();
  WRITELN(HEADER);
  LOG.open_read(LOGFIL);
  YAPP.open_write(YAPPFIL);
  POST.open_write(POSTFIL);
  YAPP.write("SP ");
  YAPP.write(SYSOP);
  YAPP.write(" @ ");
  YAPP.writeln(BBS);
  YAPP.write("Yapp list for week ");
  YAPP.writeln(NUM(LOGNR));
  YAPP.write("List of Yapp from your BBS ");
  YAPP.write(BBS);
  YAPP.write(" in week ");
  YAPP.writeln(NUM(LOGNR));
  YAPP.writeln();
  GOTOXY(15, 15);
  WRITE("Reading file : ");
  WRITELN(LOGFIL);

  while (!LOG.eof()) {
    count_up(LINIE);
    SHOW_FIGURELN(15, 17, "Line number : ", LINIE, 6);
    LOG.read_line(IB);
    Conversion channel = VAL(COPY(IB, 11, 2));
    if (channel.code != 0) {
      GOTOXY(15, 21);
      WRITELN("Error in Logfile or mayby MARUNE");
      HALT(1);
    }
    NUMBER = static_cast<Integer>(channel.value);  // two characters: -9 to 99

    if (IB[13] == 'C') TAG_CONNECT();
    if (IB[13] == 'X' && IB[14] == 'B' && I_TABEL()) {
      CONNECT[NUMBER].clear();
      CHANNEL[NUMBER].clear();
    }
    if (IB[15] == 'G' && IB[16] == 'E' && IB[17] == 'T') {
      Byte kind = IB[14];
      Integer* counter = kind == 'Z'   ? &ZGETNR
                         : kind == 'Y' ? &YGETNR
                         : kind == 'B' ? &BGETNR
                         : kind == 'X' ? &XGETNR
                                       : nullptr;
      if (counter) {
        *counter = static_cast<Integer>(*counter + 1);
        CMD = COPY(IB, 14, 4);
        FILCOL = 19;
        TAG_DOWNLOAD();
      }
    }
    if (IB[14] == 'Y' && IB[15] == 'D') {
      YDNR = static_cast<Integer>(YDNR + 1);
      CMD = "YD";
      FILCOL = 17;
      TAG_DOWNLOAD();
    }
  }

  SKRIV_TOTALER();
  LOG.close();
  POST.sync();
  POST.close();
}

// A channel outside the tables counts as a connect but is stored nowhere.
void Marune::TAG_CONNECT() {
  count_up(CONNUMBER);
  SHOW_FIGURELN(15, 18, "Connects    : ", CONNUMBER, 6);
  if (!I_TABEL()) return;

  // The call sign ends before the rightmost "-" in columns 16 to 22.
  int dash = 22;
  while (dash >= 16 && IB[dash] != '-')
    --dash;
  BoundedText<8>& call = CONNECT[NUMBER];
  if (dash >= 16) {
    call = COPY(IB, 16, dash - 16);
  } else {
    call.clear();
  }
  blank_line_ends(call);

  // The port letter becomes its port name; the tests run in turn on what the earlier
  // ones left, so a port name that is itself a later letter is replaced once more.
  BoundedText<9>& port = CHANNEL[NUMBER];
  port = COPY(IB, 14, 1);
  blank_line_ends(port);
  const Text* names[] = {&CHANA, &CHANB, &CHANC, &CHAND, &CHANE,
                         &CHANF, &CHANG, &CHANH, &CHANI, &CHANJ};
  for (int i = 0; i < 10; ++i) {
    if (port.length() == 1 && port[1] == 'A' + i) port = *names[i];
  }
}

void Marune::TAG_DOWNLOAD() {
  DATO = COPY(IB, 3, 2) + "-" + COPY(IB, 1, 2);
  TID = COPY(IB, 5, 2) + ":" + COPY(IB, 7, 2);
  FIL = COPY(IB, FILCOL, 12);
  blank_line_ends(DATO);
  blank_line_ends(TID);
  blank_line_ends(FIL);
  YAPP.write("On ");
  YAPP.write(FIELD(PORT(), 9));
  YAPP.write("  Call = ");
  YAPP.write(FIELD(CALL(), 6));
  YAPP.write("  File : ");
  YAPP.write(FIELD(FIL, 12));
  YAPP.write(" Date = ");
  YAPP.write(DATO);
  YAPP.write(" Tid = ");
  YAPP.write(TID);
  YAPP.write(" ");
  YAPP.writeln(CMD);
  SEND_MAILBACK();
}

// The totals go to disk before the week can be advanced, so that an advanced week
// always has its complete report.
void Marune::SKRIV_TOTALER() {
  YAPP.writeln();
  YAPP.write("Number of ZGET      = ");
  YAPP.writeln(NUM(ZGETNR, 5));
  YAPP.write("Number of YGET      = ");
  YAPP.writeln(NUM(YGETNR, 5));
  YAPP.write("Number of XGET      = ");
  YAPP.writeln(NUM(XGETNR, 5));
  YAPP.write("Number of BGET      = ");
  YAPP.writeln(NUM(BGETNR, 5));
  YAPP.write("Number of YD        = ");
  YAPP.writeln(NUM(YDNR, 5));
  YAPP.write("Number of Connects  = ");
  YAPP.writeln(NUM(CONNUMBER, 5));
  YAPP.writeln();
  YAPP.writeln(HEADER);
  YAPP.sync();
}

}  // namespace marune
