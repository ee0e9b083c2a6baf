// MARUNE killed outright at each of its file calls in turn (strace injects SIGKILL on
// entry to the call), and ended by SIGTERM at each, then run again: every message is
// published exactly once, the waiting mail is kept, the week advances once, and nothing
// is left behind. Where a kill left a pending record (past the commit point), the settle
// of the next run is killed in turn at each of its calls, and the run after it gives the
// same clean result. CI runs a sample of the points; the whole sweep:
//   FAULTS_SWEEP=full faults/faults_test --gtest_filter='MaruneKilled.*'
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "child.hpp"
#include "station.hpp"
#include "sweep.hpp"
#include "testing.hpp"
#include "tree.hpp"

namespace faults {
namespace {

// The calls a kill is tried at: every call that makes, changes, syncs or removes a file.
const char* const kCalls[] = {"openat",   "write",    "pwrite64", "fsync", "fchmod",   "fchown",
                              "renameat", "unlinkat", "unlink",   "link",  "ftruncate"};

// The notices' target has a second name: it is written in place.
void dos_station_second_name(const Tree& t) {
  dos_station(t);
  ASSERT_EQ(::link(t.path("notices.imp").c_str(), t.path("notices.second").c_str()), 0);
}

// How often a whole run makes each of kCalls.
std::map<std::string, int> count_calls(const Tree& t) {
  return count_calls(t, std::vector<std::string>(std::begin(kCalls), std::end(kCalls)));
}

// A point to stop a run at: the k-th call of its name, by a signal.
struct Point {
  std::string call;
  int k;
  const char* signal;
};

std::string shown(const Point& p) {
  return std::string("SIG") + p.signal + " at " + p.call + " " + std::to_string(p.k);
}

// Every point of a run of these calls, by SIGKILL and by SIGTERM (which runs the program's
// own handler: it removes the new files it may), one in `step` of them.
std::vector<Point> points(const std::map<std::string, int>& calls, int step) {
  std::vector<Point> out;
  int i = 0;
  for (const char* signal : {"KILL", "TERM"})
    for (const char* call : kCalls) {
      const auto it = calls.find(call);
      for (int k = 1; it != calls.end() && k <= it->second; ++k)
        if (i++ % step == 0) out.push_back({call, k, signal});
    }
  return out;
}

Result run_stopped(const Tree& t, const Point& p) {
  return run_marune(t,
                    {"-qq", "-o", "/dev/null", "-e", "trace=" + p.call, "-e",
                     "inject=" + p.call + ":signal=" + p.signal + ":when=" + std::to_string(p.k)});
}

bool pending_record(const Tree& t) {
  return t.exists("marune.run") && t.read("marune.run").find("\npending\n") != std::string::npos;
}

// The run after the stopped ones: it settles and does its own week; on the DOS station
// the week after has no log, on the Linux one nothing new is written.
void expect_clean(const Tree& t, const std::map<std::string, std::string>& whole,
                  const std::string& before) {
  Result next = run_marune(t);
  EXPECT_FALSE(next.timed_out);
  EXPECT_TRUE(next.status == 0 || next.status == 2) << before << "\nnext run: " << next.err;
  EXPECT_EQ(files_of(t), whole) << before << "\nnext run: " << next.status << " " << next.err;
}

void sweep(const Station& s, int step, int settle_step) {
  if (strace_exe().empty()) GTEST_SKIP() << "strace is not installed";
#ifdef KIT_EMULATED
  // strace sees the emulator's own calls among the program's, so the points are not the
  // program's file calls alone, and a sweep takes minutes; the native build runs it.
  GTEST_SKIP() << "under the emulator (" KIT_EMULATED "): strace traces the emulator";
#endif
  const CleanRun clean =
      clean_run(s.make, std::vector<std::string>(std::begin(kCalls), std::end(kCalls)));
  ASSERT_EQ(clean.result.status, 0) << clean.result.err;
  const std::map<std::string, std::string>& whole = clean.files;
  const std::map<std::string, int>& calls = clean.calls;
  if (calls.empty()) GTEST_SKIP() << "strace cannot trace the run here";
  int stopped = 0;
  std::vector<Point> pending;  // the points that leave a pending record
  // The system log's lines of the stopped runs (drained after each: a full socket would
  // hold up the next run's line).
  auto log = std::make_unique<kit::testing::SystemLogSink>();
  int logged = 0;  // SIGTERM's stops with their line
  for (const Point& p : points(calls, step)) {
    SCOPED_TRACE(shown(p));
    Tree t;
    s.make(t);
    Result first = run_stopped(t, p);
    if (first.status == 128 + (p.signal[0] == 'K' ? 9 : 15)) ++stopped;
    if (pending_record(t)) pending.push_back(p);
    // SIGTERM leaves the run's one line, which says what is out (none before the program
    // has started: the loader's calls come first); a pending record is a publish under way.
    const std::vector<std::string> lines = log->lines();
    if (first.status == 128 + 15) {
      ASSERT_LE(lines.size(), 1u) << lines[0] << "\n" << lines[1];
      if (pending_record(t)) {
        ASSERT_EQ(lines.size(), 1u);
      }
      // A SIGTERM at a call after the run's own line was sent (the sanitizers' runtime
      // writes after it) ends a run that has said all: its line is the finished run's.
      if (!lines.empty() && !lines[0].starts_with("<14>marune: ")) {
        EXPECT_EQ(lines[0].rfind("<11>marune: stopped by SIGTERM: ", 0), 0u) << lines[0];
        ++logged;
      }
      if (pending_record(t) && !t.read("marune.run").ends_with("published\n")) {
        EXPECT_TRUE(lines[0].find("perhaps not all yet") != std::string::npos ||
                    lines[0].find("at the publish's commit point") != std::string::npos)
            << lines[0];
      }
    }
    expect_clean(t, whole, "stopped run: " + std::to_string(first.status) + " " + first.err);
    log->lines();
  }
  log.reset();
  EXPECT_GT(stopped, 20);
  EXPECT_GT(logged, 0);
  EXPECT_FALSE(pending.empty()) << "no stop left a pending record";
  int nested = 0;
  // Two stops in a row: the settle of a pending record is stopped at each of its calls.
  for (size_t i = 0; i < pending.size(); i += static_cast<size_t>(settle_step)) {
    const Point& p = pending[i];
    std::map<std::string, int> settle_calls;
    {
      Tree t;
      s.make(t);
      run_stopped(t, p);
      settle_calls = count_calls(t);
    }
    for (const Point& q : points(settle_calls, settle_step)) {
      SCOPED_TRACE(shown(p) + ", then its settle " + shown(q));
      Tree t;
      s.make(t);
      run_stopped(t, p);
      Result second = run_stopped(t, q);
      ++nested;
      expect_clean(t, whole, "settle: " + std::to_string(second.status) + " " + second.err);
    }
  }
  // What the sweep covered, for whoever runs it in full.
  std::printf(
      "%s: %d stops (%d of them killed), %d with a pending record, %d stops of a "
      "settle\n",
      s.what, static_cast<int>(points(calls, step).size()), stopped,
      static_cast<int>(pending.size()), nested);
}

TEST(MaruneKilled, AtEachFileCallOnTheDosStation) {
  sweep({"DOS station: the report and the notices in two files, mail waiting in both", dos_station},
        sample_step(1), sample_step(7));
}

TEST(MaruneKilled, AtEachFileCallWithATargetOfTwoNames) {
  sweep({"DOS station: the notices' target has a second name, written in place",
         dos_station_second_name},
        sample_step(2), sample_step(5));
}

TEST(MaruneKilled, AtEachFileCallOnTheLinuxStation) {
  sweep({"Linux station: one import file, mail waiting, a state file", linux_station},
        sample_step(1), sample_step(7));
}

}  // namespace
}  // namespace faults
