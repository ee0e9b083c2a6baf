// The log scan: the channel tables, the counts and the download report.
#include "marune.hpp"

namespace marune {

using namespace kit;

void Marune::TAEL_ID() {
  CLRSCR();
  WRITELN(HEADER);
  AABN_LOG();
  YAPP.open(YAPPFIL);
  POST.open(POSTFIL);
  YAPP.add("SP ");
  YAPP.add(SYSOP);
  YAPP.add(" @ ");
  YAPP.line(BBS);
  YAPP.add("Yapp list for week ");
  YAPP.line(NUM(LOGNR));
  YAPP.add("List of Yapp from your BBS ");
  YAPP.add(BBS);
  YAPP.add(" in week ");
  YAPP.line(NUM(LOGNR));
  YAPP.line("");
  // The Linux board's logs are read one after the other, each from where the last run
  // stopped; the channel tables go on from one to the next.
  do {
    GOTOXY(15, 15);
    WRITE("Reading file : ");
    WRITELN(LOGFIL);
    LAES_LOG();
  } while (NAESTE_LOG());

  SKRIV_TOTALER();
  LOG.close();
}

void Marune::LAES_LOG() {
  while (!LOG.eof()) {
    count_up(LINIE);
    SHOW_FIGURELN(15, 17, "Line number : ", LINIE, 6);
    LOG.read_line(IB);
    Conversion channel = VAL(COPY_VIEW(IB, 11, 2));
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
    bool yd = false;
    if (IB[15] == 'G' && IB[16] == 'E' && IB[17] == 'T') {
      Byte kind = IB[14];
      LongInt* counter = kind == 'Z'   ? &ZGETNR
                         : kind == 'Y' ? &YGETNR
                         : kind == 'B' ? &BGETNR
                         : kind == 'X' ? &XGETNR
                                       : nullptr;
      if (counter && !SAMME_YGET()) {
        count_up(*counter);
        CMD = COPY_VIEW(IB, 14, 4);
        FILCOL = 19;
        TAG_DOWNLOAD();
      }
    }
    if (IB[14] == 'Y' && IB[15] == 'D') {
      count_up(YDNR);
      CMD = "YD";
      FILCOL = 17;
      TAG_DOWNLOAD();
      yd = true;
    }
    if (LINUXLOG) {
      // The Linux board's own records: a YAPP download ("Yd name", "YD name") and an
      // XMODEM-1K download ("DX1GET name").
      if (IB[13] == 'Y' && (IB[14] == 'D' || IB[14] == 'd') && IB[15] == ' ') {
        count_up(YDNR);
        CMD = "YD";
        FILCOL = 16;
        TAG_DOWNLOAD();
        yd = true;
      }
      if (COPY_VIEW(IB, 13, 6) == "DX1GET") {
        count_up(XGETNR);
        CMD = "XGET";
        FILCOL = 20;
        TAG_DOWNLOAD();
      }
    }
    FORRIGE_YD = LINUXLOG && yd;
  }
}

// On the Linux board one YGET at the file prompt writes two lines, the YD record and then
// its DYGET line, on the same channel and with the same name (compared as the report
// shows it, without case): one transfer, counted once.
bool Marune::SAMME_YGET() {
  if (!FORRIGE_YD || IB[13] != 'D' || IB[14] != 'Y' || NUMBER != YD_KANAL) return false;
  return UPPERCASE(COPY_VIEW(IB, 19, 12)) == YD_FIL;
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

  // The port letter becomes its port name; the tests run in turn on what the earlier
  // ones left, so a port name that is itself a later letter is replaced once more.
  BoundedText<9>& port = CHANNEL[NUMBER];
  port = COPY(IB, 14, 1);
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
  // Only a YD on the Linux board's log can have its YGET line follow it.
  if (LINUXLOG && CMD == "YD") {
    YD_KANAL = NUMBER;
    YD_FIL = UPPERCASE(FIL);
  }
  YAPP.add("On ");
  YAPP.add(FIELD(PORT(), 9));
  YAPP.add("  Call = ");
  YAPP.add(FIELD(CALL(), 6));
  YAPP.add("  File : ");
  YAPP.add(FIELD(FIL, 12));
  YAPP.add(" Date = ");
  YAPP.add(DATO);
  YAPP.add(" Tid = ");
  YAPP.add(TID);
  YAPP.add(" ");
  YAPP.line(CMD);
  SEND_MAILBACK();
}

// The totals; the start-up then ends the report and publishes it with the notices.
void Marune::SKRIV_TOTALER() {
  YAPP.line("");
  YAPP.add("Number of ZGET      = ");
  YAPP.line(NUM(ZGETNR, 5));
  YAPP.add("Number of YGET      = ");
  YAPP.line(NUM(YGETNR, 5));
  YAPP.add("Number of XGET      = ");
  YAPP.line(NUM(XGETNR, 5));
  YAPP.add("Number of BGET      = ");
  YAPP.line(NUM(BGETNR, 5));
  YAPP.add("Number of YD        = ");
  YAPP.line(NUM(YDNR, 5));
  YAPP.add("Number of Connects  = ");
  YAPP.line(NUM(CONNUMBER, 5));
  YAPP.line("");
  YAPP.line(HEADER);
}

}  // namespace marune
