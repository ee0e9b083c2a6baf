#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "test_support.hpp"

namespace marune::test {
namespace {

using kit::testing::ScratchDir;

// A station whose logs are in log/, its week file and state file in the current folder.
void linux_station(const std::string& week) {
  Lines cfg = settings();
  cfg[5] = "log/";
  ScratchDir::write("marune.cfg", crlf(cfg));
  ScratchDir::write("marune.id", week + "\r\n");
  std::filesystem::create_directories("log");
}

// A connect and a download of `file` on channel 3, dated mmdd.
Lines downloads(const std::string& mmdd, const std::vector<std::string>& files) {
  Lines l = {mmdd + "100000 3CA LA2XYZ-1"};
  for (const std::string& f : files)
    l.push_back(mmdd + "100500 3FYGET " + f);
  return l;
}

void write_log(const std::string& name, const Lines& lines, std::time_t mtime) {
  ScratchDir::write("log/" + name, crlf(lines));
  set_mtime("log/" + name, mtime);
}

void append_log(const std::string& name, const Lines& lines, std::time_t mtime) {
  ScratchDir::write("log/" + name, read("log/" + name) + crlf(lines));
  set_mtime("log/" + name, mtime);
}

// The file names a report lists, in its order.
Lines files_reported(const std::string& report_text) {
  Lines files;
  for (const std::string& l : downloads_of(report_text))
    files.push_back(l.substr(l.find("File : ") + 7, 12));
  return files;
}

// The logs the last run read, in its order.
Lines logs_read() {
  Lines names;
  for (int i = 0; i < kept()->reading_count_; ++i)
    names.push_back(kept()->log_name(kept()->reading_order_[i]).str());
  return names;
}

// The fingerprint of a log's first bytes as the state file holds it: their length (256
// at most) and their 32-bit FNV-1a hash in hex.
std::string head_of(const std::string& bytes) {
  const size_t n = std::min<size_t>(bytes.size(), 256);
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i)
    h = (h ^ static_cast<unsigned char>(bytes[i])) * 16777619u;
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(h));
  return std::to_string(n) + " " + hex;
}

// A log's line in the state file, read up to `offset` (-1: its whole length).
std::string state_line(const std::string& name, long long offset = -1) {
  struct stat st;
  ::stat(("log/" + name).c_str(), &st);
  return name + " " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
         std::to_string(offset < 0 ? st.st_size : offset) + " " + head_of(read("log/" + name));
}

std::string state_file(const Lines& lines) {
  Lines all = {"# How far MARUNE has read each of the board's logs: name, device, inode, offset,",
               "# and the length and hash of the log's first bytes.",
               "# Remove this file to start over from the week in marune.id."};
  all.insert(all.end(), lines.begin(), lines.end());
  return crlf(all);
}

class ClockSet : public ::testing::Test {
 protected:
  std::time_t saved_ = run_clock();
  ~ClockSet() override { run_clock() = saved_; }
};

// Without a state file the week in the week file is read: its newest log, and the other
// year's log of the number written within 8 days before it; never the log the board
// still writes. With no log of the week at all, the DOS name's open stops the run.
using MaruneFirstRun = ClockSet;
TEST_F(MaruneFirstRun, WhichLogs) {
  struct File {
    const char* name;
    std::time_t mtime;
  };
  enum Result { reads, nothing_new, stops };
  struct Case {
    const char* what;
    std::string week;
    std::time_t now;
    std::vector<File> files;
    Result outcome;
    Lines read;  // or, for a stop, the name looked for
  };
  const std::time_t dec25 = local_time(2026, 12, 25), jan4 = local_time(2027, 1, 4, 0, 5);
  const Case cases[] = {
      {"the DOS name first", "7", dec25, {{"fbblog.7", dec25}, {"fbblog26.07", dec25}}, reads, {}},
      {"the newest of a number",
       "7",
       dec25,
       {{"fbblog25.07", local_time(2025, 2, 14)}, {"fbblog26.07", local_time(2026, 2, 20)}},
       reads,
       {"log/fbblog26.07"}},
      {"week 52 split at the year end",
       "52",
       jan4,
       {{"fbblog25.52", local_time(2025, 12, 27)},
        {"fbblog27.52", local_time(2027, 1, 2, 22)},
        {"fbblog26.52", local_time(2026, 12, 31, 22)},
        {"fbblog27.01", local_time(2027, 1, 3, 22)}},
       reads,
       {"log/fbblog26.52", "log/fbblog27.52"}},
      {"the week still running",
       "51",
       dec25,
       {{"fbblog25.51", local_time(2025, 12, 20)}, {"fbblog26.51", local_time(2026, 12, 24)}},
       nothing_new,
       {}},
      {"two digits only",
       "1",
       dec25,
       {{"fbblog26.01", dec25}, {"fbblog26.1", dec25}},
       reads,
       {"log/fbblog26.01"}},
      {"a leading zero in the week file",
       "07",
       dec25,
       {{"fbblog26.07", dec25}},
       reads,
       {"log/fbblog26.07"}},
      {"another week only",
       "7",
       dec25,
       {{"fbblog26.08", dec25}, {"fbblog.8", dec25}},
       stops,
       {"log/fbblog26.07"}},
      {"a week not yet begun this year",
       "52",
       local_time(2026, 3, 2),
       {{"fbblog26.08", dec25}},
       stops,
       {"log/fbblog25.52"}},
      {".00 is no name of the board", "52", dec25, {{"fbblog26.00", dec25}}, stops, {}},
      {"week 53 has no Linux name", "53", dec25, {{"fbblog26.53", dec25}}, stops, {}},
      {"no log", "7", dec25, {}, stops, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    linux_station(c.week);
    for (const File& f : c.files)
      write_log(f.name, downloads("0212", {"A.ZIP"}), f.mtime);
    run_clock() = c.now;
    Outcome o = run_marune({"TEST"});
    if (c.outcome == stops) {
      // A Linux station names the board's name it looked for; one with no log of the
      // board at all may be a DOS station, and the DOS name is named.
      const std::string looked_for = c.read.empty() ? "log/fbblog." + c.week : c.read[0];
      EXPECT_EQ(o.status, 2) << o.out;
      EXPECT_EQ(kept()->LOGFIL.str(), looked_for);
      EXPECT_NE(o.err.find(": " + looked_for + ": open"), std::string::npos) << o.err;
      EXPECT_FALSE(ScratchDir::exists("report.txt"));
    } else if (c.outcome == nothing_new) {
      EXPECT_EQ(o.status, 0) << o.out;
      EXPECT_EQ(o.row(15),
                "              Nothing new to report; the board now writes log/fbblog26.51");
      EXPECT_FALSE(ScratchDir::exists("report.txt"));
    } else {
      EXPECT_EQ(o.status, 0) << o.out;
      EXPECT_EQ(logs_read(), c.read);
      EXPECT_EQ(kept()->linux_logs_, !c.read.empty());
      const std::string last = c.read.empty() ? "log/fbblog." + c.week : c.read.back();
      EXPECT_EQ(o.row(15), "              Reading file : " + last);
    }
    EXPECT_FALSE(ScratchDir::exists("marune.pos"));
  }
}

// A first run at a year end: the board added this December's days to the file that
// holds last January's under the same name. Only the recent days are reported, now or by
// the next run; the rest counts as read.
TEST_F(MaruneFirstRun, AtAYearEnd) {
  ScratchDir dir;
  linux_station("52");
  write_log("fbblog26.52", downloads("0102", {"JAN2026.ZIP"}), local_time(2026, 1, 3));
  append_log("fbblog26.52", downloads("1228", {"DEC28.ZIP"}), local_time(2026, 12, 28));
  append_log("fbblog26.52", downloads("1231", {"DEC31.ZIP"}), local_time(2026, 12, 31));
  write_log("fbblog27.52", downloads("0102", {"JAN2027.ZIP"}), local_time(2027, 1, 2));
  write_log("fbblog27.01", downloads("0103", {"SUNDAY.ZIP"}), local_time(2027, 1, 3));
  run_clock() = local_time(2027, 1, 4, 0, 5);
  Outcome o = run_marune();
  ASSERT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(files_reported(read("report.txt")),
            (Lines{"   DEC28.ZIP", "   DEC31.ZIP", " JAN2027.ZIP"}));
  EXPECT_EQ(split_crlf(read("marune.id"))[0], "1");
  EXPECT_EQ(read("marune.pos"), state_file({state_line("fbblog26.52"), state_line("fbblog27.52")}));

  // Dec 31 in January's week-1 file, first reported by the next run or by this one.
  for (const char* week : {"52", "1"}) {
    SCOPED_TRACE(week);
    ScratchDir dir;
    linux_station(week);
    write_log("fbblog23.01", downloads("0103", {"JAN2023.ZIP"}), local_time(2023, 1, 7));
    write_log("fbblog23.52", downloads("1227", {"DEC27.ZIP"}), local_time(2023, 12, 30));
    append_log("fbblog23.01", downloads("1231", {"DEC31.ZIP"}), local_time(2023, 12, 31));
    write_log("fbblog24.01", downloads("0108", {"JAN2024.ZIP"}), local_time(2024, 1, 13));
    Lines all;
    for (std::time_t now : {local_time(2024, 1, 1, 0, 5), local_time(2024, 1, 15, 0, 5)}) {
      if (week == std::string("1") && now == local_time(2024, 1, 1, 0, 5)) continue;
      run_clock() = now;
      ASSERT_EQ(run_marune().status, 0);
      if (!ScratchDir::exists("report.txt")) continue;
      for (const std::string& f : files_reported(read("report.txt")))
        all.push_back(f);
      std::remove("report.txt");
      std::remove("notices.txt");
    }
    const Lines want_52 = {"   DEC27.ZIP", "   DEC31.ZIP", " JAN2024.ZIP"};
    EXPECT_EQ(all, week == std::string("52") ? want_52 : Lines(want_52.begin() + 1, want_52.end()));
  }
}

// The first run notes every log: the one it read as far as it read it, the older ones
// whole; the log the board writes now, and any newer one, are left for a later run. The
// report names the week of the newest log read, and the week file holds the next.
using MaruneStateFile = ClockSet;
TEST_F(MaruneStateFile, FirstRunNotesEveryLog) {
  ScratchDir dir;
  linux_station("50");
  write_log("fbblog25.50", downloads("1220", {"OLD25.ZIP"}), local_time(2025, 12, 20));
  write_log("fbblog26.49", downloads("1212", {"W49.ZIP"}), local_time(2026, 12, 12));
  write_log("fbblog26.50", downloads("1219", {"W50.ZIP"}), local_time(2026, 12, 19));
  write_log("fbblog26.51", downloads("1226", {"W51.ZIP"}), local_time(2026, 12, 26));
  write_log("fbblog26.52", downloads("1227", {"W52.ZIP"}), local_time(2026, 12, 27));
  ScratchDir::write("log/fbblog.txt", "not a log of the board");
  run_clock() = local_time(2026, 12, 28, 0, 5);
  Outcome o = run_marune();
  ASSERT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(files_reported(read("report.txt")), (Lines{"     W50.ZIP"}));
  EXPECT_EQ(split_crlf(read("report.txt"))[1], "Yapp list for week 50");
  EXPECT_EQ(split_crlf(read("marune.id"))[0], "51");
  EXPECT_EQ(read("marune.pos"), state_file({state_line("fbblog25.50"), state_line("fbblog26.49"),
                                            state_line("fbblog26.50")}));

  // The next week: 26.51 is new to it, 26.52 is still written.
  std::remove("report.txt");
  std::remove("notices.txt");
  run_clock() = local_time(2026, 12, 28, 9);
  o = run_marune();
  ASSERT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(files_reported(read("report.txt")), (Lines{"     W51.ZIP"}));
  EXPECT_EQ(split_crlf(read("marune.id"))[0], "52");
}

// A log that grew is read on from where the last run stopped; one that was replaced
// (another inode) or shrank is a new file, read whole. A run that finds nothing new says
// so, and publishes and changes nothing.
TEST_F(MaruneStateFile, ReadOnFromWhereItStopped) {
  enum Change { grows, replaced, shrinks, stays };
  struct Case {
    const char* what;
    Change change;
    Lines reported;  // by the second run
  };
  const Case cases[] = {
      {"grows", grows, {"       B.ZIP"}},
      {"replaced by a new file", replaced, {"       C.ZIP", "       D.ZIP"}},
      {"shrinks", shrinks, {"       E.ZIP"}},
      {"stays", stays, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    linux_station("1");
    // Jan 2023's week 1, to which the board adds Dec 31.
    write_log("fbblog23.01", downloads("0102", {"A.ZIP"}), local_time(2023, 1, 7));
    run_clock() = local_time(2023, 1, 9, 0, 5);
    ASSERT_EQ(run_marune().status, 0);
    EXPECT_EQ(files_reported(read("report.txt")), (Lines{"       A.ZIP"}));
    std::remove("report.txt");
    std::remove("notices.txt");

    if (c.change != stays)
      write_log("fbblog23.52", downloads("1225", {"X.ZIP"}), local_time(2023, 12, 30));
    const std::time_t dec31 = local_time(2023, 12, 31, 22);
    if (c.change == grows) append_log("fbblog23.01", downloads("1231", {"B.ZIP"}), dec31);
    if (c.change == replaced) {
      std::filesystem::rename("log/fbblog23.01", "log/old");
      write_log("fbblog23.01", downloads("1231", {"C.ZIP", "D.ZIP"}), dec31);
    }
    if (c.change == shrinks) {
      ScratchDir::write("log/fbblog23.01", crlf({"1231100500 3FYGET E.ZIP"}));
      set_mtime("log/fbblog23.01", dec31);
    }
    const std::string week = read("marune.id"), state = read("marune.pos");
    run_clock() = local_time(2024, 1, 1, 0, 5);
    Outcome o = run_marune();
    ASSERT_EQ(o.status, 0) << o.out;
    if (c.change == stays) {
      EXPECT_EQ(o.row(15),
                "              Nothing new to report; the board now writes log/fbblog24.01");
      EXPECT_EQ(o.err, "marune: Nothing new to report; the board now writes log/fbblog24.01\n");
      EXPECT_FALSE(ScratchDir::exists("report.txt"));
      EXPECT_FALSE(ScratchDir::exists("notices.txt"));
      EXPECT_EQ(read("marune.id"), week);
      EXPECT_EQ(read("marune.pos"), state);
      continue;
    }
    // 23.52 was new to the state file; 23.01 was last written after it.
    Lines expected = {"       X.ZIP"};
    expected.insert(expected.end(), c.reported.begin(), c.reported.end());
    EXPECT_EQ(files_reported(read("report.txt")), expected);
    EXPECT_EQ(split_crlf(read("report.txt"))[1], "Yapp list for week 1");
    EXPECT_EQ(split_crlf(read("marune.id"))[0], "2");
    EXPECT_EQ(read("marune.pos"),
              state_file({state_line("fbblog23.01"), state_line("fbblog23.52")}));
  }
}

// A test run reports what a normal run would, and changes neither the week file nor the
// state file; a state file that does not read stops the run before anything is written.
TEST_F(MaruneStateFile, TestRunsAndABadStateFile) {
  ScratchDir dir;
  linux_station("50");
  write_log("fbblog26.50", downloads("1219", {"W50.ZIP"}), local_time(2026, 12, 19));
  run_clock() = local_time(2026, 12, 21, 0, 5);
  ASSERT_EQ(run_marune().status, 0);
  std::remove("report.txt");
  std::remove("notices.txt");
  append_log("fbblog26.50", downloads("1219", {"LATE.ZIP"}), local_time(2026, 12, 19, 23));
  write_log("fbblog26.51", downloads("1226", {"W51.ZIP"}), local_time(2026, 12, 26));
  const std::string week = read("marune.id"), state = read("marune.pos");
  run_clock() = local_time(2026, 12, 28, 0, 5);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(run_marune({"test"}).status, 0);
    EXPECT_EQ(files_reported(read("report.txt")), (Lines{"    LATE.ZIP", "     W51.ZIP"}));
    EXPECT_EQ(read("marune.id"), week);
    EXPECT_EQ(read("marune.pos"), state);
    std::remove("report.txt");
    std::remove("notices.txt");
  }

  for (const char* bad : {"fbblog26.50 1 2\r\n", "fbblog26.5 1 2 3\r\n", "fbblog26.50 1 2 3x\r\n",
                          "fbblog26.53 1 2 3\r\n", "fbblog26.50 1 2 -3\r\n"}) {
    SCOPED_TRACE(bad);
    ScratchDir::write("marune.pos", bad);
    Outcome o = run_marune();
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.row(21), "              Error in state file marune.pos (remove it to start over)");
    EXPECT_FALSE(ScratchDir::exists("report.txt"));
    EXPECT_EQ(read("marune.id"), week);
    EXPECT_EQ(read("marune.pos"), bad);
  }
}

// A DOS station neither reads nor writes the state file, whatever lies beside it.
TEST(MaruneDosStation, NoStateFile) {
  for (bool with_state : {false, true}) {
    ScratchDir dir;
    station({"0212093015 3CA LA2XYZ-1", "0212093520 3FYGET FILENAME.ZIP"});
    ScratchDir::write("fbblog26.07", crlf({"0212093520 3FYGET OTHER.ZIP"}));
    if (with_state) ScratchDir::write("marune.pos", "not read\r\n");
    ASSERT_EQ(run_marune().status, 0);
    EXPECT_EQ(files_reported(read("report.txt")), (Lines{"FILENAME.ZIP"}));
    EXPECT_FALSE(kept()->linux_logs_);
    EXPECT_EQ(ScratchDir::exists("marune.pos"), with_state);
    if (with_state) {
      EXPECT_EQ(read("marune.pos"), "not read\r\n");
    }
  }
}

}  // namespace
}  // namespace marune::test
