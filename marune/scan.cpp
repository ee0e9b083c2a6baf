// The log scan: the channel tables, the counts and the download report.
#include <cstring>

#include "marune.hpp"

namespace marune {

using namespace kit;

namespace {

// Columns a and a+1, sep, columns b and b+1 of line: the date or the time of a download.
void JOIN(Text& out, const Text& line, int a, char sep, int b) {
  if (line.length() >= 8) {
    char* d = out.storage();
    d[0] = line.data()[a - 1];
    d[1] = line.data()[a];
    d[2] = sep;
    d[3] = line.data()[b - 1];
    d[4] = line.data()[b];
    out.set_length(5);
    return;
  }
  std::string_view first = COPY_VIEW(line, a, 2), second = COPY_VIEW(line, b, 2);
  out.assign(first.data(), first.size());
  out.append(static_cast<Byte>(sep));
  out.append(second.data(), second.size());
}

}  // namespace

// The line as a text, for the records that keep it: the view may lie in the line file's
// buffer, which the next read changes.
void Marune::HENT_IB() {
  if (LINJEN.data() != IB.data()) IB.assign(LINJEN.data(), LINJEN.size());
}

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
  FORBERED_MAILBACK();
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

// The log from where it stands to its end. Each line is looked at where it lies in the
// line file's buffer; only a line that a record needs (a connect, a download) is copied
// into IB, so a line that meets no test costs the search for its end and a few compares.
//
// The line count is counted for every line but goes to the screen only when something
// can look at the screen or act on it: before a read that needs the file (where a
// terminal may draw a frame), before a record's figure, report line or notice (whose
// failure would write on the screen), before the log error, and at the end. Whoever looks
// sees what an update for every line would show; a break key waits at most for the rest
// of the buffer's lines.
void Marune::LAES_LOG() {
  for (;;) {
    if (LOG.read_buffered(LINJEN, static_cast<size_t>(IB.capacity))) {
      count_up(LINIE);
    } else {
      VIS_LINIE();
      if (LOG.eof()) break;
      count_up(LINIE);
      VIS_LINIE();
      LINJEN = LOG.read_view(IB);
    }
    // c[k - 1] is column k. A short line is looked at in a copy filled with zeros, so
    // every column the tests read is there, and one beyond the line's end matches nothing.
    const char* c = LINJEN.data();
    if (LINJEN.size() < sizeof KORT) {
      std::memset(KORT, 0, sizeof KORT);
      if (!LINJEN.empty()) std::memcpy(KORT, LINJEN.data(), LINJEN.size());
      c = KORT;
    }
    unsigned tens = static_cast<unsigned char>(c[10]) - unsigned{'0'};
    unsigned ones = static_cast<unsigned char>(c[11]) - unsigned{'0'};
    if (tens < 10 && ones < 10) {
      NUMBER = static_cast<Integer>(tens * 10 + ones);
    } else {
      Conversion channel = VAL(COPY_VIEW(LINJEN, 11, 2));
      if (channel.code != 0) {
        VIS_LINIE();
        GOTOXY(15, 21);
        WRITELN("Error in Logfile or mayby MARUNE");
        HALT(1);
      }
      NUMBER = static_cast<Integer>(channel.value);  // two characters: -9 to 99
    }

    if (c[12] == 'C') {
      HENT_IB();
      TAG_CONNECT();
    }
    if (c[12] == 'X' && c[13] == 'B' && I_TABEL()) {
      CONNECT[NUMBER].clear();
      CHANNEL[NUMBER].clear();
    }
    bool yd = false;
    if (c[14] == 'G' && c[15] == 'E' && c[16] == 'T') {
      Byte kind = static_cast<Byte>(c[13]);
      LongInt* counter = kind == 'Z'   ? &ZGETNR
                         : kind == 'Y' ? &YGETNR
                         : kind == 'B' ? &BGETNR
                         : kind == 'X' ? &XGETNR
                                       : nullptr;
      if (counter) HENT_IB();
      if (counter && !SAMME_YGET()) {
        count_up(*counter);
        CMD = COPY_VIEW(IB, 14, 4);
        FILCOL = 19;
        TAG_DOWNLOAD();
      }
    }
    if (c[13] == 'Y' && c[14] == 'D') {
      HENT_IB();
      count_up(YDNR);
      CMD = "YD";
      FILCOL = 17;
      TAG_DOWNLOAD();
      yd = true;
    }
    if (LINUXLOG) {
      // The Linux board's own records: a YAPP download ("Yd name", "YD name") and an
      // XMODEM-1K download ("DX1GET name").
      if (c[12] == 'Y' && (c[13] == 'D' || c[13] == 'd') && c[14] == ' ') {
        HENT_IB();
        count_up(YDNR);
        CMD = "YD";
        FILCOL = 16;
        TAG_DOWNLOAD();
        yd = true;
      }
      if (std::memcmp(c + 12, "DX1GET", 6) == 0) {
        HENT_IB();
        count_up(XGETNR);
        CMD = "XGET";
        FILCOL = 20;
        TAG_DOWNLOAD();
      }
      FORRIGE_YD = yd;
    }
  }
  VIS_LINIE();
}

// The line count on the screen, where it is behind.
void Marune::VIS_LINIE() {
  if (VIST_LINIE == LINIE) return;
  VIST_LINIE = LINIE;
  SHOW_FIGURELN(15, 17, "Line number : ", LINIE, 6);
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
  VIS_LINIE();
  count_up(CONNUMBER);
  SHOW_FIGURELN(15, 18, "Connects    : ", CONNUMBER, 6);
  if (!I_TABEL()) return;

  // The call sign ends before the rightmost "-" in columns 16 to 22.
  int dash = 22;
  while (dash >= 16 && IB[dash] != '-')
    --dash;
  BoundedText<8>& call = CONNECT[NUMBER];
  if (dash >= 16) {
    call = COPY_VIEW(IB, 16, dash - 16);
  } else {
    call.clear();
  }

  // The port letter becomes its port name; the tests run in turn on what the earlier
  // ones left, so a port name that is itself a later letter is replaced once more.
  BoundedText<9>& port = CHANNEL[NUMBER];
  port = COPY_VIEW(IB, 14, 1);
  const Text* names[] = {&CHANA, &CHANB, &CHANC, &CHAND, &CHANE,
                         &CHANF, &CHANG, &CHANH, &CHANI, &CHANJ};
  for (int i = 0; i < 10; ++i) {
    if (port.length() == 1 && port[1] == 'A' + i) port = *names[i];
  }
}

void Marune::TAG_DOWNLOAD() {
  VIS_LINIE();
  JOIN(DATO, IB, 3, '-', 1);
  JOIN(TID, IB, 5, ':', 7);
  COPY_INTO(FIL, IB, FILCOL, 12);
  // Only a YD on the Linux board's log can have its YGET line follow it.
  if (LINUXLOG && CMD == "YD") {
    YD_KANAL = NUMBER;
    YD_FIL = UPPERCASE(FIL);
  }
  YAPP.add("On ");
  YAPP.add_field(PORT(), 9);
  YAPP.add("  Call = ");
  YAPP.add_field(CALL(), 6);
  YAPP.add("  File : ");
  YAPP.add_field(FIL, 12);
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
