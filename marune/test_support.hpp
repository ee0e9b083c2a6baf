// Helpers shared by MARUNE's tests: a station in the scratch directory, whole runs, and
// the report and notice texts a run should write.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "clock.hpp"
#include "marune.hpp"
#include "testing.hpp"

namespace marune::test {

using Lines = std::vector<std::string>;
using kit::testing::Outcome;

inline const std::string kHeader =
    "MARUNE for FBB v. 1.0 \xE1"
    "eta   22. September 1996  Teodric  Hadrel/Vostik";

// Each line with CR LF after it.
inline std::string crlf(const Lines& lines) {
  std::string s;
  for (const std::string& l : lines)
    s += l + "\r\n";
  return s;
}

// A line as an import file holds it: cut into lines of at most 79 characters, each break
// moved back past any "/" that would begin the next line; where a run of "/" leaves no such
// break, the next line begins with a blank.
inline Lines folded(const std::string& line) {
  Lines out;
  std::string rest = line;
  std::string lead;
  while (lead.size() + rest.size() > 79) {
    size_t width = 79 - lead.size();
    size_t n = width;
    while (n > 1 && rest[n] == '/')
      --n;
    if (rest[n] == '/') n = width;
    std::string piece = lead;
    piece.append(rest, 0, n);
    out.push_back(piece);
    rest.erase(0, n);
    lead.assign(rest[0] == '/' ? 1 : 0, ' ');
  }
  lead += rest;
  out.push_back(lead);
  return out;
}

// Lines as an import file holds them, each with CR LF after it.
inline std::string import_text(const Lines& lines) {
  std::string s;
  for (const std::string& l : lines)
    for (const std::string& piece : folded(l)) {
      s += piece;
      s += "\r\n";
    }
  return s;
}

// The lines of a file written with CR LF line ends.
inline Lines split_crlf(const std::string& s) {
  Lines lines;
  size_t start = 0;
  for (size_t p; (p = s.find("\r\n", start)) != std::string::npos; start = p + 2)
    lines.push_back(s.substr(start, p - start));
  if (start < s.size()) lines.push_back(s.substr(start));
  return lines;
}

// The settings most tests use: everything in the current directory.
inline Lines settings() {
  return {"LA1BBS",      "LA9OP",      "LA1BBS.NOR.EU", "LA1BBS", "",       "",
          "notices.txt", "report.txt", "VHF",           "UHF",    "Telnet", "HF",
          "PortE",       "PortF",      "PortG",         "PortH",  "PortI",  "PortJ"};
}

// Writes the settings file, the week file and the log of that week.
inline void station(const Lines& log, const std::string& week = "7",
                    const Lines& cfg = settings()) {
  kit::testing::ScratchDir::write("marune.cfg", crlf(cfg));
  kit::testing::ScratchDir::write("marune.id", week + "\r\n");
  kit::testing::ScratchDir::write("fbblog." + week, crlf(log));
  // The lock file of one run at a time, as a station's first run leaves it.
  kit::testing::ScratchDir::write("marune.lock", "");
}

// The object of the last whole run, kept so that a test can look at its state.
inline std::unique_ptr<Marune>& kept() {
  static std::unique_ptr<Marune> m;
  return m;
}

inline void run_kept() {
  kept() = std::make_unique<Marune>();
  kept()->main();
}

// A moment of the local clock.
inline std::time_t local_time(int year, int month, int day, int hour = 12, int minute = 0) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Sets a file's time of change, as the board's last record there left it.
inline void set_mtime(const std::string& name, std::time_t t) {
  struct timespec times[2] = {{t, 0}, {t, 0}};
  ::utimensat(AT_FDCWD, name.c_str(), times, 0);
}

// The clock the runs see: Friday 2026-12-25 at noon, unless a test sets another.
inline std::time_t& run_clock() {
  static std::time_t t = local_time(2026, 12, 25);
  return t;
}

inline Outcome run_marune(const Lines& args = {}) {
  kit::SET_NOW(run_clock());
  Outcome o = kit::testing::run_session({args, ""}, run_kept);
  kit::SET_NOW(0);
  return o;
}

inline std::string read(const std::string& name) {
  return kit::testing::ScratchDir::read(name);
}

struct Totals {
  int zget = 0, yget = 0, xget = 0, bget = 0, yd = 0, connects = 0;
};

inline std::string total(const std::string& label, int n) {
  std::string num = std::to_string(n);
  return label + std::string(num.size() < 5 ? 5 - num.size() : 0, ' ') + num;
}

// The report of a complete run of week 7 at the default station.
inline std::string report(const Lines& downloads, const Totals& t, bool ended = true) {
  Lines l = {"SP LA9OP @ LA1BBS", "Yapp list for week 7",
             "List of Yapp from your BBS LA1BBS in week 7", ""};
  l.insert(l.end(), downloads.begin(), downloads.end());
  l.push_back("");
  l.push_back(total("Number of ZGET      = ", t.zget));
  l.push_back(total("Number of YGET      = ", t.yget));
  l.push_back(total("Number of XGET      = ", t.xget));
  l.push_back(total("Number of BGET      = ", t.bget));
  l.push_back(total("Number of YD        = ", t.yd));
  l.push_back(total("Number of Connects  = ", t.connects));
  l.push_back("");
  l.push_back(kHeader);
  if (ended) l.push_back("/EX");
  return import_text(l);
}

// The download lines of a report: those between its first four lines and the totals.
inline Lines downloads_of(const std::string& report_text) {
  Lines l = split_crlf(report_text);
  if (l.size() < 13) return {};
  size_t end = l.size() - 9;
  if (!l.empty() && l.back() == "/EX") --end;
  return Lines(l.begin() + 4, l.begin() + static_cast<long>(end));
}

// One notice of the default station.
inline std::string notice(const std::string& call, const std::string& file, const std::string& date,
                          const std::string& time, const std::string& port) {
  return import_text(
      {"SP " + call, "Download of files", kHeader, "", "Hello " + call, "",
       "You have download a file from LA1BBS", "The name of the file(s) is " + file + " and you ",
       "downloaded the file on the " + date + "  at " + time + " on port " + port, "",
       "If there is something else you want to download",
       "Please let me know, and I will se if i can", "Get it on Internet or another place.", "",
       "Greetings from LA9OP @ LA1BBS", "/EX"});
}

}  // namespace marune::test
