// Signals. In a real terminal (tmux): the break key (Ctrl-C) at a KOLVERT prompt and
// during a MARUNE scan writes "^C" and ends with status 255; SIGTERM and SIGHUP end a
// program by the signal. Either way the terminal's modes are as before the run and the
// user's files are intact. MARUNE's notices are a named pipe here that the test leaves
// unread, so that it can hold a run in the middle of its scan. Without a terminal: a signal
// during a safe replace removes the temporary file and leaves the old file whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "child.hpp"
#include "linefile.hpp"
#include "station.hpp"
#include "term_posix.hpp"
#include "testing.hpp"
#include "tmux.hpp"
#include "tree.hpp"

namespace faults {
namespace {

// The files a pane's script keeps beside the user's files, and the tmux server's socket.
bool only_pane_files_added(const std::map<std::string, std::string>& before,
                           const std::map<std::string, std::string>& after) {
  for (const auto& [name, bytes] : after) {
    if (name == "shell" || name == "before" || name == "after" || name == "status" ||
        name == "pane.sh" || name == "tmux.socket")
      continue;
    auto was = before.find(name);
    if (was == before.end() || was->second != bytes) {
      ADD_FAILURE() << name << " appeared or changed";
      return false;
    }
  }
  return true;
}

std::string command(const std::string& exe, const std::string& args) {
  return "'" + exe + "' " + args;
}

class InTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Tmux::program().empty()) GTEST_SKIP() << "tmux is not installed";
    tmux_ = std::make_unique<Tmux>(tree_);
  }

  Tree tree_;
  std::unique_ptr<Tmux> tmux_;
};

TEST_F(InTerminal, BreakKeyAtAKolvertPrompt) {
  tree_.write("t.cfg", swap_file());
  auto before = tree_.snapshot();
  tmux_->start("", command(kolvert_exe(), "t.cfg"));
  ASSERT_TRUE(tmux_->wait_for("Enter (E=Edit)")) << tmux_->screen();
  tmux_->keys("s");
  ASSERT_TRUE(tmux_->wait_for("(Q=Quit) s")) << tmux_->screen();
  tmux_->keys("C-c");
  ASSERT_TRUE(tmux_->wait_for("^C")) << tmux_->screen();
  EXPECT_EQ(tmux_->wait_status(), 255);
  EXPECT_TRUE(tmux_->terminal_restored());
  only_pane_files_added(before, tree_.snapshot());
}

TEST_F(InTerminal, BreakKeyDuringAMaruneScan) {
  write_station(tree_, "", kHeldDownloads);
  int notices = unread_notices(tree_);
  ASSERT_GE(notices, 0);
  auto before = tree_.snapshot();
  tmux_->start("", command(marune_exe(), ""));
  // The scan waits for the pipe to take its next notice; the break key ends the wait.
  ASSERT_TRUE(run_waits(notices)) << tmux_->screen();
  tmux_->keys("C-c");
  ASSERT_TRUE(tmux_->wait_for("^C")) << tmux_->screen();
  EXPECT_EQ(tmux_->wait_status(), 255);
  close(notices);
  EXPECT_TRUE(tmux_->terminal_restored());
  EXPECT_EQ(tree_.read("marune.id"), week_file());
  EXPECT_FALSE(tree_.exists("report.imp")) << "a stopped run published its report";
  only_pane_files_added(before, tree_.snapshot());
}

TEST_F(InTerminal, TerminateAndHangUpEndTheProgramWithTheTerminalRestored) {
  struct Case {
    const char* what;
    int signal;
    bool marune;  // else KOLVERT at its prompt
  } cases[] = {
      {"SIGTERM at a KOLVERT prompt", SIGTERM, false},
      {"SIGHUP at a KOLVERT prompt", SIGHUP, false},
      {"SIGTERM during a MARUNE scan", SIGTERM, true},
      {"SIGHUP during a MARUNE scan", SIGHUP, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree tree;
    Tmux tmux(tree);
    int notices = -1;
    if (c.marune) {
      write_station(tree, "", kHeldDownloads);
      notices = unread_notices(tree);
      ASSERT_GE(notices, 0);
    } else {
      tree.write("t.cfg", swap_file());
    }
    auto before = tree.snapshot();
    tmux.start("", c.marune ? command(marune_exe(), "") : command(kolvert_exe(), "t.cfg"));
    ASSERT_TRUE(c.marune ? run_waits(notices) : tmux.wait_for("Enter (E=Edit)")) << tmux.screen();
    int pid = tmux.program_pid();
    ASSERT_GT(pid, 0);
    kill(pid, c.signal);
    EXPECT_EQ(tmux.wait_status(), 128 + c.signal);
    if (notices >= 0) close(notices);
    EXPECT_TRUE(tmux.terminal_restored());
    only_pane_files_added(before, tree.snapshot());
    if (c.marune) {
      EXPECT_EQ(tree.read("marune.id"), week_file());
    }
  }
}

// A run-time stop in a terminal: its message at the cursor, then, once the terminal is
// restored, the line that names the file, below it (or in the file standard error goes to).
TEST_F(InTerminal, AStopNamesTheFileAfterTheTerminalIsRestored) {
  const std::string line = "kolvert: missing.cfg: open for reading: No such file or directory";
  tmux_->start("", command(kolvert_exe(), "missing.cfg"));
  EXPECT_EQ(tmux_->wait_status(), 2);
  EXPECT_TRUE(tmux_->terminal_restored());
  std::string screen = tmux_->screen();
  size_t stop = screen.find("Runtime error 002 at "), said = screen.find(line);
  ASSERT_NE(stop, std::string::npos) << screen;
  ASSERT_NE(said, std::string::npos) << screen;
  EXPECT_LT(stop, said) << screen;

  Tree tree;
  Tmux tmux(tree);
  tmux.start("", command(kolvert_exe(), "missing.cfg 2>err"));
  EXPECT_EQ(tmux.wait_status(), 2);
  EXPECT_EQ(tree.read("err"), line + "\n");
  EXPECT_EQ(tmux.screen().find(line), std::string::npos);
}

// KOLVERT's failed save in a terminal: the failure on the table screen, the table kept, the
// quit's status the save's code, and the line held back until the terminal is restored.
TEST_F(InTerminal, AFailedSaveKeepsTheTableAndSaysWhyAtTheEnd) {
  tree_.write("t.cfg", swap_file());
  const std::string before = tree_.read("t.cfg");
  // The failure stays up for its three seconds (no KIT_NO_DELAY), under a limit of 0 bytes.
  tmux_->start("", "env -u KIT_NO_DELAY bash -c 'ulimit -f 0; exec \"$0\" t.cfg' " +
                       command(kolvert_exe(), ""));
  ASSERT_TRUE(tmux_->wait_for("Enter (E=Edit)")) << tmux_->screen();
  tmux_->keys("s Enter");
  ASSERT_TRUE(tmux_->wait_for("Not saved: error 101, File too large")) << tmux_->screen();
  EXPECT_EQ(tmux_->screen().find("kolvert: t.cfg"), std::string::npos) << tmux_->screen();
  ASSERT_TRUE(tmux_->wait_for("Enter (E=Edit)")) << tmux_->screen();
  EXPECT_NE(tmux_->screen().find("QX001"), std::string::npos) << tmux_->screen();
  tmux_->keys("q Enter");
  EXPECT_EQ(tmux_->wait_status(), 101);
  EXPECT_TRUE(tmux_->terminal_restored());
  EXPECT_NE(tmux_->screen().find("kolvert: t.cfg: write: File too large"), std::string::npos)
      << tmux_->screen();
  EXPECT_EQ(tree_.read("t.cfg"), before);
}

// ---- without a terminal ----

TEST(SignalDuringASafeReplace, RemovesTheTemporaryFileAndKeepsTheOldOne) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    Tree t;
    t.write("t.cfg", "old\r\n");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
      kit::term::install_handlers();
      static kit::LineFile f;
      f.open_replace(kit::Text(t.path("t.cfg")));
      f.writeln(kit::Text("new"));
      f.sync();
      if (write(ready[1], "r", 1) != 1) _exit(2);
      for (;;)
        pause();
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(t.snapshot().size(), 2u) << "the temporary file is not there";
    kill(pid, sig);
    int status = 0;
    if (sig == SIGINT) {
      // The break key is acted on at the next console operation; without one it waits.
      usleep(100 * 1000);
      EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the break key ended the program at once";
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      continue;
    }
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
    EXPECT_EQ(t.snapshot(), (std::map<std::string, std::string>{{"t.cfg", "old\r\n"}}));
  }
}

// A MARUNE run ended by a signal in the middle of its scan publishes nothing: the report
// and the notices that wait are byte for byte as before, its new files are gone, and the
// week stays.
TEST(SignalDuringAMaruneRun, PublishesNothing) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    Tree t;
    write_station(t, "", kHeldDownloads);
    t.write("report.imp", "SP QX1OP\r\nlast week\r\n/EX\r\n");
    int notices = unread_notices(t);
    ASSERT_GE(notices, 0);
    auto before = t.snapshot();
    pid_t pid = start_marune(t);
    // Held in its scan, with the report staged beside it.
    ASSERT_TRUE(run_waits(notices)) << "the run did not wait in its write";
    ASSERT_GT(t.snapshot().size(), before.size()) << "the run made no new files";
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(notices);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
    EXPECT_EQ(t.snapshot(), before);
  }
}

// Every run leaves its line in the system log, one ended by a signal too: what it
// published and what it did not. In the scan (held by a notice pipe that nobody reads)
// and while it waits for the board's lock on the report before it publishes.
TEST(SignalDuringAMaruneRun, LeavesOneSystemLogLine) {
  struct Case {
    const char* where;
    int sig;
    bool board_lock;
  };
  const Case cases[] = {{"in the scan", SIGTERM, false},
                        {"in the scan", SIGHUP, false},
                        {"in the scan", SIGINT, false},
                        {"waiting for the board's lock", SIGTERM, true},
                        {"waiting for the board's lock", SIGINT, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + " " + c.where);
    kit::testing::SystemLogSink log;
    Tree t;
    int notices = -1;
    if (c.board_lock) {
      write_station(t);
      t.write("report.lck", "");  // the board's own lock, fresh: a run waits up to a minute
    } else {
      // Held in its scan: the notices go to a pipe that nobody reads.
      write_station(t, "", kHeldDownloads);
      notices = unread_notices(t);
      ASSERT_GE(notices, 0);
    }
    auto before = t.snapshot();
    pid_t pid = start_marune(t);
    if (c.board_lock) {
      bool staged = false;
      for (int i = 0; i < 500 && !staged; ++i) {
        usleep(10 * 1000);
        staged = t.snapshot().size() > before.size();
      }
      ASSERT_TRUE(staged) << "the run made no new files";
      usleep(100 * 1000);  // into the wait for the board's lock
    } else {
      ASSERT_TRUE(run_waits(notices)) << "the run did not wait in its write";
    }
    kill(pid, c.sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (notices >= 0) close(notices);
    if (c.sig == SIGINT) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig);
    }
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "<11>marune: stopped by " +
                            std::string(sigabbrev_np(c.sig)).insert(0, "SIG") +
                            ": week 7: nothing published; the next run runs the week again (in " +
                            t.root() + ")");
    EXPECT_EQ(t.read("marune.id"), before.at("marune.id"));
  }
}

}  // namespace
}  // namespace faults
