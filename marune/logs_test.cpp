#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "test_support.hpp"

namespace marune::test {
namespace {

using kit::testing::ScratchDir;
using kit::testing::SystemLogSink;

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
  std::ofstream("log/" + name, std::ios::binary | std::ios::app) << crlf(lines);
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

// A log's first 256 bytes (fewer where it is shorter).
std::string first_bytes(const std::string& name) {
  std::string bytes(256, '\0');
  std::ifstream f("log/" + name, std::ios::binary);
  f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(f.gcount()));
  return bytes;
}

// A log's line in the state file, read up to `offset` (-1: its whole length).
std::string state_line(const std::string& name, long long offset = -1) {
  struct stat st;
  ::stat(("log/" + name).c_str(), &st);
  return name + " " + std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
         std::to_string(offset < 0 ? st.st_size : offset) + " " + head_of(first_bytes(name));
}

// The state file's lines of the logs, without what the scan carries to the next run.
std::string state_logs() {
  std::string out;
  for (const std::string& line : split_crlf(read("marune.pos")))
    if (line.rfind("scan ", 0) != 0 && line.rfind("channel ", 0) != 0 && line.rfind("yd ", 0) != 0)
      out += line + "\r\n";
  return out;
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
  EXPECT_EQ(state_logs(), state_file({state_line("fbblog26.52"), state_line("fbblog27.52")}));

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
  EXPECT_EQ(state_logs(), state_file({state_line("fbblog25.50"), state_line("fbblog26.49"),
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

// A new Linux station, with neither week file nor state file: the first run reports the
// newest log the board no longer writes and notes every finished one; the next run finds
// nothing new. With no finished log yet it has nothing to report, and a station without
// the board's logs, or with a state file, still needs its week file.
TEST_F(MaruneStateFile, ANewStationStartsAtTheLastFinishedWeek) {
  ScratchDir dir;
  linux_station("50");
  std::remove("marune.id");
  write_log("fbblog25.52", downloads("1227", {"OLD25.ZIP"}), local_time(2025, 12, 27));
  write_log("fbblog26.50", downloads("1219", {"W50.ZIP"}), local_time(2026, 12, 19));
  write_log("fbblog26.51", downloads("1226", {"W51.ZIP"}), local_time(2026, 12, 26));
  write_log("fbblog26.52", downloads("1227", {"W52.ZIP"}), local_time(2026, 12, 27));
  run_clock() = local_time(2026, 12, 28, 0, 5);
  Outcome o = run_marune();
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(files_reported(read("report.txt")), (Lines{"     W51.ZIP"}));
  EXPECT_EQ(split_crlf(read("report.txt"))[1], "Yapp list for week 51");
  EXPECT_EQ(split_crlf(read("marune.id"))[0], "52");
  EXPECT_EQ(state_logs(), state_file({state_line("fbblog25.52"), state_line("fbblog26.50"),
                                      state_line("fbblog26.51")}));
  std::remove("report.txt");
  o = run_marune();
  ASSERT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(o.row(15), "              Nothing new to report; the board now writes log/fbblog26.52");
  EXPECT_FALSE(ScratchDir::exists("report.txt"));

  // Only the log the board writes now: nothing to report, and nothing written.
  std::remove("marune.id");
  std::remove("marune.pos");
  std::remove("log/fbblog25.52");
  std::remove("log/fbblog26.50");
  std::remove("log/fbblog26.51");
  o = run_marune();
  ASSERT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(o.row(15), "              Nothing new to report; the board now writes log/fbblog26.52");
  EXPECT_FALSE(ScratchDir::exists("marune.id"));
  EXPECT_FALSE(ScratchDir::exists("marune.pos"));

  // A state file without its week file, or no log of the board: the week file is missing.
  ScratchDir::write("marune.pos", state_file({}));
  o = run_marune();
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find(": marune.id: open"), std::string::npos) << o.err;
  std::remove("marune.pos");
  std::remove("log/fbblog26.52");
  o = run_marune();
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find(": marune.id: open"), std::string::npos) << o.err;
  EXPECT_FALSE(ScratchDir::exists("report.txt"));
}

// The state file's line for the log, with another device number in it: the same file
// after a remount, a restore or another disk order at boot.
void move_to_another_device(const std::string& name) {
  std::string state = read("marune.pos");
  const size_t at = state.find(name + " ") + name.size() + 1;
  const size_t end = state.find(' ', at);
  const unsigned long long device = std::stoull(state.substr(at, end - at));
  state.replace(at, end - at, std::to_string(device + 1));
  ScratchDir::write("marune.pos", state);
}

// A log that grew is read on from where the last run stopped, also from another device or
// when restored under a new inode (its length and first bytes tell it); one that was
// replaced by other bytes or shrank is a new file, read whole. A run that finds nothing new
// says so, and publishes and changes nothing.
TEST_F(MaruneStateFile, ReadOnFromWhereItStopped) {
  enum Change { grows, restored, replaced, shrinks, stays };
  struct Case {
    const char* what;
    Change change;
    bool other_device;
    Lines reported;  // by the second run
  };
  const Case cases[] = {
      {"grows", grows, false, {"       B.ZIP"}},
      {"grows, on another device", grows, true, {"       B.ZIP"}},
      {"restored under a new inode, and grows", restored, false, {"       B.ZIP"}},
      {"restored under a new inode on another device", restored, true, {"       B.ZIP"}},
      {"replaced by a new file", replaced, false, {"       C.ZIP", "       D.ZIP"}},
      {"replaced, on another device", replaced, true, {"       C.ZIP", "       D.ZIP"}},
      {"shrinks", shrinks, false, {"       E.ZIP"}},
      {"stays", stays, false, {}},
      {"stays, on another device", stays, true, {}},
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
    if (c.change == restored) {
      const std::string bytes = read("log/fbblog23.01");
      std::filesystem::rename("log/fbblog23.01", "log/old");
      ScratchDir::write("log/fbblog23.01", bytes);
    }
    if (c.change == grows || c.change == restored)
      append_log("fbblog23.01", downloads("1231", {"B.ZIP"}), dec31);
    if (c.other_device) move_to_another_device("fbblog23.01");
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
    EXPECT_EQ(state_logs(), state_file({state_line("fbblog23.01"), state_line("fbblog23.52")}));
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

  for (const char* bad :
       {"fbblog26.50 1 2\r\n", "fbblog26.5 1 2 3\r\n", "fbblog26.50 1 2 3x\r\n",
        "fbblog26.53 1 2 3\r\n", "fbblog26.50 1 2 -3\r\n", "fbblog26.50 1 2 3 10\r\n",
        "fbblog26.50 1 2 3 257 0\r\n", "fbblog26.50 1 2 3 -1 0\r\n", "fbblog26.50 1 2 3 10 xyz\r\n",
        "fbblog26.50 1 2 3 10 123456789\r\n", "fbblog26.50 1 2 3 10 ab c\r\n"}) {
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

void clean() {
  std::remove("report.txt");
  std::remove("notices.txt");
}

// The files the last run reported, none where it published no report.
Lines reported_now() {
  return ScratchDir::exists("report.txt") ? files_reported(read("report.txt")) : Lines{};
}

// The board writes its log in blocks, and goes on writing last week's log after Sunday
// midnight until its housekeeping restart (02:01): a run then can find the log ending
// inside a record. That record waits for a later run, which reports it once, when it is
// whole; no run stops, and a run whose new bytes are only that record has nothing new.
using MaruneStillWritten = ClockSet;
TEST_F(MaruneStillWritten, ARecordStillBeingWrittenWaits) {
  const std::string record = "0301000003 3FYGET SUNDAY.ZIP\r\n";
  struct Case {
    const char* what;
    size_t cut;  // the bytes of the record written by the Sunday run
  } cases[] = {
      {"in the date", 6},
      {"before the channel", 11},
      {"in the command", 15},
      {"in the file name", 22},
      {"between its CR and LF", record.size() - 1},
      {"at its line end", record.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    linux_station("7");
    // 2026's week 7 is Feb 15 to 21, week 8 Feb 22 to 28, week 9 from Sunday Mar 1.
    write_log("fbblog26.07", downloads("0216", {"W07.ZIP"}), local_time(2026, 2, 21));
    run_clock() = local_time(2026, 2, 23, 0, 5);
    ASSERT_EQ(run_marune().status, 0);
    Lines all = reported_now();
    clean();

    // Sunday 00:00:05: the board still writes week 8's log, part of a record so far.
    const std::string week8 = crlf(downloads("0222", {"W08.ZIP"}));
    ScratchDir::write("log/fbblog26.08", week8 + record.substr(0, c.cut));
    set_mtime("log/fbblog26.08", local_time(2026, 3, 1, 0, 0));
    run_clock() = local_time(2026, 3, 1, 0, 0) + 5;
    Outcome o = run_marune();
    ASSERT_EQ(o.status, 0) << o.out;
    for (const std::string& f : reported_now())
      all.push_back(f);
    clean();
    EXPECT_EQ(state_logs(),
              state_file({state_line("fbblog26.07"),
                          state_line("fbblog26.08", c.cut == record.size()
                                                        ? -1
                                                        : static_cast<long long>(week8.size()))}));

    // A run before the record is whole has nothing new.
    const std::string week = read("marune.id"), state = read("marune.pos");
    run_clock() += 5;
    o = run_marune();
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.err.find("Nothing new to report"), std::string::npos) << o.err;
    EXPECT_FALSE(ScratchDir::exists("report.txt"));
    EXPECT_EQ(read("marune.id"), week);
    EXPECT_EQ(read("marune.pos"), state);

    // The board ends the record, writes one more, and at 02:01 restarts into week 9's log.
    ScratchDir::write("log/fbblog26.08", week8 + record + "0301020000 3FYGET LATE.ZIP\r\n");
    set_mtime("log/fbblog26.08", local_time(2026, 3, 1, 2, 1));
    write_log("fbblog26.09", downloads("0301", {"W09.ZIP"}), local_time(2026, 3, 7));
    run_clock() = local_time(2026, 3, 8, 0, 5);
    o = run_marune();
    ASSERT_EQ(o.status, 0) << o.out;
    for (const std::string& f : reported_now())
      all.push_back(f);
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (Lines{"     W07.ZIP", "     W08.ZIP", "     W09.ZIP", "    LATE.ZIP",
                          "  SUNDAY.ZIP"}));
  }
}

// At Sunday midnight the board still writes last week's log; its housekeeping restart
// (02:01) writes its own last lines there and begins the new week's. A run before the
// restart that finds nothing new names the log the board still writes; a run after it,
// whose only new lines are the board's own in a log reported already, has nothing new
// either: no report of zeros. A download among the late lines is reported.
TEST_F(MaruneStillWritten, LateLinesOfAWeekReportedAlready) {
  struct Case {
    const char* what;
    Lines late;
    Lines reported;  // by the run after the restart
  } cases[] = {
      {"the board's own lines", {"0301020100 0FBB stopped", "0301020100 0FBB restarting"}, {}},
      {"and a download",
       {"0301020000 3FYGET LATE.ZIP", "0301020100 0FBB stopped"},
       {"    LATE.ZIP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    linux_station("7");
    write_log("fbblog26.07", downloads("0216", {"W07.ZIP"}), local_time(2026, 2, 21));
    run_clock() = local_time(2026, 2, 23, 0, 5);
    ASSERT_EQ(run_marune().status, 0);
    clean();
    write_log("fbblog26.08", downloads("0222", {"W08.ZIP"}), local_time(2026, 2, 28, 23));
    run_clock() = local_time(2026, 3, 1, 0, 5);
    ASSERT_EQ(run_marune().status, 0);
    EXPECT_EQ(reported_now(), (Lines{"     W08.ZIP"}));
    clean();

    run_clock() = local_time(2026, 3, 1, 0, 10);
    Outcome o = run_marune();
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(o.err, "marune: Nothing new to report; the board now writes log/fbblog26.08\n");

    append_log("fbblog26.08", c.late, local_time(2026, 3, 1, 2, 1));
    write_log("fbblog26.09", {"0301020100 0FBB started"}, local_time(2026, 3, 1, 2, 1));
    const std::string week = read("marune.id"), state = read("marune.pos");
    run_clock() = local_time(2026, 3, 1, 3);
    o = run_marune();
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(reported_now(), c.reported);
    if (c.reported.empty()) {
      EXPECT_EQ(o.err, "marune: Nothing new to report; the board now writes log/fbblog26.09\n");
      EXPECT_FALSE(ScratchDir::exists("notices.txt"));
      EXPECT_EQ(read("marune.id"), week);
      EXPECT_EQ(read("marune.pos"), state);
    }
  }
}

// A log rewritten under the same inode (copytruncate) is another log: the fingerprint of
// its first bytes tells it, and it is read from its start, whether the old offset falls
// at a line's end or inside a line. A log that only grew is read on, also one longer than
// its fingerprint; a state file without fingerprints (an older version) still reads, and
// gains them.
TEST_F(MaruneStateFile, ALogRewrittenInPlaceIsReadFromItsStart) {
  const Lines first = downloads("0216", {"A1.ZIP", "A2.ZIP"});
  Lines longer = downloads("0216", {});
  for (int i = 10; i < 22; ++i)
    longer.push_back("0216100500 3FYGET A" + std::to_string(i) + ".ZIP");
  auto plus = [](Lines l, const std::string& line) {
    l.push_back(line);
    return l;
  };
  struct Case {
    const char* what;
    Lines before, after;
    bool old_state_file;
    Lines reported;  // by the run after the change
  } cases[] = {
      {"grows", first, plus(first, "0216110000 3FYGET B.ZIP"), false, {"       B.ZIP"}},
      {"rewritten, the old offset at a line's end",
       first,
       {"0217100000 3CA LA2XYZ-1", "0217100500 3FYGET C1.ZIP", "0217100500 3FYGET C2.ZIP",
        "0217100600 3FYGET C3.ZIP"},
       false,
       {"      C1.ZIP", "      C2.ZIP", "      C3.ZIP"}},
      {"rewritten, the old offset inside a line",
       first,
       {"0217100000 3CA LA2XYZ-1", "0217100500 3FYGET LONGER1.ZIP",
        "0217100500 3FYGET LONGER2.ZIP"},
       false,
       {" LONGER1.ZIP", " LONGER2.ZIP"}},
      {"longer than its fingerprint, grows",
       longer,
       plus(longer, "0216110000 3FYGET B.ZIP"),
       false,
       {"       B.ZIP"}},
      {"an old state file, grows",
       first,
       plus(first, "0216110000 3FYGET B.ZIP"),
       true,
       {"       B.ZIP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    linux_station("7");
    write_log("fbblog26.07", c.before, local_time(2026, 2, 21));
    run_clock() = local_time(2026, 2, 23, 0, 5);
    ASSERT_EQ(run_marune().status, 0);
    clean();
    if (c.old_state_file) {
      struct stat st;
      ::stat("log/fbblog26.07", &st);
      ScratchDir::write("marune.pos",
                        crlf({"# written by an older version",
                              "fbblog26.07 " + std::to_string(st.st_dev) + " " +
                                  std::to_string(st.st_ino) + " " + std::to_string(st.st_size)}));
    }
    struct stat was, now;
    ::stat("log/fbblog26.07", &was);
    write_log("fbblog26.07", c.after, local_time(2026, 2, 21, 23));
    ::stat("log/fbblog26.07", &now);
    ASSERT_EQ(was.st_ino, now.st_ino) << "not rewritten in place";
    run_clock() = local_time(2026, 2, 24);
    Outcome o = run_marune();
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(reported_now(), c.reported);
    EXPECT_EQ(state_logs(), state_file({state_line("fbblog26.07")}));
  }
}

// A Ctrl-Z in the board's log (a typed file name can hold one) is a byte of its record:
// what follows it is reported, and the next run finds nothing new. In the report and the
// notices it shows as "?", so that it cannot end the text of the waiting import file.
TEST_F(MaruneStateFile, ACtrlZInTheBoardsLogIsAByte) {
  ScratchDir dir;
  linux_station("7");
  write_log("fbblog26.07",
            {"0216100000 3CA LA2XYZ-1",
             "0216100500 3FYGET A\x1a"
             "B.ZIP",
             "0216100600 3FYGET AFTER.ZIP"},
            local_time(2026, 2, 21));
  run_clock() = local_time(2026, 2, 23, 0, 5);
  Outcome o = run_marune();
  ASSERT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(reported_now(), (Lines{"     A?B.ZIP", "   AFTER.ZIP"}));
  EXPECT_EQ(read("report.txt").find('\x1a'), std::string::npos);
  EXPECT_EQ(read("notices.txt").find('\x1a'), std::string::npos);
  EXPECT_NE(read("notices.txt").find("The name of the file(s) is A?B.ZIP and you"),
            std::string::npos);
  clean();

  run_clock() = local_time(2026, 2, 24);
  o = run_marune();
  ASSERT_EQ(o.status, 0) << o.out;
  EXPECT_NE(o.err.find("Nothing new to report"), std::string::npos) << o.err;
  EXPECT_FALSE(ScratchDir::exists("report.txt"));
  EXPECT_FALSE(ScratchDir::exists("notices.txt"));

  append_log("fbblog26.07",
             {"0216100700 3FYGET \x1a"
              "LATE.ZIP"},
             local_time(2026, 2, 21, 23));
  o = run_marune();
  ASSERT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(reported_now(), (Lines{"   ?LATE.ZIP"}));
}

// A first run goes by the board's names: a log put back from a copy with a new time, or
// touched, is no newer for it, and the log the board still writes is never taken as
// read. The run's line names the log whose time disagrees with its name.
TEST_F(MaruneFirstRun, TimesThatDisagreeWithTheNames) {
  struct Case {
    const char* what;
    const char* week;  // "" for a new station
    std::time_t t22, t23, t24;
    Lines first, next;  // reported by the first run, and by the run a week later
  };
  // 2026's week 23 is Jun 7 to 13, week 24 Jun 14 to 20; the runs on Mondays.
  const std::time_t jun13 = local_time(2026, 6, 13), jun15 = local_time(2026, 6, 15, 8);
  const std::time_t restored = local_time(2026, 6, 15, 9);
  const Case cases[] = {
      {"a new station, the finished log put back after the one written",
       "",
       jun13 - 7 * 86400,
       restored,
       jun15,
       {"     W23.ZIP"},
       {"     W24.ZIP"}},
      {"a new station, an older log touched",
       "",
       restored,
       jun13,
       jun15,
       {"     W23.ZIP"},
       {"     W24.ZIP"}},
      {"the week file's week, put back after the one written",
       "23",
       jun13 - 7 * 86400,
       restored,
       jun15,
       {"     W23.ZIP"},
       {"     W24.ZIP"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    linux_station(c.week);
    if (!*c.week) std::remove("marune.id");
    write_log("fbblog26.22", downloads("0601", {"W22.ZIP"}), c.t22);
    write_log("fbblog26.23", downloads("0608", {"W23.ZIP"}), c.t23);
    write_log("fbblog26.24", downloads("0615", {"W24.ZIP"}), c.t24);
    run_clock() = local_time(2026, 6, 16, 10);
    SystemLogSink log;
    Outcome o = run_marune();
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(reported_now(), c.first);
    const Lines logged = log.lines();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("changed after"), std::string::npos) << logged[0];
    clean();
    set_mtime("log/fbblog26.24", local_time(2026, 6, 20));
    run_clock() = local_time(2026, 6, 22, 10);
    o = run_marune();
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(reported_now(), c.next);
  }
}

// A first run whose log holds no whole line yet, and one at Sunday midnight when the board
// still writes last week's log (the new week's is not on disk until its restart at 02:01),
// report nothing yet, write nothing and say which log they will read; the run after the
// restart reports that week once.
TEST_F(MaruneFirstRun, NothingOnDiskYet) {
  struct Case {
    const char* what;
    const char* week;  // "" for a new station
    std::string log08;
    std::time_t now;
  };
  const std::string whole = crlf(downloads("0222", {"W08.ZIP"}));
  const Case cases[] = {
      {"only an unfinished record", "8", "0222100000 3CA LA2X", local_time(2026, 3, 2)},
      {"only an unfinished record, a new station", "", "0222100000 3CA LA2X",
       local_time(2026, 3, 2)},
      {"an empty log", "8", "", local_time(2026, 3, 2)},
      {"Sunday midnight", "8", whole, local_time(2026, 3, 1, 0, 0)},
      {"Sunday midnight, a new station", "", whole, local_time(2026, 3, 1, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    linux_station(c.week);
    if (!*c.week) std::remove("marune.id");
    ScratchDir::write("log/fbblog26.08", c.log08);
    set_mtime("log/fbblog26.08", local_time(2026, 2, 28, 23));
    const std::string week = *c.week ? read("marune.id") : "";
    run_clock() = c.now;
    Outcome o = run_marune();
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.row(16),
              "              the first run reads log/fbblog26.08 once the board has finished it");
    EXPECT_FALSE(ScratchDir::exists("report.txt"));
    EXPECT_FALSE(ScratchDir::exists("notices.txt"));
    EXPECT_FALSE(ScratchDir::exists("marune.pos"));
    EXPECT_EQ(*c.week ? read("marune.id") : "", week);
    EXPECT_EQ(ScratchDir::exists("marune.id"), *c.week != 0);

    ScratchDir::write("log/fbblog26.08", whole + "0228100500 3FYGET LAST.ZIP\r\n");
    set_mtime("log/fbblog26.08", local_time(2026, 3, 1, 2, 1));
    write_log("fbblog26.09", downloads("0301", {"W09.ZIP"}), local_time(2026, 3, 1, 3));
    run_clock() = local_time(2026, 3, 2, 0, 5);
    o = run_marune();
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(reported_now(), (Lines{"     W08.ZIP", "    LAST.ZIP"}));
    EXPECT_EQ(split_crlf(read("report.txt"))[1], "Yapp list for week 8");
  }
}

// A log shorter than what was read of it, with the same first bytes, is an older copy put
// back: the run stops with 5, names it and both sizes, and changes nothing; once the whole
// log is back it is read on. A log rotated by copytruncate (emptied in place, then
// written anew) is a new log: each of its records is reported once.
TEST_F(MaruneStateFile, ALogPutBackShorterOrRotated) {
  ScratchDir dir;
  linux_station("7");
  Lines week = downloads("0216", {"A.ZIP"});
  for (int i = 0; i < 12; ++i)
    week.push_back("0216100600 3FYGET B" + std::to_string(i) + ".ZIP");
  write_log("fbblog26.07", week, local_time(2026, 2, 20));
  run_clock() = local_time(2026, 2, 23, 0, 5);
  ASSERT_EQ(run_marune().status, 0);
  clean();
  const std::string read_whole = read("log/fbblog26.07");
  append_log("fbblog26.07", {"0221100000 3FYGET C.ZIP"}, local_time(2026, 2, 21));
  ASSERT_EQ(run_marune().status, 0);
  EXPECT_EQ(reported_now(), (Lines{"       C.ZIP"}));
  clean();

  const std::string copy = read_whole.substr(0, read_whole.size() - 60);
  ScratchDir::write("log/fbblog26.07", copy);
  const std::string week_file = read("marune.id"), state = read("marune.pos");
  run_clock() = local_time(2026, 2, 24);
  Outcome o = run_marune();
  EXPECT_EQ(o.status, 5);
  EXPECT_NE(
      o.err.find("log/fbblog26.07: " + std::to_string(copy.size()) + " bytes, shorter than the " +
                 std::to_string(read_whole.size() + 25) + " already read"),
      std::string::npos)
      << o.err;
  EXPECT_NE(o.err.find("remove its line from marune.pos"), std::string::npos) << o.err;
  EXPECT_FALSE(ScratchDir::exists("report.txt"));
  EXPECT_EQ(read("marune.id"), week_file);
  EXPECT_EQ(read("marune.pos"), state);

  // The whole log back, and grown: read on.
  write_log("fbblog26.07", split_crlf(read_whole), local_time(2026, 2, 21));
  append_log("fbblog26.07", {"0221100000 3FYGET C.ZIP", "0221110000 3FYGET D.ZIP"},
             local_time(2026, 2, 21, 1));
  ASSERT_EQ(run_marune().status, 0);
  EXPECT_EQ(reported_now(), (Lines{"       D.ZIP"}));
  clean();

  // copytruncate: emptied in place (a run then has nothing new), then written anew.
  ScratchDir::write("log/fbblog26.07", "");
  o = run_marune();
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_FALSE(ScratchDir::exists("report.txt"));
  append_log("fbblog26.07", {"0221120000 3FYGET E.ZIP"}, local_time(2026, 2, 21, 2));
  ASSERT_EQ(run_marune().status, 0);
  EXPECT_EQ(reported_now(), (Lines{"       E.ZIP"}));
  clean();
  ASSERT_EQ(run_marune().status, 0);
  EXPECT_FALSE(ScratchDir::exists("report.txt"));
}

// A log read past 2 GiB: the state file's offset lies beyond any 32-bit offset (a sparse
// log whose records stand after the hole), and the lines added after it are reported
// once, the offset noted the log's new length.
TEST_F(MaruneStateFile, AnOffsetPast2GiB) {
  ScratchDir dir;
  linux_station("1");
  write_log("fbblog23.01", downloads("0102", {"A.ZIP"}), local_time(2023, 1, 7));
  const long long read_to = (1LL << 31) + 4096;
  std::filesystem::resize_file("log/fbblog23.01", static_cast<std::uintmax_t>(read_to - 2));
  append_log("fbblog23.01", {""}, local_time(2023, 1, 7));
  ScratchDir::write("marune.pos", state_file({state_line("fbblog23.01", read_to)}));
  append_log("fbblog23.01", downloads("0107", {"LATE.ZIP"}), local_time(2023, 1, 7, 23));
  run_clock() = local_time(2023, 1, 9, 0, 5);
  Outcome o = run_marune();
  ASSERT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(files_reported(read("report.txt")), (Lines{"    LATE.ZIP"}));
  EXPECT_EQ(state_logs(), state_file({state_line("fbblog23.01")}));
  std::remove("report.txt");
  std::remove("notices.txt");
  run_clock() = local_time(2023, 1, 9, 0, 10);
  o = run_marune();
  ASSERT_EQ(o.status, 0) << o.out;
  EXPECT_FALSE(ScratchDir::exists("report.txt"));
}

// A DOS station's week with the clock and the files' times past January 2038, where a
// 32-bit time would have wrapped, and in 2040: the week's log, the next week.
TEST(MaruneDosStation, AClockPast2038) {
  const std::time_t moments[] = {local_time(2038, 1, 25, 0, 5), local_time(2040, 12, 31, 0, 5)};
  const std::time_t saved = run_clock();
  for (std::time_t now : moments) {
    SCOPED_TRACE(now);
    ASSERT_GT(static_cast<long long>(now), INT32_MAX) << "the build's time_t is 32 bits";
    ScratchDir dir;
    station({"0212093015 3CA LA2XYZ-1", "0212093520 3FYGET FILENAME.ZIP"});
    for (const char* name : {"marune.cfg", "marune.id", "fbblog.7"})
      set_mtime(name, now - 3600);
    run_clock() = now;
    Outcome o = run_marune();
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(files_reported(read("report.txt")), (Lines{"FILENAME.ZIP"}));
    EXPECT_EQ(split_crlf(read("report.txt"))[1], "Yapp list for week 7");
    EXPECT_EQ(split_crlf(read("marune.id"))[0], "8");
  }
  run_clock() = saved;
}

// A log's name that the run cannot look at is no log that is not there: a folder of that
// name stops the run, named, before anything is written, on a first run and a later one.
TEST_F(MaruneStateFile, ALogNameThatIsNoFileStops) {
  for (bool with_state : {false, true}) {
    SCOPED_TRACE(with_state ? "a later run" : "a first run");
    ScratchDir dir;
    linux_station("7");
    write_log("fbblog26.07", downloads("0216", {"A.ZIP"}), local_time(2026, 2, 21));
    run_clock() = local_time(2026, 2, 23, 0, 5);
    if (with_state) {
      ASSERT_EQ(run_marune().status, 0);
      clean();
    }
    std::filesystem::create_directory("log/fbblog26.06");
    const std::string week = read("marune.id");
    const bool had_state = ScratchDir::exists("marune.pos");
    const std::string state = had_state ? read("marune.pos") : "";
    Outcome o = run_marune();
    EXPECT_EQ(o.status, 5);
    EXPECT_NE(o.err.find("log/fbblog26.06"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("not a regular file"), std::string::npos) << o.err;
    EXPECT_FALSE(ScratchDir::exists("report.txt"));
    EXPECT_EQ(read("marune.id"), week);
    EXPECT_EQ(ScratchDir::exists("marune.pos"), had_state);
    if (had_state) {
      EXPECT_EQ(read("marune.pos"), state);
    }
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
