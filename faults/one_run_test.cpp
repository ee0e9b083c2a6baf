// One MARUNE run at a time on a station: a second run, started while the first is working,
// stops at once with status 5 and a line on standard error, and writes nothing, whether it
// starts from the same folder or from another one whose settings name the same week file.
// The first run's notices are a named pipe here that the test leaves unread, so that it
// holds the run in its scan.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "background.hpp"
#include "station.hpp"
#include "tree.hpp"

namespace faults {
namespace {

const std::string kBusy = "another run is working on this station; this one stops";

size_t count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
    ++n;
  return n;
}

Child marune_in(const Tree& t, const std::string& dir, std::vector<std::string> args = {}) {
  Child c;
  c.exe = marune_exe();
  c.cwd = dir.empty() ? t.root() : t.path(dir);
  c.args = std::move(args);
  c.timeout_seconds = 30;  // a second run that waits for the first is a fault, not a wait
  return c;
}

TEST(OneRunAtATime, TwoRunsStartedATenthOfASecondApart) {
  const int downloads = 20000;
  Tree t;
  write_station(t, "", downloads);
  int notices = unread_notices(t);
  ASSERT_GE(notices, 0);
  Background first(marune_in(t, ""));
  usleep(100 * 1000);
  Background second(marune_in(t, ""));
  ASSERT_TRUE(run_waits(notices)) << "no run wrote its notices";
  // One of them works on the log; the other has stopped, or stops now.
  bool first_ended = false, second_ended = false;
  for (int i = 0; i < 2000 && !first_ended && !second_ended; ++i) {
    first_ended = first.ended();
    second_ended = second.ended();
    if (!first_ended && !second_ended) usleep(5 * 1000);
  }
  ASSERT_NE(first_ended, second_ended) << "not one run stopped while the other worked";
  Background& stopped = first_ended ? first : second;
  Background& working = first_ended ? second : first;
  Result r = stopped.finish();
  EXPECT_EQ(r.status, 5) << r.err;
  EXPECT_NE(r.err.find("marune: marune.lock: " + kBusy + "\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");

  const std::string sent = drain(notices);
  Result w = working.finish(120);
  EXPECT_EQ(w.status, 0) << w.err;
  auto after = t.snapshot();
  EXPECT_EQ(after.size(), 6u) << "files were left beside the station's";
  EXPECT_EQ(after["marune.id"], advanced_week_file());
  EXPECT_EQ(count(after["report.imp"], "Yapp list for week 7"), 1u);
  EXPECT_EQ(count(sent, "\r\n/EX\r\n"), static_cast<size_t>(downloads));
}

// While a run holds its log open, every other run on the same week file stops; a station of
// its own runs as usual. The lock ends with the run.
TEST(OneRunAtATime, TheLockIsOnTheWeekFileWhereverARunStarts) {
  Tree t;
  t.mkdir("a");
  t.mkdir("b");
  t.mkdir("c");
  write_station(t, "a", kHeldDownloads);
  int notices = unread_notices(t, "a");
  ASSERT_GE(notices, 0);
  t.write("b/marune.cfg", marune_settings("../a/"));
  write_station(t, "c");
  Background holder(marune_in(t, "a"));
  ASSERT_TRUE(run_waits(notices)) << "the run did not wait in its write";

  struct Case {
    const char* what;
    std::string dir;
    std::vector<std::string> args;
    int status;
    std::string line;  // on standard error
  } cases[] = {
      {"the same station", "a", {}, 5, "marune: marune.lock: " + kBusy},
      {"a test run", "a", {"TEST"}, 5, "marune: marune.lock: " + kBusy},
      {"a dry run", "a", {"-n"}, 5, "marune: marune.lock: " + kBusy},
      {"other settings, the same week file", "b", {}, 5, "marune: ../a/marune.lock: " + kBusy},
      {"another station", "c", {}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto before = t.snapshot(c.dir);
    auto a = t.snapshot("a");
    Result r = run(marune_in(t, c.dir, c.args));
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status != 0) {
      EXPECT_NE(r.err.find(c.line + "\n"), std::string::npos) << r.err;
      EXPECT_EQ(t.snapshot(c.dir), before);
      EXPECT_EQ(t.snapshot("a"), a);
    }
  }
  drain(notices);
  EXPECT_EQ(holder.finish().status, 0);
  std::remove(t.path("a/notices.imp").c_str());
  EXPECT_EQ(t.read("a/marune.id"), advanced_week_file());
  // The next run finds the station free: it stops only at the log of week 8, which is absent.
  Result next = run(marune_in(t, "a"));
  EXPECT_EQ(next.status, 2) << next.err;
  EXPECT_NE(next.err.find("marune: fbblog.8: open for reading"), std::string::npos) << next.err;
}

}  // namespace
}  // namespace faults
