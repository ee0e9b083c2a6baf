// The built MARUNE from cron's point of view: no terminal on standard output or error.
// -C names the station from anywhere; a good run and a week with nothing new print
// nothing; each run sends its one line to the system log (here the test's socket).
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "child.hpp"
#include "station.hpp"
#include "testing.hpp"
#include "tree.hpp"
#include "week.hpp"

namespace faults {
namespace {

using kit::testing::SystemLogSink;
using Lines = std::vector<std::string>;

Result marune_from_root(std::vector<std::string> args) {
  Child c;
  c.exe = marune_exe();
  c.cwd = "/";
  c.args = std::move(args);
  c.timeout_seconds = 60;
  return run(c);
}

TEST(StationOption, AGoodRunFromCronPrintsNothingAndLogsOneLine) {
  Tree t;
  t.mkdir("st");
  write_station(t, "st", 3);
  SystemLogSink log;
  Result r = marune_from_root({"-C", t.path("st")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(t.read("st/marune.id"), advanced_week_file());
  const std::string at = t.path("st") + "/";
  EXPECT_EQ(log.lines(), Lines{"<14>marune: week 7: 3 downloads; the report published to " + at +
                               "report.imp, 3 notices to " + at + "notices.imp"});
  // A folder that is not there: the stop line on standard error and in the log.
  r = marune_from_root({"--station", t.path("none")});
  EXPECT_EQ(r.status, 3);
  const std::string why =
      t.path("none") + ": cannot enter the station folder: No such file or directory";
  EXPECT_EQ(r.err, "marune: " + why + "\n");
  EXPECT_EQ(log.lines(), Lines{"<11>marune: " + why + " (status 3)"});
}

// A Linux station in the week the board still writes: nothing to report.
TEST(StationOption, AWeekWithNothingNewFromCronPrintsNothing) {
  Tree t;
  const std::time_t now = std::time(nullptr);
  const board::Week w = board::week_at(now);
  char name[32], week[8];
  std::snprintf(name, sizeof name, "log/fbblog%02d.%02d", w.yy, w.ww);
  std::snprintf(week, sizeof week, "%d", w.ww);
  t.mkdir("st");
  t.mkdir("st/log");
  t.write("st/marune.cfg", marune_settings("", "log/", "mail.in", "mail.in"));
  t.write("st/marune.id", std::string(week) + "\r\n");
  t.write(std::string("st/") + name, week_log(2));
  SystemLogSink log;
  Result r = marune_from_root({"-C", t.path("st")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(t.exists("st/mail.in"));
  EXPECT_EQ(log.lines(), Lines{"<14>marune: nothing new: the board writes " + t.path("st") + "/" +
                               name + "; the first run reads " + t.path("st") + "/" + name +
                               " once the board has finished it"});
}

}  // namespace
}  // namespace faults
