// Whole runs over year ends, against a board that logs every day into the file of that
// day's name: every download of a finished week is reported exactly once.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "test_support.hpp"
#include "week.hpp"

namespace marune::test {
namespace {

using kit::testing::ScratchDir;

std::string two(int n) {
  char s[12];  // room for any int
  std::snprintf(s, sizeof s, "%02d", n);
  return s;
}

std::tm local(std::time_t t) {
  return *std::localtime(&t);
}

board::Week week_on(std::time_t t) {
  std::tm d = local(t);
  return board::week_of_date(d.tm_year + 1900, d.tm_mon + 1, d.tm_mday);
}

std::string log_name(board::Week w) {
  return "fbblog" + two(w.yy) + "." + two(w.ww);
}

struct Download {
  std::time_t day;  // noon of the day it was logged
  board::Week log;  // the log it went into
};

// The board: each day from 10:00 one connect on channel 3, one or two YGETs of files named
// by the date, and the channel's end, appended to the log of that day's name, whose time
// of change is then the last record's.
class Board {
 public:
  std::map<std::string, Download> downloads;  // by file name

  void live(std::time_t day) {
    const std::tm d = local(day);
    const board::Week w = board::week_of_date(d.tm_year + 1900, d.tm_mon + 1, d.tm_mday);
    const std::string mmdd = two(d.tm_mon + 1) + two(d.tm_mday), path = "log/" + log_name(w);
    std::ofstream log(path, std::ios::binary | std::ios::app);
    log << mmdd << "100000 3CA LA2XYZ-1\r\n";
    for (int k = 0; k < 1 + d.tm_mday % 2; ++k) {
      const std::string file =
          std::string("F") + two(d.tm_year % 100) + mmdd.substr(0, 2) + mmdd.substr(2) + char('A' + k) + ".ZIP";
      log << mmdd << "100500 3FYGET " << file << "\r\n";
      downloads[file] = {day, w};
    }
    log << mmdd << "101000 3XB\r\n";
    log.close();
    set_mtime(path, local_time(d.tm_year + 1900, d.tm_mon + 1, d.tm_mday, 10, 10));
  }
};

std::time_t next_day(std::time_t t) {
  const std::tm d = local(t);
  return local_time(d.tm_year + 1900, d.tm_mon + 1, d.tm_mday + 1);
}

struct Moment {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

struct YearEnd {
  const char* what;
  Moment board_from;         // the board's first day: a year and more before the first run
  std::vector<Moment> runs;  // the first is the first run; each before that day's records
  Moment board_until;
  Moment nothing_new;  // a run that must find nothing new, or {} for none
};

// Mondays at 00:05 from the first date on, but for the one missed and the one moved to
// Wednesday 09:00.
std::vector<Moment> mondays(Moment first, int weeks, Moment missed, Moment wednesday_instead) {
  std::vector<Moment> runs;
  auto same = [](const Moment& a, const Moment& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
  };
  for (int i = 0; i < weeks; ++i) {
    const std::tm d = local(local_time(first.year, first.month, first.day + 7 * i));
    const Moment monday{d.tm_year + 1900, d.tm_mon + 1, d.tm_mday, 0, 5};
    if (same(monday, missed)) continue;
    if (same(monday, wednesday_instead)) {
      const std::tm w = local(local_time(monday.year, monday.month, monday.day + 2));
      runs.push_back({w.tm_year + 1900, w.tm_mon + 1, w.tm_mday, 9, 0});
    } else {
      runs.push_back(monday);
    }
  }
  return runs;
}

TEST(MaruneYearEnds, EveryDownloadOfAFinishedWeekOnce) {
  const YearEnd ends[] = {
      {"2026/27",
       {2025, 10, 1, 0, 0},
       mondays({2026, 11, 23}, 11, {2027, 1, 18}, {2026, 12, 28}),
       {2027, 2, 5, 0, 0},
       {}},
      {"2023/24",
       {2022, 10, 1, 0, 0},
       mondays({2023, 11, 27}, 11, {2023, 12, 11}, {2024, 1, 15}),
       {2024, 2, 9, 0, 0},
       {2024, 1, 8, 0, 5}},
      {"2028/29",
       {2027, 10, 1, 0, 0},
       mondays({2028, 11, 27}, 11, {2029, 1, 1}, {2028, 12, 11}),
       {2029, 2, 9, 0, 0},
       {}},
      // Past the end of a 32-bit clock (2038-01-19 03:14:07 UTC).
      {"2037/38",
       {2036, 10, 1, 0, 0},
       mondays({2037, 11, 23}, 11, {2038, 1, 11}, {2037, 12, 28}),
       {2038, 2, 12, 0, 0},
       {}},
      // Dec 30 and 31 in the week after week 52, and so in the year's old week-1 file.
      {"2040/41",
       {2039, 10, 1, 0, 0},
       mondays({2040, 11, 26}, 11, {2040, 12, 10}, {2041, 1, 14}),
       {2041, 2, 15, 0, 0},
       {}},
  };
  const std::time_t saved_clock = run_clock();
  for (const YearEnd& e : ends) {
    SCOPED_TRACE(e.what);
    ScratchDir dir;
    Lines cfg = settings();
    cfg[5] = "log/";
    ScratchDir::write("marune.cfg", crlf(cfg));
    std::filesystem::create_directories("log");
    Board board;
    std::map<std::string, int> reported;  // how often each file was reported
    std::time_t first_week = 0;
    size_t next_run = 0;
    const std::time_t until =
        local_time(e.board_until.year, e.board_until.month, e.board_until.day);
    for (std::time_t day = local_time(e.board_from.year, e.board_from.month, e.board_from.day);
         day < until; day = next_day(day)) {
      const std::tm d = local(day);
      while (next_run < e.runs.size() && e.runs[next_run].year == d.tm_year + 1900 &&
             e.runs[next_run].month == d.tm_mon + 1 && e.runs[next_run].day == d.tm_mday) {
        const Moment& r = e.runs[next_run];
        const std::time_t now = local_time(r.year, r.month, r.day, r.hour, r.minute);
        SCOPED_TRACE("run on " + std::to_string(r.year) + "-" + two(r.month) + "-" + two(r.day));
        if (next_run == 0) {
          // The week just finished is the first to report; its Sunday begins it.
          const std::time_t saturday = day - 2 * 86400;
          ScratchDir::write("marune.id", std::to_string(week_on(saturday).ww) + "\r\n");
          first_week = saturday - 6 * 86400 - 3600;
        }
        const std::string week_before = read("marune.id");
        run_clock() = now;
        Outcome o = run_marune();
        ASSERT_EQ(o.status, 0) << o.out;
        const bool must_be_empty = r.year == e.nothing_new.year && r.month == e.nothing_new.month &&
                                   r.day == e.nothing_new.day;
        if (!ScratchDir::exists("report.txt")) {
          EXPECT_NE(o.err.find("Nothing new to report"), std::string::npos);
          EXPECT_EQ(read("marune.id"), week_before);
          ++next_run;
          continue;
        }
        EXPECT_FALSE(must_be_empty);
        const std::string text = read("report.txt");
        std::time_t latest = 0;
        int count = 0;
        for (const std::string& l : downloads_of(text)) {
          const std::string file = l.substr(l.find("File : ") + 7, 12);
          ++reported[file];
          ++count;
          ASSERT_TRUE(board.downloads.count(file)) << l;
          const Download& dl = board.downloads[file];
          // Never from the log the board writes now.
          EXPECT_FALSE(dl.log == week_on(now)) << file;
          latest = std::max(latest, dl.day);
        }
        // The report names the week of the newest log read; the week file the next.
        const int week = week_on(latest).ww;
        EXPECT_EQ(split_crlf(text)[1], "Yapp list for week " + std::to_string(week));
        EXPECT_EQ(split_crlf(read("marune.id"))[0], std::to_string(week == 52 ? 1 : week + 1));
        const std::string notices = read("notices.txt");
        size_t ends = 0;
        for (size_t p = 0; (p = notices.find("\r\n/EX\r\n", p)) != std::string::npos; ++p)
          ++ends;
        EXPECT_EQ(ends, static_cast<size_t>(count));
        // The board has taken them in.
        std::remove("report.txt");
        std::remove("notices.txt");
        ++next_run;
      }
      board.live(day);
    }
    ASSERT_EQ(next_run, e.runs.size());

    const Moment& last = e.runs.back();
    const std::time_t last_run =
        local_time(last.year, last.month, last.day, last.hour, last.minute);
    for (const auto& [file, dl] : board.downloads) {
      SCOPED_TRACE(file);
      const bool finished_by_last_run = dl.day < last_run && !(dl.log == week_on(last_run));
      const int expected = dl.day >= first_week && finished_by_last_run ? 1 : 0;
      EXPECT_EQ(reported[file], expected);
    }
  }
  run_clock() = saved_clock;
}

}  // namespace
}  // namespace marune::test
