// -C DIR and --station DIR, the quiet runs from cron, and the run's line in the system log.
#include <gtest/gtest.h>

#include <filesystem>

#include "os_file.hpp"
#include "test_support.hpp"

namespace marune::test {
namespace {

using kit::testing::ScratchDir;
using kit::testing::SystemLogSink;

const Lines kLog = {"0212093015 3CA LA2XYZ-1", "0212093520 3FYGET FILENAME.ZIP",
                    "0212093600 3FZGET OTHER.ZIP", "0212093700 3XB"};

Outcome run_as(const Lines& args, bool unattended) {
  kit::SET_NOW(run_clock());
  Outcome o = kit::testing::run_session({args, "", unattended, "marune"}, run_kept);
  kit::SET_NOW(0);
  return o;
}

// A station in the folder, made from where the test stands.
void station_in(const std::string& folder) {
  std::filesystem::create_directories(folder);
  const std::string here = std::filesystem::current_path().string();
  std::filesystem::current_path(folder);
  station(kLog);
  std::filesystem::current_path(here);
}

// Each form of the option runs the station in its folder, from wherever it is started;
// the words after it are the run's own.
TEST(MaruneStation, RunsTheStationInTheFolder) {
  struct Case {
    Lines args;          // given in the folder "start", which holds a station too
    const char* folder;  // where the station that runs lies
    bool advances;
  };
  const Case cases[] = {
      {{"-C", "../st"}, "st", true},
      {{"--station", "../st"}, "st", true},
      {{"--station=../st"}, "st", true},
      {{"-C", "../st", "TEST"}, "st", false},
      {{"-C", "..", "-C", "a/b"}, "a/b", true},  // each from the one before, as make -C
      {{"-C", "."}, "start", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.folder);
    ScratchDir dir;
    station_in(c.folder);
    station_in("start");
    std::filesystem::current_path("start");
    Outcome o = run_as(c.args, true);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, "");
    std::filesystem::current_path(dir.path());
    for (const char* f : {c.folder, "start"}) {
      const bool ran = std::string(f) == c.folder;
      const std::string at = std::string(f) + "/";
      EXPECT_EQ(ScratchDir::exists(at + "report.txt"), ran) << f;
      EXPECT_EQ(read(at + "marune.id").substr(0, 1), ran && c.advances ? "8" : "7") << f;
    }
  }
}

// A folder that cannot be entered stops the run before anything is read, with one line
// that names it; a missing folder name is refused as a mistyped command line.
TEST(MaruneStation, AFolderThatCannotBeEntered) {
  struct Case {
    Lines args;
    int status;
    const char* err;
  };
  const Case cases[] = {
      {{"-C", "none"},
       3,
       "marune: none: cannot enter the station folder: No such file or directory\n"},
      {{"--station=marune.cfg"},
       3,
       "marune: marune.cfg: cannot enter the station folder: Not a directory\n"},
      {{"-C", ""}, 3, "marune: : cannot enter the station folder: No such file or directory\n"},
      {{"-C"}, 2, "marune: -C needs the station folder after it\n"},
      {{"--station"}, 2, "marune: --station needs the station folder after it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    ScratchDir dir;
    station(kLog);
    SystemLogSink log;
    Outcome o = run_as(c.args, true);
    EXPECT_EQ(o.status, c.status);
    std::string err(c.err);
    EXPECT_EQ(o.err.substr(0, err.size()), err);
    EXPECT_FALSE(ScratchDir::exists("report.txt"));
    EXPECT_EQ(read("marune.id"), "7\r\n");
    // The stop line in the system log, with the status.
    err.pop_back();
    EXPECT_EQ(log.lines(),
              Lines{"<11>marune: " + err.substr(8) + " (status " + std::to_string(c.status) + ")"});
  }
}

// The help, the version and the dry run answer for the station's folder as they do in it.
TEST(MaruneStation, OptionsAfterTheFolder) {
  ScratchDir dir;
  station_in("st");
  SystemLogSink log;
  Outcome o = run_as({"-C", "st", "-n"}, true);
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("FILENAME.ZIP"), std::string::npos);
  EXPECT_FALSE(ScratchDir::exists("st/report.txt"));
  o = run_as({"-C", "st", "--help"}, true);
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("Usage: marune [-C DIR]"), std::string::npos);
  o = run_as({"-C", "st", "-x"}, true);
  std::filesystem::current_path(dir.path());
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(log.lines(), (Lines{"<11>marune: Usage: marune [-C DIR] [TEST | -n | --dry-run | "
                                "/? | -h | --help | --version] (status 2, in " +
                                dir.path() + "/st)"}));
}

// Every run leaves one line in the system log: what it published and where, or why it
// stopped. A dry run and the help screen leave none.
TEST(MaruneStation, TheRunsLineInTheSystemLog) {
  struct Case {
    const char* what;
    Lines args;
    std::string notices, report;  // places 7 and 8
    std::string line;             // with "$" for the station folder
    const char* week = "7";       // in the week file
  };
  const Case cases[] = {
      {"one import file",
       {},
       "mail.in",
       "mail.in",
       "<14>marune: week 7: 2 downloads, 3 messages published to $/mail.in"},
      {"two files",
       {},
       "notices.txt",
       "report.txt",
       "<14>marune: week 7: 2 downloads; the report published to $/report.txt, 2 notices to "
       "$/notices.txt"},
      {"a whole name",
       {},
       "$/in/mail.in",
       "$/in/mail.in",
       "<14>marune: week 7: 2 downloads, 3 messages published to $/in/mail.in"},
      {"a test run",
       {"TEST"},
       "mail.in",
       "mail.in",
       "<14>marune: week 7 (TEST: the week stays): 2 downloads, 3 messages published to "
       "$/mail.in"},
      {"standard output",
       {},
       "",
       "",
       "<14>marune: week 7: 2 downloads, 3 messages published to standard output"},
      {"a DOS station's week 0",
       {},
       "mail.in",
       "mail.in",
       "<14>marune: week 0: 2 downloads, 3 messages published to $/mail.in",
       "0"},
      {"week 52",
       {},
       "mail.in",
       "mail.in",
       "<14>marune: week 52: 2 downloads, 3 messages published to $/mail.in",
       "52"},
      {"a dry run", {"-n"}, "mail.in", "mail.in", ""},
      {"the help screen", {"/?"}, "mail.in", "mail.in", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    auto with_folder = [&](std::string s) {
      for (size_t p; (p = s.find('$')) != std::string::npos;)
        s.replace(p, 1, dir.path());
      return s;
    };
    std::filesystem::create_directories("in");
    Lines cfg = settings();
    cfg[6] = with_folder(c.notices);
    cfg[7] = with_folder(c.report);
    station(kLog, c.week, cfg);
    SystemLogSink log;
    Outcome o = run_as(c.args, true);
    EXPECT_EQ(o.status, c.args == Lines{"/?"} ? 1 : 0) << o.err;
    EXPECT_EQ(log.lines(), c.line.empty() ? Lines{} : Lines{with_folder(c.line)});
  }
}

// A failure's stop line goes to the system log too, and stays on standard error.
TEST(MaruneStation, AFailureInTheSystemLog) {
  ScratchDir dir;
  station(kLog);
  std::remove("fbblog.7");
  SystemLogSink log;
  Outcome o = run_as({}, true);
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("marune: fbblog.7: open for reading: No such file or directory\n"),
            std::string::npos);
  EXPECT_EQ(log.lines(), Lines{"<11>marune: fbblog.7: open for reading: No such file or directory "
                               "(status 2, in " +
                               dir.path() + ")"});
  ScratchDir::write("marune.id", "x\r\n");
  o = run_as({}, true);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(log.lines(),
            Lines{"<11>marune: Error in ID file Please check week number (status 1, in " +
                  dir.path() + ")"});
}

// From cron (neither standard output nor standard error a terminal) a week with nothing
// new prints nothing; in a terminal, and in a dry run, it says so. The system log has it.
TEST(MaruneStation, QuietOnCron) {
  struct Case {
    bool unattended;
    Lines args;
    bool said;
    bool logged;
  };
  const Case cases[] = {
      {true, {}, false, true},
      {false, {}, true, true},
      {true, {"-n"}, true, false},
  };
  const std::string line = "Nothing new to report; the board now writes log/fbblog26.51";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.unattended) + (c.args.empty() ? "" : " -n"));
    ScratchDir dir;
    Lines cfg = settings();
    cfg[5] = "log/";
    ScratchDir::write("marune.cfg", crlf(cfg));
    ScratchDir::write("marune.id", "51\r\n");
    std::filesystem::create_directories("log");
    ScratchDir::write("log/fbblog26.51", crlf(kLog));
    set_mtime("log/fbblog26.51", run_clock());
    SystemLogSink log;
    Outcome o = run_as(c.args, c.unattended);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.row(15), "              " + line);
    // A first run: the log it reads once the board has finished it.
    const std::string first = "the first run reads log/fbblog26.51 once the board has finished it";
    EXPECT_EQ(o.row(16), "              " + first);
    EXPECT_EQ(o.err, c.said ? "marune: " + line + "; " + first + "\n" : "");
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(log.lines(), c.logged
                               ? Lines{"<14>marune: nothing new: the board writes " + dir.path() +
                                       "/log/fbblog26.51; the first run reads " + dir.path() +
                                       "/log/fbblog26.51 once the board has finished it"}
                               : Lines{});
  }
}

}  // namespace
}  // namespace marune::test
