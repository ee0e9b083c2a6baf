// The log scan: the channel tables, the counts and the download report.
#include <algorithm>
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
// buffer, which the next read changes. What a record takes from it reaches the report and
// the notices, and so the terminal of whoever reads them: a control byte there (a typed
// file name can hold ESC, BS, DEL, or a Ctrl-Z, which would end the text of the waiting
// import file) is shown as "?". The code page's letters stay.
void Marune::take_line() {
  if (line_.data() != IB.data()) IB.assign(line_.data(), line_.size());
  // In blocks of 16 bytes, each stored changed or not, which the compiler does a block at a
  // time; a line's last block overlaps the one before it, which changes nothing twice.
  unsigned char* c = reinterpret_cast<unsigned char*>(IB.storage());
  const size_t n = static_cast<size_t>(IB.length());
  auto shown = [](unsigned char* b, size_t count) {
    for (size_t i = 0; i < count; ++i)
      b[i] = b[i] < 32 || b[i] == 127 ? '?' : b[i];
  };
  if (n < 16) return shown(c, n);
  for (size_t i = 0; i + 16 <= n; i += 16)
    shown(c + i, 16);
  shown(c + n - 16, 16);
}

void Marune::TAEL_ID() {
  CLRSCR();
  WRITELN(HEADER);
  open_log();
  report_.open(YAPPFIL);
  notices_.open(POSTFIL);
  report_.add("SP ");
  report_.add(SYSOP);
  report_.add(" @ ");
  report_.line(BBS);
  reported_week_ = LOGNR;
  report_.add("Yapp list for week ");
  report_.line(NUM(LOGNR));
  report_.add("List of Yapp from your BBS ");
  report_.add(BBS);
  report_.add(" in week ");
  report_.line(NUM(LOGNR));
  report_.line("");
  prepare_mailback();
  // The Linux board's logs are read one after the other, each from where the last run
  // stopped; the channel tables go on from one to the next, and from the last run's.
  if (linux_logs_) load_carried();
  do {
    GOTOXY(15, 15);
    WRITE("Reading file : ");
    WRITELN(LOGFIL);
    read_log();
  } while (next_log());
  if (linux_logs_) keep_carried();

  write_totals();
  log_file_.close();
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
//
// The board writes its log in blocks, so the Linux board's log can end inside a record:
// a last line without its line end is left where it begins, for the next run. (Only a
// line read the slow way can be one.)
void Marune::read_log() {
  for (;;) {
    if (log_file_.read_buffered(line_, static_cast<size_t>(IB.capacity))) {
      count_up(LINIE);
    } else {
      show_line_count();
      if (log_file_.eof() || !read_line_from_file()) break;
    }
    // c[k - 1] is column k. A short line is looked at in a copy filled with zeros, so
    // every column the tests read is there, and one beyond the line's end matches nothing.
    const char* c = line_.data();
    if (line_.size() < sizeof short_line_) {
      std::memset(short_line_, 0, sizeof short_line_);
      if (!line_.empty()) std::memcpy(short_line_, line_.data(), line_.size());
      c = short_line_;
    }
    unsigned tens = static_cast<unsigned char>(c[10]) - unsigned{'0'};
    unsigned ones = static_cast<unsigned char>(c[11]) - unsigned{'0'};
    if (tens < 10 && ones < 10) {
      NUMBER = static_cast<Integer>(tens * 10 + ones);
    } else {
      Conversion channel = VAL(COPY_VIEW(line_, 11, 2));
      if (channel.code != 0) {
        show_line_count();
        GOTOXY(15, 21);
        WRITELN("Error in Logfile or mayby MARUNE");
        HALT(1);
      }
      NUMBER = static_cast<Integer>(channel.value);  // two characters: -9 to 99
    }

    if (c[12] == 'C') {
      take_line();
      take_connect();
    }
    if (c[12] == 'X' && c[13] == 'B' && in_tables()) {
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
      if (counter) take_line();
      if (counter && !same_yget()) {
        count_up(*counter);
        command_ = COPY_VIEW(IB, 14, 4);
        file_column_ = 19;
        take_download();
      }
    }
    if (c[13] == 'Y' && c[14] == 'D') {
      take_line();
      count_up(YDNR);
      command_ = "YD";
      file_column_ = 17;
      take_download();
      yd = true;
    }
    if (linux_logs_) {
      // The Linux board's own records: a YAPP download ("Yd name", "YD name") and an
      // XMODEM-1K download ("DX1GET name").
      if (c[12] == 'Y' && (c[13] == 'D' || c[13] == 'd') && c[14] == ' ') {
        take_line();
        count_up(YDNR);
        command_ = "YD";
        file_column_ = 16;
        take_download();
        yd = true;
      }
      if (std::memcmp(c + 12, "DX1GET", 6) == 0) {
        take_line();
        count_up(XGETNR);
        command_ = "XGET";
        file_column_ = 20;
        take_download();
      }
      previous_yd_ = yd;
    }
  }
  show_line_count();
}

// The same tests as read_log's for a download of any kind (the Linux board's own records
// too, where linux_board), on one line alone: for a look ahead at lines not yet scanned.
bool Marune::download_record(std::string_view line, bool linux_board) {
  char c[sizeof short_line_] = {};
  std::memcpy(c, line.data(), std::min(line.size(), sizeof c));
  const bool get = c[14] == 'G' && c[15] == 'E' && c[16] == 'T' &&
                   (c[13] == 'Z' || c[13] == 'Y' || c[13] == 'B' || c[13] == 'X');
  const bool yd = c[13] == 'Y' && c[14] == 'D';
  const bool linux_yd = c[12] == 'Y' && (c[13] == 'D' || c[13] == 'd') && c[14] == ' ';
  return get || yd || (linux_board && (linux_yd || std::memcmp(c + 12, "DX1GET", 6) == 0));
}

// A line that needs the file: false, with nothing taken, for a record still being written.
bool Marune::read_line_from_file() {
  const long long at = log_file_.offset();
  line_ = log_file_.read_view(IB);
  if (linux_logs_ && log_file_.line_unfinished()) {
    log_file_.seek(at);
    return false;
  }
  count_up(LINIE);
  show_line_count();
  return true;
}

// The line count on the screen, where it is behind.
void Marune::show_line_count() {
  if (shown_line_ == LINIE) return;
  shown_line_ = LINIE;
  SHOW_FIGURELN(15, 17, "Line number : ", LINIE, 6);
}

// On the Linux board one YGET at the file prompt writes two lines, the YD record and then
// its DYGET line, on the same channel and with the same name (compared as the report
// shows it, without case): one transfer, counted once.
bool Marune::same_yget() {
  if (!previous_yd_ || IB[13] != 'D' || IB[14] != 'Y' || NUMBER != yd_channel_) return false;
  return UPPERCASE(COPY_VIEW(IB, 19, 12)) == yd_file_;
}

// A channel outside the tables counts as a connect but is stored nowhere.
void Marune::take_connect() {
  show_line_count();
  count_up(CONNUMBER);
  SHOW_FIGURELN(15, 18, "Connects    : ", CONNUMBER, 6);
  if (!in_tables()) return;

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

void Marune::take_download() {
  show_line_count();
  JOIN(DATO, IB, 3, '-', 1);
  JOIN(TID, IB, 5, ':', 7);
  COPY_INTO(FIL, IB, file_column_, 12);
  // Only a YD on the Linux board's log can have its YGET line follow it.
  if (linux_logs_ && command_ == "YD") {
    yd_channel_ = NUMBER;
    yd_file_ = UPPERCASE(FIL);
  }
  report_.add("On ");
  report_.add_field(port(), 9);
  report_.add("  Call = ");
  report_.add_field(call(), 6);
  report_.add("  File : ");
  report_.add_field(FIL, 12);
  report_.add(" Date = ");
  report_.add(DATO);
  report_.add(" Tid = ");
  report_.add(TID);
  report_.add(" ");
  report_.line(command_);
  SEND_MAILBACK();
}

// The totals; the start-up then ends the report and publishes it with the notices.
void Marune::write_totals() {
  report_.line("");
  report_.add("Number of ZGET      = ");
  report_.line(NUM(ZGETNR, 5));
  report_.add("Number of YGET      = ");
  report_.line(NUM(YGETNR, 5));
  report_.add("Number of XGET      = ");
  report_.line(NUM(XGETNR, 5));
  report_.add("Number of BGET      = ");
  report_.line(NUM(BGETNR, 5));
  report_.add("Number of YD        = ");
  report_.line(NUM(YDNR, 5));
  report_.add("Number of Connects  = ");
  report_.line(NUM(CONNUMBER, 5));
  report_.line("");
  report_.line(HEADER);
}

}  // namespace marune
