#include <gtest/gtest.h>

#include "os_file.hpp"
#include "test_support.hpp"

namespace marune::test {
namespace {

using kit::testing::ScratchDir;

const Lines kLog = {"0212093015 3CA LA2XYZ-1", "0212093520 3FYGET FILENAME.ZIP", "0212093600 3XB"};
const std::string kReport =
    report({"On       VHF  Call = LA2XYZ  File : FILENAME.ZIP Date = 12-02 Tid = 09:35 YGET"},
           {0, 1, 0, 0, 0, 1});

std::string week_file(const std::string& first_line) {
  return crlf({first_line, "# The number here is the next week to run",
               "# it will count up every time you run MARUNE.EXE", "# " + kHeader});
}

TEST(MaruneStartup, Help) {
  for (const Lines& args : {Lines{"/?"}, Lines{"/?", "TEST"}}) {
    ScratchDir dir;  // empty: no file is read
    Outcome o = run_marune(args);
    EXPECT_EQ(o.status, 1);
    const Lines rows = {" " + kHeader,
                        "",
                        "",
                        " This Program are Made By Vostik/Hadrel to Show how much your BBS",
                        " is being used for yapp.",
                        "",
                        " This Program run seperate from FBB",
                        " It could be run in APPEL.BAT in FBB every Monday",
                        "",
                        "",
                        " The Program Starts Like This :",
                        " MARUNE.EXE",
                        "",
                        "",
                        " To this program belongs a CFG file you must change in that file",
                        " Describtion is in the CFG file.",
                        "",
                        "",
                        " Questions and bug reports: see the README that comes with this suite.",
                        ""};
    for (int r = 1; r <= 20; ++r)
      EXPECT_EQ(o.row(r), rows[r - 1]) << "row " << r;
    EXPECT_EQ(o.screen.wherey(), 21);
    EXPECT_EQ(o.out, "");
  }
}

// Only "TEST" in any case makes a test run; every other argument is a normal run and is
// not reported.
TEST(MaruneStartup, TestRun) {
  struct Case {
    Lines args;
    bool advances;
  };
  const Case cases[] = {
      {{}, true},        {{"TEST"}, false},     {{"test"}, false}, {{"TeSt", "x"}, false},
      {{"TEST1"}, true}, {{"XTEST"}, true},     {{"/h"}, true},    {{"-?"}, true},
      {{"/?x"}, true},   {{"x", "TEST"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no argument" : c.args[0]);
    ScratchDir dir;
    station(kLog);
    const std::string kept_week = "7\r\nkept as it is\r\n";
    ScratchDir::write("marune.id", kept_week);
    Outcome o = run_marune(c.args);
    ASSERT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(read("report.txt"), kReport);
    EXPECT_EQ(read("marune.id"), c.advances ? week_file("8") : kept_week);
  }
}

TEST(MaruneStartup, TestRunsRepeat) {
  ScratchDir dir;
  station(kLog);
  ASSERT_EQ(run_marune({"test"}).status, 0);
  std::string report1 = read("report.txt"), notices1 = read("notices.txt");
  ASSERT_EQ(run_marune({"test"}).status, 0);
  EXPECT_EQ(read("report.txt"), report1);
  EXPECT_EQ(read("notices.txt"), notices1);
  EXPECT_EQ(read("marune.id"), "7\r\n");
}

TEST(MaruneStartup, NormalRunOnWeek52) {
  ScratchDir dir;
  station(kLog, "52");
  Outcome o = run_marune();
  ASSERT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(read("marune.id"), week_file("1"));
  Lines r = split_crlf(read("report.txt"));
  EXPECT_EQ(r[1], "Yapp list for week 52");
  EXPECT_EQ(r.back(), "/EX");
  // The screen keeps the scan's last display.
  EXPECT_EQ(o.row(1), kHeader);
  EXPECT_EQ(o.row(17), "              Line number :      3");
  EXPECT_EQ(o.row(18), "              Connects    :      1");
}

// A file that cannot be opened stops the run before the week advances; nothing is
// created that the failed step would have written after it.
TEST(MaruneStartup, FilesMissing) {
  struct Case {
    const char* name;
    const char* remove;  // the station file taken away
    int report_slot;     // settings place to point into a missing directory, or -1
    int status;
    bool report_created;
  };
  const Case cases[] = {
      {"settings file", "marune.cfg", -1, 2, false},
      {"week file", "marune.id", -1, 2, false},
      {"log", "fbblog.7", -1, 2, false},
      {"report file", nullptr, 7, 3, false},
      {"notice file", nullptr, 6, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    Lines cfg = settings();
    if (c.report_slot >= 0) cfg[c.report_slot] = "nodir/file.txt";
    station(kLog, "7", cfg);
    if (c.remove) std::remove(c.remove);
    Outcome o = run_marune();
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out.substr(0, 21), "Runtime error 00" + std::to_string(c.status) + " at ");
    EXPECT_EQ(ScratchDir::exists("report.txt"), c.report_created);
    if (c.report_created) {
      EXPECT_EQ(read("report.txt"), "");
    }
    if (ScratchDir::exists("marune.id")) {
      EXPECT_EQ(read("marune.id"), "7\r\n");
    }
  }
}

struct FaultGuard {
  ~FaultGuard() { kit::os::faults() = kit::os::Faults{}; }
};

// A full disk at any point leaves either the old week, or the new week with a complete
// report on disk.
TEST(MaruneStartup, FullDisk) {
  ScratchDir dir;
  station(kLog);
  ASSERT_EQ(run_marune({"TEST"}).status, 0);
  const long long report_len = static_cast<long long>(kReport.size()) - 5;  // "/EX" comes last
  const long long notices_len = static_cast<long long>(read("notices.txt").size());
  const long long week_len = static_cast<long long>(week_file("8").size());
  struct Case {
    long long budget;
    bool advanced;
  };
  const Case cases[] = {
      {0, false},
      {report_len - 1, false},
      {report_len + notices_len - 1, false},
      {report_len + notices_len + week_len - 1, false},
      {report_len + notices_len + week_len, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    FaultGuard guard;
    station(kLog);
    kit::os::faults().write_budget = c.budget;
    Outcome o = run_marune();
    kit::os::faults() = kit::os::Faults{};
    EXPECT_EQ(o.status, 101);
    if (c.advanced) {
      EXPECT_EQ(read("marune.id"), week_file("8"));
      EXPECT_EQ(read("report.txt"), kReport.substr(0, kReport.size() - 5));
    } else {
      EXPECT_EQ(read("marune.id"), "7\r\n");
    }
  }
}

}  // namespace
}  // namespace marune::test
