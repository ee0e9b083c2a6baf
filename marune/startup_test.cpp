#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "os_file.hpp"
#include "test_support.hpp"

namespace marune::test {
namespace {

using kit::testing::ScratchDir;

const Lines kLog = {"0212093015 3CA LA2XYZ-1", "0212093520 3FYGET FILENAME.ZIP", "0212093600 3XB"};
const std::string kReport =
    report({"On       VHF  Call = LA2XYZ  File : FILENAME.ZIP Date = 12-02 Tid = 09:35 YGET"},
           {0, 1, 0, 0, 0, 1});

// The names in the current directory.
std::set<std::string> names_here() {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("."))
    names.insert(e.path().filename().string());
  return names;
}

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
      {{"TEST1"}, true}, {{"XTEST"}, true},     {{"/h"}, true},    {{"h"}, true},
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

// "-n" and "--dry-run" exactly ask for a dry run, which never publishes nor advances a
// week; a word like them is refused as a mistyped option.
TEST(MaruneStartup, DryRunOption) {
  struct Case {
    const char* arg;
    bool dry;
  };
  const Case cases[] = {{"-n", true},     {"--dry-run", true}, {"-N", false},
                        {"--dry", false}, {"-nx", false},      {"--dry-run=yes", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    ScratchDir dir;
    station(kLog);
    Outcome o = run_marune({c.arg});
    ASSERT_TRUE(kept());
    EXPECT_EQ(kept()->dry_run_, c.dry);
    if (!c.dry) {
      EXPECT_EQ(o.status, 2);
    }
    EXPECT_FALSE(ScratchDir::exists("report.txt"));
    EXPECT_FALSE(ScratchDir::exists("notices.txt"));
    EXPECT_EQ(read("marune.id"), "7\r\n");
  }
}

TEST(MaruneStartup, TestRunsRepeat) {
  ScratchDir dir;
  station(kLog);
  ASSERT_EQ(run_marune({"test"}).status, 0);
  std::string report1 = read("report.txt"), notices1 = read("notices.txt");
  // The board has taken them in.
  std::remove("report.txt");
  std::remove("notices.txt");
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

// A run meets marune.lock beside the week file held by another run: it stops with 5 and
// writes nothing (a dry run too). Once the lock is let go, the run goes on. A reader's
// lock on the settings, the week file or their folders stops nothing.
TEST(MaruneStartup, OneRunAtATime) {
  ScratchDir dir;
  std::filesystem::create_directory("week");
  Lines cfg = settings();
  cfg[4] = "week/";
  station(kLog, "7", cfg);
  std::rename("marune.id", "week/marune.id");
  ASSERT_EQ(run_marune({"TEST"}).status, 0);  // the first run makes the lock file
  kept().reset();
  for (const char* name : {"report.txt", "notices.txt"})
    std::remove(name);
  ASSERT_TRUE(ScratchDir::exists("week/marune.lock"));
  const auto before = names_here();
  for (bool dry : {false, true}) {
    SCOPED_TRACE(dry ? "dry run" : "real run");
    kit::RunLock other;
    ASSERT_EQ(other.take_beside("week/marune.id", "marune.lock", false), 0);
    Outcome o = dry ? run_marune({"-n"}) : run_marune();
    EXPECT_EQ(o.status, 5);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("marune: week/marune.lock: another run is working on this station; "
                         "this one stops\n"),
              std::string::npos)
        << o.err;
    kept().reset();
    EXPECT_EQ(names_here(), before);
    EXPECT_EQ(read("week/marune.id"), "7\r\n");
  }
  int held[] = {::open("marune.cfg", O_RDONLY), ::open("week/marune.id", O_RDONLY),
                ::open("week", O_RDONLY), ::open(".", O_RDONLY)};
  for (int fd : held)
    ASSERT_EQ(::flock(fd, LOCK_SH | LOCK_NB), 0);
  EXPECT_EQ(run_marune().status, 0);
  EXPECT_EQ(read("week/marune.id"), week_file("8"));
  for (int fd : held)
    ::close(fd);
}

// A file that cannot be opened stops the run before the week advances, and publishes
// nothing.
TEST(MaruneStartup, FilesMissing) {
  struct Case {
    const char* name;
    const char* remove;  // the station file taken away
    int report_slot;     // settings place to point into a missing directory, or -1
    int status;
  };
  const Case cases[] = {
      {"settings file", "marune.cfg", -1, 2},
      {"week file", "marune.id", -1, 2},
      {"log", "fbblog.7", -1, 2},
      {"report file", nullptr, 7, 3},
      {"notice file", nullptr, 6, 3},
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
    EXPECT_FALSE(ScratchDir::exists("report.txt"));
    EXPECT_FALSE(ScratchDir::exists("notices.txt"));
    if (ScratchDir::exists("marune.id")) {
      EXPECT_EQ(read("marune.id"), "7\r\n");
    }
    kept().reset();  // as the end of a run does
    EXPECT_EQ(names_here().size(), 4u - (c.remove ? 1 : 0)) << "a new file was left behind";
  }
}

struct FaultGuard {
  ~FaultGuard() { kit::os::faults() = kit::os::Faults{}; }
};

// A full disk at any point, with the targets absent or holding a waiting message: either
// nothing is published and the week stays, or everything is and the week advances. No
// new file is left behind.
TEST(MaruneStartup, FullDisk) {
  const std::string waiting = crlf({"SP LA5XY", "Waiting", "body", "/EX"});
  enum Targets { none, there, second_names };  // with second names: written in place
  for (Targets targets : {none, there, second_names}) {
    const bool targets_exist = targets != none;
    SCOPED_TRACE(targets == none ? "no targets" : targets == there ? "targets exist" : "second names");
    ScratchDir dir;
    auto setup = [&] {
      station(kLog);
      for (const char* name : {"report.txt", "notices.txt", "report.second", "notices.second"})
        std::remove(name);
      if (targets_exist) {
        ScratchDir::write("report.txt", waiting);
        ScratchDir::write("notices.txt", waiting);
      }
      if (targets == second_names) {
        ::link("report.txt", "report.second");
        ::link("notices.txt", "notices.second");
      }
    };
    setup();
    ASSERT_EQ(run_marune().status, 0);
    const std::string report_whole = read("report.txt"), notices_whole = read("notices.txt");
    const auto names = names_here();
    const long long total =
        static_cast<long long>(report_whole.size() + notices_whole.size() + week_file("8").size());
    std::set<bool> outcomes;
    // With targets to keep, the new messages are written twice: to their own file and after
    // the old ones. The run record comes on top (its two forms, well under 2 KB), in
    // longer steps.
    const long long messages = 2 * total + 10;
    for (long long budget = 0; budget <= messages + 2048; budget += budget < messages ? 7 : 31) {
      SCOPED_TRACE(budget);
      FaultGuard guard;
      setup();
      kit::os::faults().write_budget = budget;
      Outcome o = run_marune();
      kit::os::faults() = kit::os::Faults{};
      // Stopped past its commit point: the stop says the messages are out, and the next
      // run finishes the publish and the week (and then finds no log for week 8).
      kept().reset();
      const bool committed = o.status != 0 && ScratchDir::exists("marune.run");
      if (committed) {
        // (Where a write in place failed before any target held the messages, the line says
        // that nothing is out yet.)
        EXPECT_TRUE(o.err.find("; the messages are out; the next run finishes this run") !=
                        std::string::npos ||
                    o.err.find("; nothing is published yet; the next run publishes") !=
                        std::string::npos)
            << o.err;
        Outcome next = run_marune();
        EXPECT_EQ(next.status, 2) << next.err;
        EXPECT_NE(next.err.find("after its commit point"), std::string::npos) << next.err;
      }
      outcomes.insert(o.status == 0 || committed);
      if (o.status == 0 || committed) {
        EXPECT_EQ(read("marune.id"), week_file("8"));
        EXPECT_EQ(read("report.txt"), report_whole);
        EXPECT_EQ(read("notices.txt"), notices_whole);
      } else {
        EXPECT_EQ(o.status, 101);
        EXPECT_EQ(read("marune.id"), "7\r\n");
        EXPECT_EQ(ScratchDir::exists("report.txt"), targets_exist);
        if (targets_exist) {
          EXPECT_EQ(read("report.txt"), waiting);
          EXPECT_EQ(read("notices.txt"), waiting);
        }
      }
      kept().reset();
      auto expected = names;
      if (o.status != 0 && !committed && !targets_exist)
        expected.erase("report.txt"), expected.erase("notices.txt");
      EXPECT_EQ(names_here(), expected);
    }
    EXPECT_EQ(outcomes, (std::set<bool>{false, true}));
  }
}

// What waits in a target stays, before our messages; an unfinished last message there is
// ended first, and standard error says so. One target for both gets the report first.
TEST(MarunePublish, AfterWhatWaits) {
  const std::string complete = crlf({"SP LA5XY", "Title", "body", "/EX"});
  const std::string ours = kReport,
                    notices = notice("LA2XYZ", "FILENAME.ZIP", "12-02", "09:35", "VHF");
  struct Case {
    const char* what;
    bool shared;        // report and notices both go to mail.in
    const char* old;    // what waits in the target(s), or nullptr for none
    std::string added;  // what goes between the old content and ours
    bool said;          // standard error tells of an unfinished message
  };
  const Case cases[] = {
      {"no target", false, nullptr, "", false},
      {"empty target", false, "", "", false},
      {"complete messages", false, "SP LA5XY\r\nTitle\r\nbody\r\n/EX\r\n", "", false},
      {"unfinished message", false, "SP LA5XY\r\nTitle\r\nbody\r\n", "/EX\r\n", true},
      {"unfinished, no line end", false, "SP LA5XY\r\nTitle\r\nbody", "\r\n/EX\r\n", true},
      {"/EX without its line end", false, "SP LA5XY\r\nTitle\r\n/EX", "\r\n", false},
      {"/EX and blank lines after it", false, "SP LA5XY\r\n/EX\r\n\r\n  \r\n", "", false},
      {"blank lines only", false, "\r\n\r\n", "", false},
      {"a line that only begins like /EX", false, "SP LA5XY\r\nT\r\n /EX\r\n", "/EX\r\n", true},
      {"shared, no target", true, nullptr, "", false},
      {"shared, complete messages", true, "SP LA5XY\r\nTitle\r\nbody\r\n/EX\r\n", "", false},
      {"shared, unfinished message", true, "SP LA5XY\r\nbody", "\r\n/EX\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    Lines cfg = settings();
    if (c.shared) cfg[6] = cfg[7] = "mail.in";
    station(kLog, "7", cfg);
    const Lines targets = c.shared ? Lines{"mail.in"} : Lines{"report.txt", "notices.txt"};
    if (c.old)
      for (const std::string& t : targets)
        ScratchDir::write(t, c.old);
    Outcome o = run_marune();
    ASSERT_EQ(o.status, 0) << o.out;
    const std::string before = std::string(c.old ? c.old : "") + c.added;
    std::string said;
    if (c.shared) {
      EXPECT_EQ(read("mail.in"), before + ours + notices);
      if (c.said) said = "marune: mail.in: its last message had no /EX; it was ended\n";
    } else {
      EXPECT_EQ(read("report.txt"), before + ours);
      EXPECT_EQ(read("notices.txt"), before + notices);
      if (c.said)
        said =
            "marune: report.txt: its last message had no /EX; it was ended\n"
            "marune: notices.txt: its last message had no /EX; it was ended\n";
    }
    EXPECT_EQ(o.err, said);
    EXPECT_EQ(read("marune.id"), week_file("8"));
    kept().reset();
    EXPECT_EQ(names_here().size(), 4u + targets.size()) << "a new file was left behind";
  }
}

// One file under two spellings is one target: nothing of either is lost.
TEST(MarunePublish, OneTargetSpelledTwoWays) {
  const std::string notices = notice("LA2XYZ", "FILENAME.ZIP", "12-02", "09:35", "VHF");
  for (const char* old : {static_cast<const char*>(nullptr), "SP LA5XY\r\nT\r\n/EX\r\n"}) {
    SCOPED_TRACE(old ? "target exists" : "no target");
    ScratchDir dir;
    std::filesystem::create_directory("mail");
    Lines cfg = settings();
    cfg[6] = "mail/../mail/mail.in";
    cfg[7] = "./mail/mail.in";
    station(kLog, "7", cfg);
    if (old) ScratchDir::write("mail/mail.in", old);
    ASSERT_EQ(run_marune().status, 0);
    EXPECT_EQ(read("mail/mail.in"), std::string(old ? old : "") + kReport + notices);
  }
}

// A run that adds no notice leaves a notice file that waits as it is.
TEST(MarunePublish, NothingToAdd) {
  ScratchDir dir;
  station({"0212093015 3CA LA2XYZ-1"});
  ScratchDir::write("notices.txt", "SP LA5XY\r\nunfinished");
  ASSERT_EQ(run_marune().status, 0);
  EXPECT_EQ(read("notices.txt"), "SP LA5XY\r\nunfinished");
}

// A stopped run publishes nothing: the targets stay byte for byte, no new file is left,
// and the week stays.
TEST(MarunePublish, StoppedRunPublishesNothing) {
  for (const char* old : {static_cast<const char*>(nullptr), "SP LA5XY\r\nbody\r\n"}) {
    SCOPED_TRACE(old ? "targets exist" : "no targets");
    ScratchDir dir;
    station({"0212093015 3CA LA2XYZ-1", "0212093520 3FYGET FILENAME.ZIP", "bad line"});
    if (old) ScratchDir::write("report.txt", old), ScratchDir::write("notices.txt", old);
    Outcome o = run_marune();
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.text_at(15, 21, 32), "Error in Logfile or mayby MARUNE");
    kept().reset();
    EXPECT_EQ(ScratchDir::exists("report.txt"), old != nullptr);
    if (old) {
      EXPECT_EQ(read("report.txt"), old);
      EXPECT_EQ(read("notices.txt"), old);
    }
    EXPECT_EQ(read("marune.id"), "7\r\n");
    EXPECT_EQ(names_here().size(), old ? 6u : 4u) << "a new file was left behind";
  }
}

// With empty names the report and then the notices go to standard output, each whole.
TEST(MarunePublish, StandardOutput) {
  ScratchDir dir;
  Lines cfg = settings();
  cfg[6] = cfg[7] = "";
  station(kLog, "7", cfg);
  Outcome o = run_marune();
  ASSERT_EQ(o.status, 0);
  EXPECT_EQ(o.out, kReport + notice("LA2XYZ", "FILENAME.ZIP", "12-02", "09:35", "VHF"));
  EXPECT_EQ(read("marune.id"), week_file("8"));
  EXPECT_EQ(names_here().size(), 4u);
}

// A board that takes its import file at any moment, here by renaming it away while runs
// go on: every message written reaches the board or the target at least once, and every
// message found there is whole.
TEST(MarunePublish, BoardTakesTheFileAtAnyMoment) {
  ScratchDir dir;
  Lines cfg = settings();
  cfg[6] = cfg[7] = "mail.in";
  std::filesystem::create_directory("board");
  std::atomic<bool> stop{false};
  std::thread board([&] {
    std::mt19937 rng(7);
    for (int taken = 0; !stop;) {
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
      if (std::rename("mail.in", ("board/" + std::to_string(taken)).c_str()) == 0) ++taken;
    }
  });
  std::multiset<std::string> written;
  for (int run = 0; run < 40; ++run) {
    Lines log = {"0212093015 3CA LA2XYZ-1"};
    Lines downloads;
    for (int d = 0; d < 3; ++d) {
      std::string name = std::string("R") + std::to_string(run) + "N" + std::to_string(d) + ".ZIP";
      log.push_back("0212093520 3FYGET " + name);
      downloads.push_back(
          "On       VHF  Call = LA2XYZ  File : " + std::string(12 - name.size(), ' ') + name +
          " Date = 12-02 Tid = 09:35 YGET");
      written.insert(notice("LA2XYZ", name, "12-02", "09:35", "VHF"));
    }
    written.insert(report(downloads, {0, 3, 0, 0, 0, 1}));
    station(log, "7", cfg);
    Outcome o = run_marune({"TEST"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
  }
  stop = true;
  board.join();
  kept().reset();
  std::multiset<std::string> found;
  std::vector<std::string> files = {"mail.in"};
  for (const auto& e : std::filesystem::directory_iterator("board"))
    files.push_back(e.path().string());
  for (const std::string& f : files) {
    std::string text = read(f);
    size_t start = 0;
    for (size_t end; (end = text.find("\r\n/EX\r\n", start)) != std::string::npos; start = end + 7)
      found.insert(text.substr(start, end + 7 - start));
    EXPECT_EQ(start, text.size()) << f << " ends inside a message";
  }
  for (const std::string& m : found)
    EXPECT_TRUE(written.count(m)) << "a message that was cut or never written:\n" << m;
  for (const std::string& m : written)
    EXPECT_TRUE(found.count(m)) << "a message that was lost:\n" << m;
  EXPECT_GT(files.size(), 2u) << "the board never took the file";
}

}  // namespace
}  // namespace marune::test
