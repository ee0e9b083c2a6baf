#include "system_log.hpp"

#include <gtest/gtest.h>

#include "console.hpp"
#include "stop.hpp"
#include "testing.hpp"

namespace kit {
namespace {

using testing::Session;
using testing::SystemLogSink;
using Lines = std::vector<std::string>;

TEST(SystemLog, FailureLine) {
  struct Case {
    const char* stderr_line;
    const char* screen_row;
    int status;
    const char* line;
    const char* folder = "";
  };
  const Case cases[] = {
      {"prog: mail.lck: open for writing: File exists", "", 5,
       "mail.lck: open for writing: File exists (status 5)"},
      {"", "  Error in ID file Please check week number   ", 1,
       "Error in ID file Please check week number (status 1)"},
      // What standard error said comes before the screen.
      {"prog: Usage: prog [-n]", "a row", 2, "Usage: prog [-n] (status 2)"},
      // Another program's name stays.
      {"other: gone", "", 3, "other: gone (status 3)"},
      {"", "", 255, "stopped (status 255)"},
      // The folder the run worked in, where its names are relative to it.
      {"prog: log/x: open for reading: No such file or directory", "", 2,
       "log/x: open for reading: No such file or directory (status 2, in /srv/st)", "/srv/st"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(failure_log_line("prog", c.stderr_line, c.screen_row, c.status, c.folder), c.line);
}

// Both are set anew for each case before run_session and read inside the body.
int g_status = 0;
bool g_log = true;
void stops_after_a_line() {
  if (g_log) system_log_on("prog");
  WRITELN("on the screen");
  if (g_status == 0) {
    SYSTEM_LOG("week 7: done");
    return;
  }
  // Status 5 leaves a standard error line and then halts, 2 ends inside FILE_ERROR and never
  // reaches HALT, and 1 prints nothing more, so its log line falls back to the screen row.
  if (g_status == 5) STDERR_LINE("prog: another run is working; this one stops");
  if (g_status == 2) FILE_ERROR(2, FileOp::open, ENOENT, "gone.cfg");
  HALT(g_status);
}

// The kit sends a failure's stop line when the program has the log on, and nothing for a
// good end; the log is off again after every run.
TEST(SystemLog, RunsSendTheirLine) {
  struct Case {
    int status;
    bool log;
    Lines sent;
  };
  // The number in brackets is facility user (8) combined with the level: 8 | 6 = 14 for info, 8 |
  // 3 = 11 for error.
  const Case cases[] = {
      {0, true, {"<14>prog: week 7: done"}},
      {5, true, {"<11>prog: another run is working; this one stops (status 5)"}},
      {2, true, {"<11>prog: gone.cfg: open for reading: No such file or directory (status 2)"}},
      {1, true, {"<11>prog: on the screen (status 1)"}},
      {0, false, {}},
      {5, false, {}},
  };
  // Has to exist before the first run, because its constructor sets the variable that routes log
  // lines to the socket.
  SystemLogSink sink;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    g_status = c.status;
    g_log = c.log;
    testing::Outcome o = testing::run_session(Session{{}, "", false, "prog"}, stops_after_a_line);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(sink.lines(), c.sent);
    EXPECT_FALSE(system_log_is_on());
  }
}

void shows_args() {
  // With -C x TEST y, dropping two makes TEST parameter 1 and leaves a count of 2; with only -C x,
  // parameter 1 is empty and the count 0.
  drop_params(2);
  std::string s(PARAMSTR(1).view());
  s += '|';
  s += std::to_string(PARAMCOUNT());
  if (unattended()) s += "|u";
  WRITELN(s);
}

TEST(SystemLog, DroppedParamsAndUnattended) {
  testing::Outcome o = testing::run_session(Session{{"-C", "x", "TEST", "y"}, ""}, shows_args);
  EXPECT_EQ(o.row(1), "TEST|2");
  o = testing::run_session(Session{{"-C", "x"}, "", true}, shows_args);
  EXPECT_EQ(o.row(1), "|0|u");
  // The next run starts with its own command line.
  o = testing::run_session(Session{{"a"}, ""}, [] { WRITELN(PARAMSTR(1)); });
  EXPECT_EQ(o.row(1), "a");
}

}  // namespace
}  // namespace kit
