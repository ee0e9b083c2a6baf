// Whole runs on random logs, compared with a small model of the scan written here from
// the log's column rules, independent of the program's code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <random>

#include "test_support.hpp"

namespace marune::test {
namespace {

using kit::testing::ScratchDir;

// Pads on the left with blanks but returns a longer text whole, so a caller whose field has a
// fixed width must cut the text first.
std::string right(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// Stands in for the program's bounded texts, which drop what goes past their capacity.
std::string cut(const std::string& s, size_t n) {
  return s.substr(0, std::min(s.size(), n));
}

struct Model {
  Lines cfg;
  // Holds channels 0 to 99 alone. A channel with no entry prints a blank call and port, just as
  // after a disconnect.
  std::map<int, std::pair<std::string, std::string>> entry;  // channel: call, port
  int zget = 0, yget = 0, xget = 0, bget = 0, yd = 0, connects = 0;
  Lines report;
  std::string notices;
  bool linux_log = false;  // the Linux board's records count too
  // Tells whether the line just before was a YD record. prev_channel and prev_file are set by all
  // downloads, but are looked at only while this is true.
  bool prev_yd = false;
  int prev_channel = 0;
  std::string prev_file;

  // Columns from 1; what lies beyond the line is empty.
  static std::string cols(const std::string& s, size_t from, size_t n) {
    // substr throws when its start lies past the end of the text, so a short line is caught here;
    // a count that reaches too far is simply clipped.
    return from - 1 < s.size() ? s.substr(from - 1, n) : "";
  }

  // A control byte of a line shows as "?" in whatever the report and notices take from it.
  static std::string shown(std::string s) {
    for (char& c : s)
      if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return s;
  }

  void scan(std::string s, int channel) {
    s = cut(s, 255);
    const std::string v = shown(s);
    bool in_table = channel >= 0 && channel <= 99;
    if (cols(s, 13, 1) == "C") {
      ++connects;
      if (in_table) {
        std::string area = cols(v, 16, 7);
        size_t dash = area.rfind('-');
        std::string call = dash == std::string::npos ? "" : area.substr(0, dash);
        std::string port = cols(v, 14, 1);
        for (int i = 0; i < 10; ++i)
          if (port == std::string(1, static_cast<char>('A' + i))) port = cut(cfg[8 + i], 9);
        entry[channel] = {call, port};
      }
    }
    if (cols(s, 13, 2) == "XB" && in_table) entry.erase(channel);
    std::string four = cols(s, 14, 4);
    bool same_yget = linux_log && prev_yd && cols(s, 13, 5) == "DYGET" && channel == prev_channel &&
                     upper(cols(v, 19, 12)) == prev_file;
    if ((four == "ZGET" || four == "YGET" || four == "BGET" || four == "XGET") && !same_yget) {
      (four[0] == 'Z' ? zget : four[0] == 'Y' ? yget : four[0] == 'B' ? bget : xget)++;
      download(v, channel, four, 19);
    }
    bool yd_line = false;
    if (cols(s, 14, 2) == "YD") {
      ++yd;
      download(v, channel, "YD", 17);
      yd_line = true;
    }
    if (linux_log && (cols(s, 13, 3) == "YD " || cols(s, 13, 3) == "Yd ")) {
      ++yd;
      download(v, channel, "YD", 16);
      yd_line = true;
    }
    if (linux_log && cols(s, 13, 6) == "DX1GET") {
      ++xget;
      download(v, channel, "XGET", 20);
    }
    prev_yd = linux_log && yd_line;
  }

  // Changes a to z alone, whatever the locale.
  static std::string upper(std::string s) {
    for (char& c : s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
  }

  // Takes the name to the end of the line: the report shows its first 12 characters, the notice
  // all that fits.
  void download(const std::string& s, int channel, const std::string& cmd, size_t from) {
    std::string call, port;
    if (entry.count(channel)) std::tie(call, port) = entry[channel];
    // The log has the month first: "1231" becomes "31-12".
    std::string date = cols(s, 3, 2) + "-" + cols(s, 1, 2);
    std::string time = cols(s, 5, 2) + ":" + cols(s, 7, 2);
    std::string file = cols(s, from, 255);
    prev_channel = channel;
    prev_file = upper(cut(file, 12));
    report.push_back("On " + right(port, 9) + "  Call = " + right(call, 6) + "  File : " +
                     right(cut(file, 12), 12) + " Date = " + date + " Tid = " + time + " " + cmd);
    const std::string& bbs = cfg[0];
    const std::string& sysop = cfg[1];
    // Each cut is made on a finished line of the notice. A name from column 19 of a full
    // 255-character line has 237 characters; with the 27 before it the text is already 264 long,
    // so the end of the name and " and you " are lost.
    notices += import_text(
        {cut("SP " + call, 255), "Download of files", kHeader, "", cut("Hello " + call, 255), "",
         cut("You have download a file from " + bbs, 255),
         cut("The name of the file(s) is " + file + " and you ", 255),
         cut("downloaded the file on the " + date + "  at " + time, 255) + " on port " + port, "",
         "If there is something else you want to download",
         "Please let me know, and I will se if i can", "Get it on Internet or another place.", "",
         cut("Greetings from " + sysop + " @ " + bbs, 255), "/EX"});
  }
};

// Texts that make the tests meet each other: record letters, kinds, dashes, blanks, and
// control bytes, which a record shows as "?". (No CR, LF or Ctrl-Z: they end a line or
// the text, which LinesAtTheBufferEdges and ControlBytesAtEveryPlaceOfAWindow cover.)
const std::string kAlphabet = "CXBYDZGETA-J ab.1/\t\x1b\x7f";

std::string random_text(std::mt19937& rng, size_t max_len) {
  std::string s(std::uniform_int_distribution<size_t>(0, max_len)(rng), ' ');
  for (char& c : s)
    c = kAlphabet[std::uniform_int_distribution<size_t>(0, kAlphabet.size() - 1)(rng)];
  return s;
}

// The list must not be empty, or size() - 1 wraps round to a huge index.
std::string pick(std::mt19937& rng, const Lines& from) {
  return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
}

// Logs under the DOS name, and under the Linux board's name with its own records, where
// a YD line is often followed by the DYGET line of the same transfer.
TEST(MaruneScanModel, RandomLogs) {
  // Channel fields and the numbers they parse to.
  const std::vector<std::pair<std::string, int>> channels = {
      {" 0", 0},  {"00", 0},  {" 1", 1},  {"01", 1},  {" 2", 2}, {"+2", 2},
      {"99", 99}, {"$F", 15}, {"15", 15}, {"-1", -1}, {"-9", -9}};
  // Near misses stand beside the real records: a small "a" for the port, "DX1GE" one letter short,
  // "Yd" without its blank. The random text that follows may still complete some of them.
  const Lines records = {"CA ", "CB ", "CC ",     "CJ ",    "CK ",    "Ca ",    "C",
                         "XB",  "XA",  "FZGET ",  "FYGET ", "FBGET ", "FXGET ", "FYD ",
                         "R  ", "SP ", "CYD ",    "XBGET ", "CZGET",  "Yd ",    "YD ",
                         "YU ", "Yd",  "DX1GET ", "DYGET ", "DX1GE"};
  // One-letter names set off the chain of port replacements; the others try an empty name and one
  // longer than the 9 characters kept.
  const Lines port_names = {"VHF", "C", "J", "B", "Satellite gate", "", "x", "UHF 9600"};
  for (bool linux_log : {false, true}) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE(std::to_string(seed) + (linux_log ? " (Linux log)" : " (DOS log)"));
      // The seed alone decides settings and log, so both file names are tried on the same lines
      // and a failing seed from the trace can be run again.
      std::mt19937 rng(seed);
      Lines cfg = settings();
      for (int i = 8; i < 18; ++i)
        cfg[i] = pick(rng, port_names);
      Model model;
      model.cfg = cfg;
      model.linux_log = linux_log;
      Lines log;
      int n = std::uniform_int_distribution<int>(0, 120)(rng);
      for (int i = 0; i < n; ++i) {
        // The program reads the field and the model gets the number, so this also checks the
        // parsing, such as "$F" giving 15.
        auto [field, number] =
            channels[std::uniform_int_distribution<size_t>(0, channels.size() - 1)(rng)];
        std::string when;
        for (int d = 0; d < 10; ++d)
          when += static_cast<char>('0' + rng() % 10);
        // About one line in eight may get up to 300 characters, to go past the 255 that are kept.
        std::string text = random_text(rng, rng() % 8 ? 24 : 300);
        std::string l = when + field + pick(rng, records) + text;
        // Both names are exactly 12 characters long, so the random text after the second lies
        // beyond what is compared. Under the Linux name the pair counts as one YD, under the DOS
        // name as one YGET.
        if (rng() % 6 == 0) {
          // One YGET as the Linux board writes it: the YD record, then its DYGET line.
          std::string name = rng() % 2 ? "maps/Qth.gif" : "MAPS/QTH.GIF" + text;
          l = when + field + "Yd " + name;
          log.push_back(l);
          model.scan(l, number);
          l = when + field + "DYGET " + name;
        }
        log.push_back(l);
        model.scan(l, number);
      }
      ScratchDir dir;
      station(log, "7", cfg);
      if (linux_log) std::filesystem::rename("fbblog.7", "fbblog26.07");
      Outcome o = run_marune();
      ASSERT_EQ(o.status, 0) << o.out;
      Totals t{model.zget, model.yget, model.xget, model.bget, model.yd, model.connects};
      EXPECT_EQ(read("report.txt"), report(model.report, t));
      EXPECT_EQ(read("notices.txt"), model.notices);
      // Uses log.size() and not n, since a pair adds two lines in one turn.
      EXPECT_EQ(o.text_at(15, 17, 20), "Line number : " + right(std::to_string(log.size()), 6));
    }
  }
}

// The lines of a log as the kit reads them: CR LF, CR and LF each end one, a Ctrl-Z ends
// the readable contents.
Lines lines_of(std::string bytes) {
  // Without a Ctrl-Z, find gives npos and substr keeps the whole text.
  bytes = bytes.substr(0, bytes.find('\x1a'));
  Lines lines;
  size_t p = 0;
  while (p < bytes.size()) {
    size_t e = bytes.find_first_of("\r\n", p);
    lines.push_back(bytes.substr(p, e == std::string::npos ? e : e - p));
    // Reached when the last line has no line end. A log that does end in one leaves the loop by
    // its condition, with no empty line added.
    if (e == std::string::npos) break;
    p = e + 1;
    // Takes the LF of a CR LF along; otherwise each such pair would give an extra empty line,
    // which the program rejects for its missing channel.
    if (bytes[e] == '\r' && p < bytes.size() && bytes[p] == '\n') ++p;
  }
  return lines;
}

// The report, the notices and the line count of a run on the lines, as the model has them;
// an empty log shows no count at all.
void expect_as_modelled(const Model& model, const Lines& lines, const Outcome& o) {
  Totals t{model.zget, model.yget, model.xget, model.bget, model.yd, model.connects};
  EXPECT_EQ(read("report.txt"), report(model.report, t));
  EXPECT_EQ(read("notices.txt"), model.notices);
  EXPECT_EQ(o.text_at(15, 17, 20), lines.empty()
                                       ? std::string(20, ' ')
                                       : "Line number : " + right(std::to_string(lines.size()), 6));
}

// Lines that meet no test, up to offset `at` exactly, so that what follows them lands there.
std::string filler_to(size_t at) {
  std::string s;
  const std::string head =
      "0101000000"
      "07"
      "R  READ ";
  // The head and CR LF make 22 bytes, the shortest line possible. Holding back 40 bytes near the
  // end keeps the last line above that: for 130 the lines are 60, 30 and 40 bytes.
  while (s.size() < at) {
    size_t left = at - s.size();
    size_t n = left >= 2 * 60 ? 60 : left >= head.size() + 2 + 40 ? left - 40 : left;
    // For an offset of 1 to 21 this would overshoot; the cases below ask for far more.
    if (n < head.size() + 2) n = head.size() + 2;  // the last one takes what is left
    s += head + std::string(n - head.size() - 2, 'x') + "\r\n";
  }
  return s;
}

// The line file reads the log in buffers of 64 KiB. Records placed on the edge between two
// buffers, lines longer than a buffer and a Ctrl-Z anywhere give what the same lines give
// anywhere else.
TEST(MaruneScanModel, LinesAtTheBufferEdges) {
  const size_t kEdge = 64 * 1024;
  const std::string connect =
      "0102030405"
      "07"
      "CA QX1ABC-3";
  const std::string download =
      "0102030405"
      "07"
      "FYGET MAPS/QTH.GIF RULES.TXT";
  const std::string yd =
      "0102030405"
      "07"
      "FYD HAMLOG.ZIP";
  const std::string longer(kEdge + 4000, 'n');
  struct Case {
    const char* what;
    std::string log;
  } cases[] = {
      {"a download whose CR LF end the buffer",
       connect + "\r\n" + filler_to(kEdge - download.size() - 2 - connect.size() - 2) + download +
           "\r\n" + yd + "\r\n"},
      {"a download whose LF ends the buffer",
       connect + "\r\n" + filler_to(kEdge - download.size() - 1 - connect.size() - 2) + download +
           "\n" + yd + "\r\n"},
      {"a download whose last character ends the buffer, its CR LF in the next",
       filler_to(kEdge - download.size()) + download + "\r\n" + yd},
      {"a CR at the buffer's end, its LF in the next",
       filler_to(kEdge - download.size() - 1) + download + "\r\n" + connect + "\r\n" + yd},
      {"a lone CR at the buffer's end, a download first in the next", filler_to(kEdge - 1 - 20) +
                                                                          "0101000000"
                                                                          "07"
                                                                          "R  READ 12" +
                                                                          "\r" + download + "\r\n"},
      {"a download split across two buffers", connect + "\r\n" +
                                                  filler_to(kEdge - 20 - connect.size() - 2) +
                                                  download + "\r\n" + yd + "\r\n"},
      {"a connect split across two buffers, a download after it",
       filler_to(kEdge - 14) + connect + "\r\n" + download + "\r\n"},
      {"a line longer than the buffer, cut, then a download", yd + longer + "\r\n" + download},
      {"a line longer than two buffers ending at an edge, then a download",
       connect + "\r\n" + download +
           std::string(2 * kEdge - connect.size() - 2 - download.size() - 2, 'n') + "\r\n" +
           download + "\r\n"},
      {"a Ctrl-Z first", "\x1a" + download + "\r\n"},
      {"a Ctrl-Z after a line end", download + "\r\n\x1a" + yd + "\r\n"},
      {"a Ctrl-Z between a CR and its LF", download + "\r\x1a\n" + yd + "\r\n"},
      {"a Ctrl-Z within a download", download + "\r\n" + yd +
                                         "\x1a"
                                         "ZIP\r\n"},
      {"a Ctrl-Z in the columns the tests read",
       download.substr(0, 15) + "\x1a" + download.substr(15)},
      {"a Ctrl-Z ending the buffer", filler_to(kEdge - 1) + "\x1a" + download + "\r\n"},
      {"a Ctrl-Z first in the next buffer", filler_to(kEdge) + "\x1a" + download + "\r\n"},
      {"a Ctrl-Z within a download split across two buffers",
       filler_to(kEdge - 20) + download.substr(0, 24) + "\x1a" + download.substr(24) + "\r\n"},
      {"a short line last, without a line end", download + "\r\n" +
                                                    "0101000000"
                                                    "07"
                                                    "C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Model model;
    model.cfg = settings();
    Lines lines = lines_of(c.log);
    for (const std::string& l : lines)
      model.scan(l, std::stoi(l.substr(10, 2)));
    ScratchDir dir;
    station({});
    ScratchDir::write("fbblog.7", c.log);
    Outcome o = run_marune({"TEST"});
    ASSERT_EQ(o.status, 0) << o.out;
    expect_as_modelled(model, lines, o);
  }
}

// The scan finds its lines a window of 64 bytes at a time, and in a buffer that a line
// across the edge began it meets a Ctrl-Z itself. A Ctrl-Z, or another control byte, at
// each place of the first windows there (a record's columns, its line end, a window's first
// and last byte, within a line longer than a window) gives what the model gives.
TEST(MaruneScanModel, ControlBytesAtEveryPlaceOfAWindow) {
  const size_t kEdge = 64 * 1024;
  const std::string before = filler_to(kEdge - 20) +
                             "0101000000"
                             "07"
                             "R  READ 1234567890123\r\n";
  const std::string log =
      "0102030405"
      "07"
      "CA QX1ABC-3\r\n"
      "0102030405"
      "07"
      "FYGET MAPS/QTH.GIF\r\n"
      "0102030405"
      "08"
      "R  READ 1234\r\n"
      "0102030405"
      "07"
      "FZGET " +
      std::string(90, 'n') +
      "\r\n"
      "0102030405"
      "07"
      "FYD HAMLOG.ZIP\n"
      "0102030405"
      "07"
      "XB QX1ABC-3\r"
      "0102030405"
      "07"
      "FBGET RULES.TXT\r\n";
  for (const char byte : {'\x1a', '\x1b'}) {
    for (size_t at = 0; at <= log.size(); ++at) {
      SCOPED_TRACE("byte " + std::to_string(byte) + " at " + std::to_string(at));
      const std::string bytes = before + log.substr(0, at) + byte + log.substr(at);
      Model model;
      model.cfg = settings();
      Lines lines = lines_of(bytes);
      bool bad_channel = false;
      for (const std::string& l : lines) {
        const std::string field = Model::cols(l, 11, 2);
        bad_channel =
            bad_channel || field.empty() ||
            !std::all_of(field.begin(), field.end(), [](char c) { return std::isdigit(c); });
        if (!bad_channel) model.scan(l, std::stoi(field));
      }
      ScratchDir dir;
      station({});
      ScratchDir::write("fbblog.7", bytes);
      Outcome o = run_marune({"TEST"});
      if (bad_channel) {
        // A control byte in a line's channel: the log error.
        EXPECT_EQ(o.status, 1) << o.out;
        continue;
      }
      ASSERT_EQ(o.status, 0) << o.out;
      expect_as_modelled(model, lines, o);
    }
  }
}

}  // namespace
}  // namespace marune::test
