// Two runs over a log the board was still writing read as one run over the whole log: the
// first stops wherever the log then ended (the board writes it in blocks), the second
// goes on from there with what the first knew, the channel tables and a YD line whose
// DYGET line it had not yet read. Together they report and notify exactly what one run
// over the whole log does.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.hpp"

namespace marune::test {
namespace {

using kit::testing::ScratchDir;

class MaruneTwoRuns : public ::testing::Test {
 protected:
  std::time_t saved_ = run_clock();
  ~MaruneTwoRuns() override { run_clock() = saved_; }
};

// The board's lines of a YAPP download at the file prompt: the YD record, then its DYGET
// line on the same channel with the same name.
void yget(Lines& l, const std::string& when, int channel, const std::string& name) {
  const std::string ch = (channel < 10 ? " " : "") + std::to_string(channel);
  l.push_back(when + ch + "Yd " + name);
  l.push_back(when + ch + "DYGET " + name);
}

// A week of sessions on four channels: connects, YD/DYGET pairs, other downloads and the
// channels' ends, in week 7 of 2026 (Feb 15 to 21).
Lines week_log(int days) {
  Lines l;
  const char* calls[] = {"LA2XYZ-1", "LB3QQ-7", "LC4RR-2", "LD5SS-9"};
  const char ports[] = {'A', 'B', 'C', 'D'};
  for (int d = 0; d < days; ++d) {
    const std::string day = "02" + std::to_string(15 + d % 7);
    for (int ch = 1; ch <= 4; ++ch) {
      const std::string at = day + "1" + std::to_string(ch) + "0000";
      l.push_back(at + " " + std::to_string(ch) + "C" + ports[ch - 1] + " " + calls[ch - 1]);
    }
    for (int ch = 1; ch <= 4; ++ch) {
      const std::string at = day + "1" + std::to_string(ch) + "0500";
      yget(l, at, ch, "file" + std::to_string(d) + std::to_string(ch) + ".zip");
      if (ch == 2) l.push_back(at + " 2FYGET OTHER" + std::to_string(d) + ".ZIP");
      if (ch == 3) l.push_back(at + " 3DYGET ALONE" + std::to_string(d) + ".ZIP");
    }
    for (int ch = 1; ch <= 4; ch += 2)
      l.push_back(day + "180000 " + std::to_string(ch) + "XB");
  }
  return l;
}

std::string joined(const Lines& lines, const std::string& end) {
  std::string s;
  for (const std::string& l : lines)
    s += l + end;
  return s;
}

void linux_station() {
  Lines cfg = settings();
  cfg[5] = "log/";
  ScratchDir::write("marune.cfg", crlf(cfg));
  ScratchDir::write("marune.id", "7\r\n");
  std::filesystem::create_directories("log");
}

// What the runs so far published: the report's download lines and totals, the notices.
struct Published {
  Lines downloads;
  long long totals[6] = {};
  std::string notices;
};

// A run on the log as it stands; what it publishes is added to p.
void run_on(const std::string& log, std::time_t mtime, std::time_t now, Published& p) {
  ScratchDir::write("log/fbblog26.07", log);
  set_mtime("log/fbblog26.07", mtime);
  run_clock() = now;
  Outcome o = run_marune();
  ASSERT_EQ(o.status, 0) << o.err << o.out;
  if (!ScratchDir::exists("report.txt")) return;
  const std::string report = read("report.txt");
  for (const std::string& d : downloads_of(report))
    p.downloads.push_back(d);
  const Lines lines = split_crlf(report);
  for (int i = 0; i < 6; ++i)
    p.totals[i] += std::stoll(lines[lines.size() - 9 + static_cast<size_t>(i)].substr(22));
  p.notices += read("notices.txt");
  std::remove("report.txt");
  std::remove("notices.txt");
}

void expect_same(const Published& one, const Published& two) {
  EXPECT_EQ(two.downloads, one.downloads);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(two.totals[i], one.totals[i]) << "total " << i;
  EXPECT_EQ(two.notices, one.notices);
}

const std::time_t kSat = local_time(2026, 2, 21, 20), kMon = local_time(2026, 2, 23, 0, 5);
const std::time_t kTue = local_time(2026, 2, 24, 0, 5);

Published one_run(const std::string& log) {
  Published p;
  ScratchDir dir;
  linux_station();
  run_on(log, kSat, kMon, p);
  return p;
}

Published two_runs(const std::string& log, size_t cut) {
  Published p;
  ScratchDir dir;
  linux_station();
  run_on(log.substr(0, cut), kSat, kMon, p);
  run_on(log, kSat + 60, kTue, p);
  return p;
}

// Every cut point of a day's log, with CR LF and with LF line ends: between the YD line
// and its DYGET line, inside either, between a CR and its LF.
TEST_F(MaruneTwoRuns, EveryCutPointOfADay) {
  for (const char* end : {"\r\n", "\n"}) {
    const std::string log = joined(week_log(1), end);
    const Published one = one_run(log);
    ASSERT_EQ(one.totals[4], 4);  // the four YD records, each one download
    for (size_t cut = 0; cut <= log.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut) + (end[0] == '\r' ? ", CR LF" : ", LF"));
      expect_same(one, two_runs(log, cut));
      if (HasFailure()) return;
    }
  }
}

// The board's 4 KB blocks over a week: each block's edge placed in turn just after a YD
// line, inside its DYGET line, inside the YD line and just after the DYGET line.
TEST_F(MaruneTwoRuns, FourKilobyteBlocksOfAWeek) {
  for (const char* end : {"\r\n", "\n"}) {
    const Lines week = week_log(7);
    for (int place = 0; place < 4; ++place) {
      // Filler lines of the board's own before the first pair of the second day, so that
      // the block edge falls where this case wants it.
      std::string head = joined(Lines(week.begin(), week.begin() + 26), end);
      const std::string rest = joined(Lines(week.begin() + 26, week.end()), end);
      const std::string yd = week[26] + end, dyget = week[27] + end;
      const size_t want[] = {yd.size(), yd.size() + 5, 6, yd.size() + dyget.size()};
      const std::string filler = "0216120000 0FBB message of the board";
      while (head.size() + want[place] + filler.size() + 40 < 4096)
        head += filler + end;
      const size_t gap = 4096 - want[place] - head.size();
      ASSERT_GE(gap, 12 + std::string(end).size());
      head += "0216120000 0" + std::string(gap - 12 - std::string(end).size(), 'x') + end;
      const std::string log = head + rest;
      ASSERT_EQ(log.substr(4096 - want[place], yd.size()), yd);
      const Published one = one_run(log);
      for (size_t cut = 4096; cut < log.size(); cut += 4096) {
        SCOPED_TRACE("case " + std::to_string(place) + ", cut at " + std::to_string(cut) +
                     (end[0] == '\r' ? ", CR LF" : ", LF"));
        expect_same(one, two_runs(log, cut));
      }
    }
  }
}

// The state file carries the tables and the YD line in its own lines, and a state file
// without them (an older version's) is read as before: the tables start empty.
TEST_F(MaruneTwoRuns, TheCarriedLinesOfTheStateFile) {
  ScratchDir dir;
  linux_station();
  const std::string log = "0216100000 3CA LA2XYZ-1\r\n0216100500 3Yd maps/a.gif\r\n";
  Published p;
  run_on(log, kSat, kMon, p);
  const Lines state = split_crlf(read("marune.pos"));
  ASSERT_GE(state.size(), 3u);
  EXPECT_EQ(Lines(state.end() - 3, state.end()),
            (Lines{"scan fbblog26.07 " + std::to_string(log.size()),
                   "channel 3 4c413258595a 564846", "yd 3 4d4150532f412e474946"}));

  // The same state without the carried lines: the DYGET line is a download of its own,
  // with no call.
  ScratchDir::write("marune.pos", crlf(Lines(state.begin(), state.end() - 3)));
  run_on(log + "0216100500 3DYGET MAPS/A.GIF\r\n", kSat + 60, kTue, p);
  EXPECT_EQ(p.downloads.back(), "On " + std::string(9, ' ') + "  Call = " + std::string(6, ' ') +
                                    "  File :   MAPS/A.GIF Date = 16-02 Tid = 10:05 YGET");

  // Carried lines out of form stop the run as any other error in the state file does.
  for (const char* bad : {"channel 100 41 41", "channel 3 4 41", "channel 3 41", "yd 3 zz",
                          "scan fbblog26.99 5", "channel 3 414141414141414141 41"}) {
    SCOPED_TRACE(bad);
    ScratchDir::write("marune.pos", crlf({state[3], bad}));
    Outcome o = run_marune();
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.row(21), "              Error in state file marune.pos (remove it to start over)");
  }
}

}  // namespace
}  // namespace marune::test
