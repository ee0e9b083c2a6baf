// MARUNE's weekly run on any log, under the DOS name or the Linux board's. Either the run completes
// (status 0): the report holds its four opening lines, one line per download, the six totals, the
// title and "/EX", the totals equal the number of matching log lines, the notice file holds one
// message per download in lines of at most 79 characters, none beginning with "/" but "/EX", and
// the week file is advanced unless it is a test run. Or the run stops at a log line whose channel
// does not parse (status 1): the message on row 21, the week file as it was, and neither a report
// nor notices. No line of the report or the notices ever holds a control byte, and no other file is
// left but the state file of a normal run on the Linux board's log. With bit 2 of the first byte,
// the log's bytes start a few bytes (the second byte) before the edge of the line file's 64 KiB
// buffer, after lines that meet no test, so that its lines and line ends fall across two buffers.
// The clock stands in December 2026, when the board's log of week 7 is finished.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "check.hpp"
#include "clock.hpp"
#include "convert_model.hpp"
#include "line_model.hpp"
#include "marune.hpp"
#include "program_support.hpp"
#include "text.hpp"

namespace {

using kit::testing::Outcome;
using kit::testing::ScratchDir;

const std::string kHeader =
    "MARUNE for FBB v. 1.0 \xe1"
    "eta   22. September 1996  Teodric  Hadrel/Vostik";
const std::string kWeek = "7\r\n";

// Port A is named by the single letter "C", so a connect on A shows port C's name;
// port B's name is longer than the 9 characters a port name keeps.
const std::string kSettings =
    "# the settings of a test station\r\n"
    "QX1BBS\r\nQX1OP\r\nmail\r\n#route next\r\nroute\r\n\r\n\r\n"
    "notices.imp\r\nreport.imp\r\n"
    "C\r\n70cm 9600 baud\r\nTelnet\r\nHF 300\r\nE\r\nF\r\nG\r\nH\r\nI\r\nJ\r\n";

struct Expected {
  bool stops = false;
  int downloads = 0;
  int32_t zget = 0, yget = 0, xget = 0, bget = 0, yd = 0;
  int32_t connects = 0;
};

// Case folded as the kit folds it: a..z and the code page's own letters.
std::string upper(std::string s) {
  for (char& c : s)
    c = static_cast<char>(kit::upcase(static_cast<unsigned char>(c)));
  return s;
}

// With linux_log, the log was found under the Linux board's name and its own records
// count too: "Yd "/"YD " at 13 a YD, "DX1GET" at 13 an XGET, and a DYGET line right after
// a YD line of its channel (the same number, however written) with the same name (12
// characters, any case) counts not.
Expected model_scan(const std::string& log, bool linux_log) {
  Expected e;
  bool prev_yd = false;
  int32_t prev_channel = 0;
  std::string prev_name;
  for (const std::string& line : fuzz::model_lines(log, 255, !linux_log)) {
    const fuzz::ModelConversion channel =
        fuzz::model_val(line.size() > 10 ? line.substr(10, 2) : "");
    if (channel.position != 0) {
      e.stops = true;
      return e;
    }
    auto cols = [&](size_t from, size_t n) {
      return line.size() >= from ? line.substr(from - 1, n) : "";
    };
    if (cols(13, 1) == "C") ++e.connects;
    std::string four = cols(14, 4);
    int32_t* kind = four == "ZGET"   ? &e.zget
                    : four == "YGET" ? &e.yget
                    : four == "XGET" ? &e.xget
                    : four == "BGET" ? &e.bget
                                     : nullptr;
    bool same_yget = linux_log && prev_yd && cols(13, 5) == "DYGET" &&
                     channel.value == prev_channel && upper(cols(19, 12)) == prev_name;
    if (kind && !same_yget) ++*kind, ++e.downloads;
    bool yd = false;
    auto take_yd = [&](size_t from) {
      ++e.yd, ++e.downloads;
      yd = true;
      prev_channel = channel.value;
      prev_name = upper(cols(from, 12));
    };
    if (cols(14, 2) == "YD") take_yd(17);
    if (linux_log && (cols(13, 3) == "YD " || cols(13, 3) == "Yd ")) take_yd(16);
    if (linux_log && cols(13, 6) == "DX1GET") ++e.xget, ++e.downloads;
    prev_yd = linux_log && yd;
  }
  return e;
}

// Lines that meet no test, exactly n bytes of them (n of at least 20).
std::string edge_filler(size_t n) {
  const std::string head =
      "0101000000"
      "07"
      "R  READ ";
  std::string s;
  while (n - s.size() >= 2 * 64)
    s += head + std::string(64 - head.size() - 2, 'x') + "\r\n";
  size_t last = n - s.size();
  if (last >= 64) {
    s += head + std::string(last - 40 - head.size() - 2, 'x') + "\r\n";
    last = 40;
  }
  s += head + std::string(last - head.size() - 2, 'x') + "\r\n";
  return s;
}

std::string in_field(long v) {
  std::string s = std::to_string(v);
  return std::string(s.size() < 5 ? 5 - s.size() : 0, ' ') + s;
}

// No line end inside a line, and no other control byte: what the log gave shows as "?".
void check_no_control_bytes(const std::vector<std::string>& lines, const char* file) {
  for (const auto& l : lines)
    for (char c : l)
      FUZZ_CHECK(static_cast<unsigned char>(c) >= 32 && c != 127,
                 std::string(file) + " line holds a control byte: " + fuzz::shown(l));
}

}  // namespace

// Before the run's first move into a scratch folder.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::start_run(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool test_run = data[0] & 1;
  const bool linux_log = data[0] & 2;  // the log under the Linux board's name
  const bool at_edge = data[0] & 4;
  const std::string log_name = linux_log ? "fbblog26.07" : "fbblog.7";
  std::string log(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (at_edge && !log.empty()) {
    const size_t before = static_cast<unsigned char>(log[0]);
    log.erase(0, 1);
    log = edge_filler(64 * 1024 - before) + log;
  }
  ScratchDir dir;
  ScratchDir::write("marune.cfg", kSettings);
  ScratchDir::write("marune.id", kWeek);
  ScratchDir::write("marune.lock", "");  // as a station's first run leaves it
  ScratchDir::write(log_name, log);
  kit::SET_NOW(1798200000);  // 2026-12-25
  Outcome o = kit::testing::run_session(
      {test_run ? std::vector<std::string>{"TEST"} : std::vector<std::string>{}, ""}, marune::run);
  kit::SET_NOW(0);
  // The board's log may still be being written: a last line without its line end waits
  // for a later run, and a Ctrl-Z in it is a byte like any other.
  const std::string finished(linux_log ? fuzz::finished_lines(log) : std::string_view(log));
  Expected e = model_scan(finished, linux_log);

  bool whole = false;
  std::vector<std::string> report = fuzz::split_crlf(ScratchDir::read("report.imp"), &whole);
  std::vector<std::string> notices = fuzz::split_crlf(ScratchDir::read("notices.imp"));
  check_no_control_bytes(report, "report");
  check_no_control_bytes(notices, "notice");
  std::set<std::string> names;
  for (const auto& [name, bytes] : fuzz::files_here())
    names.insert(name);
  std::string week = ScratchDir::read("marune.id");

  if (e.stops) {
    FUZZ_CHECK(o.status == 1, "status " + std::to_string(o.status) + " on a bad channel");
    FUZZ_CHECK(o.row(21) == std::string(14, ' ') + "Error in Logfile or mayby MARUNE",
               "row 21: " + fuzz::shown(o.row(21)));
    FUZZ_CHECK(week == kWeek, "a stopped run changed the week file");
    FUZZ_CHECK((names == std::set<std::string>{log_name, "marune.cfg", "marune.id", "marune.lock"}),
               "a stopped run left a report, notices or a new file");
    return 0;
  }
  // A first run on a log of the board with no whole line yet has nothing new: it writes
  // nothing and keeps the week.
  if (linux_log && finished.empty()) {
    FUZZ_CHECK(o.status == 0, "status " + std::to_string(o.status) + " with nothing new");
    FUZZ_CHECK(week == kWeek, "a run with nothing new changed the week file");
    FUZZ_CHECK((names == std::set<std::string>{log_name, "marune.cfg", "marune.id", "marune.lock"}),
               "a run with nothing new left a report, notices or a new file");
    return 0;
  }
  std::set<std::string> left = {log_name,      "marune.cfg",  "marune.id",
                                "marune.lock", "notices.imp", "report.imp"};
  if (linux_log && !test_run) left.insert("marune.pos");
  FUZZ_CHECK((names == left), "the files left are not the ones expected");

  FUZZ_CHECK(o.status == 0,
             "status " + std::to_string(o.status) + "\n" + o.out + fuzz::screen_rows(o, 14, 25));
  FUZZ_CHECK(whole, "the report does not end with a line end");
  std::vector<std::string> want_top = {"SP QX1OP @ QX1BBS", "Yapp list for week 7",
                                       "List of Yapp from your BBS QX1BBS in week 7", ""};
  std::vector<std::string> want_end = {
      "",
      "Number of ZGET      = " + in_field(e.zget),
      "Number of YGET      = " + in_field(e.yget),
      "Number of XGET      = " + in_field(e.xget),
      "Number of BGET      = " + in_field(e.bget),
      "Number of YD        = " + in_field(e.yd),
      "Number of Connects  = " + in_field(e.connects),
      "",
      kHeader,
      "/EX",
  };
  size_t want_lines = want_top.size() + e.downloads + want_end.size();
  FUZZ_CHECK(report.size() == want_lines, "report has " + std::to_string(report.size()) +
                                              " lines, want " + std::to_string(want_lines));
  for (size_t i = 0; i < want_top.size(); ++i)
    FUZZ_CHECK(report[i] == want_top[i],
               "report line " + std::to_string(i + 1) + ": " + fuzz::shown(report[i]));
  for (int i = 0; i < e.downloads; ++i)
    FUZZ_CHECK(report[4 + i].starts_with("On "), "download line: " + fuzz::shown(report[4 + i]));
  for (size_t i = 0; i < want_end.size(); ++i) {
    const std::string& got = report[4 + e.downloads + i];
    FUZZ_CHECK(got == want_end[i],
               "report line: " + fuzz::shown(got) + ", want " + fuzz::shown(want_end[i]));
  }

  // Each notice is 16 lines, a long one folded into more; the board keeps every line whole.
  int messages = 0;
  for (size_t i = 0; i < notices.size(); ++i) {
    const std::string& l = notices[i];
    FUZZ_CHECK(l.size() <= 79, "notice line longer than 79: " + fuzz::shown(l));
    FUZZ_CHECK(l.empty() || l[0] != '/' || l == "/EX",
               "notice line begins with /: " + fuzz::shown(l));
    if (i == 0 || notices[i - 1] == "/EX")
      FUZZ_CHECK(l.starts_with("SP "), "notice: " + fuzz::shown(l));
    if (l == "/EX") ++messages;
  }
  FUZZ_CHECK(messages == e.downloads, std::to_string(messages) + " notices for " +
                                          std::to_string(e.downloads) + " downloads");
  FUZZ_CHECK(notices.empty() || notices.back() == "/EX", "the last notice has no /EX");

  std::string advanced =
      "8\r\n# The number here is the next week to run\r\n"
      "# it will count up every time you run MARUNE.EXE\r\n# " +
      kHeader + "\r\n";
  FUZZ_CHECK(week == (test_run ? kWeek : advanced), "week file: " + fuzz::shown(week));
  return 0;
}
