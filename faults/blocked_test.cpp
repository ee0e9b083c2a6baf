// MARUNE never waits on its log: a log that is no regular file (a named pipe with a writer
// or none, a link to /dev/zero, a device) is refused at once with 5 and a line that names
// it, and the dry run says the same. The one wait left is a write to a named pipe or a
// device that takes nothing (a minute at most): the break key ends it with 255 at once,
// and every file is as it was. Without a terminal the break key is SIGINT; in a terminal it
// is Ctrl-C.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "background.hpp"
#include "station.hpp"
#include "tmux.hpp"
#include "tree.hpp"

namespace faults {
namespace {

// As root and as the station's own account.
TEST(LogNotARegularFile, RefusedAtOnce) {
  struct Case {
    const char* what;
    std::function<bool(const std::string&)> make;
    bool writer;  // the test holds the pipe's writing end
  } cases[] = {
      {"a named pipe with no writer",
       [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }, false},
      {"a named pipe with a writer",
       [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }, true},
      {"a link to /dev/zero",
       [](const std::string& p) { return symlink("/dev/zero", p.c_str()) == 0; }, false},
      {"a device",
       [](const std::string& p) {
         return geteuid() == 0 && mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0;
       },
       false},
  };
  const std::string line = "marune: fbblog.7: open for reading: not a regular file";
  for (const Case& c : cases) {
    for (bool dry : {false, true}) {
      for (bool owner : {false, true}) {  // else the station's account runs it
        if (owner && !can_drop_privileges()) continue;
        SCOPED_TRACE(std::string(c.what) + (dry ? ", a dry run" : "") +
                     (owner ? ", the station's account" : ""));
        Tree t;
        write_station(t);
        const std::string exe = owner ? t.install(marune_exe()) : marune_exe();
        std::remove(t.path("fbblog.7").c_str());
        if (!c.make(t.path("fbblog.7"))) continue;  // (a device needs root)
        if (owner) t.hand_over();
        const int writer = c.writer ? open(t.path("fbblog.7").c_str(), O_RDWR) : -1;
        const auto before = t.snapshot();
        Child child;
        child.exe = exe;
        child.unprivileged = owner;
        if (dry) child.args = {"-n"};
        child.cwd = t.root();
        child.timeout_seconds = 10;  // a guard against a wait, not a measure
        Result r = run(child);
        if (writer >= 0) close(writer);
        ASSERT_FALSE(r.timed_out) << "the run waited on its log";
        EXPECT_EQ(r.status, 5) << r.err;
        EXPECT_NE(r.err.find(line + "\n"), std::string::npos) << r.err;
        auto after = t.snapshot();
        after.erase("marune.lock");
        auto was = before;
        was.erase("marune.lock");
        EXPECT_EQ(after, was);
      }
    }
  }
}

TEST(BreakWhileBlocked, StopsWith255AndLeavesEverythingWhole) {
  Tree t;
  write_station(t, "", kHeldDownloads);
  const int notices = unread_notices(t);
  ASSERT_GE(notices, 0);
  const auto before = t.snapshot();
  Child c;
  c.exe = marune_exe();
  c.cwd = t.root();
  Background run(c);
  ASSERT_TRUE(run_waits(notices)) << "the run did not wait in its write";
  kill(run.pid(), SIGINT);
  // A guard against a hang, not a measure: the program ends at once or never.
  Result r = run.finish(10);
  close(notices);
  EXPECT_FALSE(r.timed_out) << "the break key did not end the program";
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_NE(r.err.find("^C"), std::string::npos) << r.err;
  EXPECT_EQ(t.snapshot(), before);
}

// In a terminal: Ctrl-C while MARUNE waits for a named pipe to take its notices.
TEST(BreakWhileBlocked, CtrlCInATerminal) {
  if (Tmux::program().empty()) GTEST_SKIP() << "tmux is not installed";
  Tree t;
  write_station(t, "", kHeldDownloads);
  const int notices = unread_notices(t);
  ASSERT_GE(notices, 0);
  Tmux tmux(t);
  tmux.start("", "'" + marune_exe() + "'");
  ASSERT_TRUE(run_waits(notices)) << "MARUNE did not wait in its write";
  tmux.keys("C-c");
  EXPECT_EQ(tmux.wait_status(10), 255) << tmux.screen();
  close(notices);
  EXPECT_NE(tmux.screen().find("^C"), std::string::npos) << tmux.screen();
  EXPECT_TRUE(tmux.terminal_restored());
  EXPECT_EQ(t.read("marune.id"), week_file());
  EXPECT_FALSE(t.exists("report.imp"));
}

}  // namespace
}  // namespace faults
