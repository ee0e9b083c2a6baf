// The log scan: the channel tables, the counts and the download report.
#include <algorithm>
#include <bit>
#include <cstdint>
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
  if (line_clean_) return;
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

// The log from where it stands to its end: the lines that lie whole in the line file's
// buffer are found there (scan_buffered), and a line the buffer does not hold whole (one
// across its end, the file's last) is read the slow way and looked at on its own.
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
    scan_buffered();
    show_line_count();
    if (log_file_.eof() || !read_line_from_file()) break;
    line_clean_ = false;
    look_at_line();
  }
  show_line_count();
}

namespace {

// Which bytes of a line's kind columns (13 and 14) can start a record: a line whose two
// bytes are neither is plain (no connect, no disconnect, no download) and needs no test
// more. Column 13 is the connect's C, on the Linux board also the Y of its "Yd name";
// column 14 the kind of a ZGET, YGET, BGET or XGET, the Y of a YD, the B of an XB and the
// X of a DX1GET.
struct KindTable {
  unsigned char col13[256] = {};
  unsigned char col14[256] = {};
  constexpr KindTable(const char* starts) {
    for (const char* k = starts; *k; ++k)
      col13[static_cast<unsigned char>(*k)] = 1;
    for (const char* k = "ZYBX"; *k; ++k)
      col14[static_cast<unsigned char>(*k)] = 1;
  }
  bool plain(const char* c) const {
    return (col13[static_cast<unsigned char>(c[12])] | col14[static_cast<unsigned char>(c[13])]) ==
           0;
  }
};

// Columns 11 and 12, the channel, as two digits: the only form a plain line is passed
// with (any other is VAL's, and may be the log error).
inline bool two_digits(const char* c) {
  uint16_t w;
  std::memcpy(&w, c + 10, 2);
  const uint16_t u = static_cast<uint16_t>(w - 0x3030);
  return ((u | static_cast<uint16_t>(u + 0x0606)) & 0xF0F0) == 0;
}
constexpr KindTable kDosKinds("C");
constexpr KindTable kLinuxKinds("CY");

constexpr uint16_t kCRLF = std::endian::native == std::endian::little ? 0x0A0D : 0x0D0A;

}  // namespace

// The lines that lie whole in the buffer, found from one mask of a window's control bytes
// (its line ends among them), the window's blocks loaded once. A plain line is passed
// with a look at its kind columns and its channel, and a disconnect that is nothing else
// clears its channel's entries there; any other line, one too short for the columns, or
// one with a channel of another form goes on to look_at_line, told whether it
// holds a control byte besides its line end. The place and the count stay local and are
// stored before every call and at the end, so whatever a record's path stops sees them.
void Marune::scan_buffered() {
  const char* s;
  const char* end;
  log_file_.buffered(s, end);
  if (end - s < 2) return;
  // A line end needs the byte after it in the buffer, to know a CR LF.
  const char* const last = end - 1;
  const KindTable& kinds = linux_logs_ ? kLinuxKinds : kDosKinds;
  const bool ctrl_z_ends = log_file_.ctrl_z_ends();
  LongInt lines = LINIE;
  LongInt looked_at = lines;  // the count at the last line looked at (or at the start)
  const char* other = s;  // just past the last control byte met besides a line end
  const char* base = s;
  // A window's bits from `last` on are dropped: a line end there is read_view's.
  auto window = [last](const char* at) {
    const uint64_t w = controls_in_64(at);
    return last - at >= 64 ? w : w & ((uint64_t{1} << (last - at)) - 1);
  };
  uint64_t m = window(base);
  for (;;) {
    while (m == 0) {
      base += 64;
      if (base >= last) goto done;
      m = window(base);
      // The LF of a CR LF that ended the last window's line.
      if (s > base) m &= ~uint64_t{0} << (s - base);
    }
    {
      const char* t = base + std::countr_zero(m);
      m &= m - 1;
      // The byte and the one after it: a CR LF (the DOS log's every line) in one test.
      uint16_t two;
      std::memcpy(&two, t, 2);
      const char* next;
      if (two == kCRLF) {
        // The LF's bit goes too, where it is in this window (at its end, m has none left).
        m &= m - 1;
        next = t + 2;
      } else {
        const unsigned char ch = static_cast<unsigned char>(*t);
        if (ch != 13 && ch != 10) {
          // A Ctrl-Z ends a DOS text: the line before it is read the slow way.
          if (ch == 26 && ctrl_z_ends) {
            log_file_.end_text_at(t);
            break;
          }
          other = t + 1;
          continue;
        }
        next = t + 1;
      }
      count_up(lines);
      const size_t n = static_cast<size_t>(t - s);
      // From 12 bytes on a line has its channel; its kind columns may then lie past its
      // end (its line end, the next line's first byte), which never makes a record look
      // plain: a record's columns are its own.
      if (n >= 12 && kinds.plain(s) && two_digits(s)) {
        s = next;
        continue;
      }
      // A disconnect and nothing else (no GET in column 15): its channel's entries go.
      if (n >= 12 && s[12] == 'X' && s[13] == 'B' && s[14] != 'G' && two_digits(s)) {
        const int channel = (s[10] - '0') * 10 + (s[11] - '0');
        CONNECT[channel].clear();
        CHANNEL[channel].clear();
        s = next;
        continue;
      }
      line_ = {s, n < static_cast<size_t>(IB.capacity) ? n : static_cast<size_t>(IB.capacity)};
      line_clean_ = other <= s;
      // A plain line in between ended the YD line's pair.
      if (lines != looked_at + 1) previous_yd_ = false;
      looked_at = lines;
      LINIE = lines;
      log_file_.taken_to(next);
      look_at_line();
      s = next;
    }
  }
done:
  if (lines != looked_at) previous_yd_ = false;
  LINIE = lines;
  log_file_.leave_at(s);
}

// One line's tests, line_ the line (at most 255 bytes), line_clean_ when it holds no
// control byte besides its end.
void Marune::look_at_line() {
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
    // A line without control bytes gives its call sign and port where it lies.
    if (!line_clean_) take_line();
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
  const std::string_view line = line_clean_ ? line_ : IB.view();
  int dash = 22;
  while (dash >= 16 && (static_cast<size_t>(dash) > line.size() || line[dash - 1] != '-'))
    --dash;
  BoundedText<8>& call = CONNECT[NUMBER];
  if (dash >= 16) {
    call = COPY_VIEW(line, 16, dash - 16);
  } else {
    call.clear();
  }

  // The port letter becomes its port name; the tests run in turn on what the earlier
  // ones left, so a port name that is itself a later letter is replaced once more.
  BoundedText<9>& port = CHANNEL[NUMBER];
  port = COPY_VIEW(line, 14, 1);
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
