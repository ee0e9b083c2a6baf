// The break key while MARUNE waits in an open or a read of its log: a named pipe with no
// writer (the open waits), /dev/zero (a read that never ends a line), and a pipe whose
// writer sent part of a line and then nothing (the read waits). It then stops with 255 at
// once, and every file is as it was. Without a terminal the break key is SIGINT; in a
// terminal it is Ctrl-C. (KOLVERT's and TESSIL's files must be regular files: they never
// wait on one.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "background.hpp"
#include "station.hpp"
#include "tmux.hpp"
#include "tree.hpp"

namespace faults {
namespace {

enum class Wait { open, endless_line, unfinished_line };

struct Program {
  const char* what;
  std::string exe;
  std::vector<std::string> args;
  const char* file;  // the file it waits on
};

std::vector<Program> programs() {
  return {{"MARUNE", marune_exe(), {}, "fbblog.7"}};
}

void write_files(const Tree& t) {
  write_station(t);
  t.write("t.cfg", swap_file());
  t.write("SWP.ID", id_file());
}

TEST(BreakWhileBlocked, StopsWith255AndLeavesEverythingWhole) {
  for (const Program& p : programs()) {
    for (Wait wait : {Wait::open, Wait::endless_line, Wait::unfinished_line}) {
      const char* how = wait == Wait::open           ? ": an open that waits"
                        : wait == Wait::endless_line ? ": /dev/zero"
                                                     : ": a line that never ends";
      SCOPED_TRACE(std::string(p.what) + how);
      Tree t;
      write_files(t);
      std::remove(t.path(p.file).c_str());
      if (wait == Wait::endless_line) {
        ASSERT_EQ(symlink("/dev/zero", t.path(p.file).c_str()), 0);
      } else {
        ASSERT_EQ(mkfifo(t.path(p.file).c_str(), 0644), 0);
      }
      const auto before = t.snapshot();
      Child c;
      c.exe = p.exe;
      c.args = p.args;
      c.cwd = t.root();
      Background run(c);
      int writer = -1;
      if (wait == Wait::open) {
        ASSERT_TRUE(run.sleeping()) << "the open did not wait";
      } else if (wait == Wait::endless_line) {
        ASSERT_TRUE(run.has_open("/dev/zero"));
      } else {
        writer = open(t.path(p.file).c_str(), O_WRONLY);  // waits for the program's open
        ASSERT_GE(writer, 0);
        const std::string part = "060201170601CB QX2ABC";
        ASSERT_EQ(write(writer, part.data(), part.size()), static_cast<ssize_t>(part.size()));
        ASSERT_TRUE(run.sleeping()) << "the read did not wait";
      }
      kill(run.pid(), SIGINT);
      // A guard against a hang, not a measure: the program ends at once or never.
      Result r = run.finish(10);
      if (writer >= 0) close(writer);
      EXPECT_FALSE(r.timed_out) << "the break key did not end the program";
      EXPECT_EQ(r.status, 255) << r.err;
      EXPECT_NE(r.err.find("^C"), std::string::npos) << r.err;
      EXPECT_EQ(t.snapshot(), before);
    }
  }
}

// In a terminal: Ctrl-C while MARUNE waits in the open of a log that is a named pipe with
// no writer.
TEST(BreakWhileBlocked, CtrlCInATerminal) {
  if (Tmux::program().empty()) GTEST_SKIP() << "tmux is not installed";
  Tree t;
  write_station(t);
  std::remove(t.path("fbblog.7").c_str());
  ASSERT_EQ(mkfifo(t.path("fbblog.7").c_str(), 0644), 0);
  Tmux tmux(t);
  tmux.start("", "'" + marune_exe() + "'");
  // The pane's shell waits for the program; the program waits in its open (with no frame
  // drawn yet: nothing is due while it waits).
  bool waits = false;
  for (int i = 0; i < 600 && !waits; ++i) {
    std::ifstream stat("/proc/" + std::to_string(tmux.program_pid()) + "/stat");
    std::string id, name, state;
    waits = stat >> id >> name >> state && name == "(marune)" && state == "S";
    if (!waits) usleep(50 * 1000);
  }
  ASSERT_TRUE(waits) << "MARUNE did not wait in the open of its log";
  tmux.keys("C-c");
  EXPECT_EQ(tmux.wait_status(10), 255) << tmux.screen();
  EXPECT_NE(tmux.screen().find("^C"), std::string::npos) << tmux.screen();
  EXPECT_TRUE(tmux.terminal_restored());
  EXPECT_EQ(t.read("marune.id"), week_file());
  EXPECT_FALSE(t.exists("report.imp"));
  EXPECT_FALSE(t.exists("notices.imp"));
}

}  // namespace
}  // namespace faults
