// MARUNE meets an error at each of its calls in turn (strace makes the k-th call of a kind
// fail: EIO at every call that reads, looks or writes, ENOSPC where a call can run out of
// room, EMFILE at every open), then runs again. A failure is never taken for "no such
// file": each run either stops, saying so, or does what a run without the error does, and
// after the run that follows, every download has been sent exactly once: the station
// holds what one clean run leaves. On a DOS station, on a Linux station's first run (with
// a week file, and a new station without one) and on a steady one with a state file. CI
// runs a sample of the points; the whole sweep:
//   FAULTS_SWEEP=full faults/faults_test --gtest_filter='MaruneErrors.*'
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "child.hpp"
#include "station.hpp"
#include "sweep.hpp"
#include "tree.hpp"

namespace faults {
namespace {

struct Fault {
  const char* error;
  std::vector<const char*> calls;
};

// The calls each error is tried at.
const Fault kFaults[] = {
    {"EIO", {"openat",     "read",   "pread64",    "newfstatat", "fstat",      "statx",
             "getdents64", "lseek",  "faccessat2", "flock",      "flistxattr", "write",
             "pwrite64",   "fsync",  "renameat",   "unlinkat",   "unlink",     "link",
             "fchmod",     "fchown", "ftruncate",  "fallocate"}},
    {"ENOSPC", {"write", "pwrite64", "fsync", "fallocate", "link", "renameat"}},
    {"EMFILE", {"openat"}},
};

struct Point {
  const char* error;
  std::string call;
  int k;
};

std::string shown(const Point& p) {
  return std::string(p.error) + " at " + p.call + " " + std::to_string(p.k);
}

std::vector<Point> points(const std::map<std::string, int>& calls, int step) {
  std::vector<Point> out;
  int i = 0;
  for (const Fault& f : kFaults)
    for (const char* call : f.calls) {
      const auto it = calls.find(call);
      for (int k = 1; it != calls.end() && k <= it->second; ++k)
        if (i++ % step == 0) out.push_back({f.error, call, k});
    }
  return out;
}

// The DOS station before its first run: no lock file yet.
void dos_station_no_lock(const Tree& t) {
  dos_station(t);
  std::remove(t.path("marune.lock").c_str());
}

void linux_first_run(const Tree& t) {
  linux_station(t);
}

void linux_new_station(const Tree& t) {
  linux_station(t);
  std::remove(t.path("marune.id").c_str());
}

// A Linux station after its first run: the board has since added to the last log read
// and begun the next one (both finished by the clock), a YD and its DYGET line among them.
void linux_steady(const Tree& t) {
  linux_station(t);
  if (run_marune(t).status != 0) throw std::runtime_error("the station's first run failed");
  t.write("mail.in", kWaiting);
  std::remove(t.path("marune.lock").c_str());
  const std::string late = t.read("log/fbblog26.23") +
                           "060712000238CA QZ2EAD-12\r\n060712000338Yd late.zip\r\n"
                           "060712000338DYGET LATE.ZIP\r\n";
  t.write("log/fbblog26.23", late);
  t.write("log/fbblog26.24",
          "061312000238CA QZ2EAD-12\r\n061312000338Yd next.zip\r\n061312000338DYGET NEXT.ZIP\r\n"
          "061312000438FYGET OTHER.ZIP\r\n");
  const time_t now = time(nullptr);
  for (const auto& [name, age] : {std::pair{"log/fbblog26.23", 1800}, {"log/fbblog26.24", 900}}) {
    const timespec times[2] = {{now - age, 0}, {now - age, 0}};
    if (utimensat(AT_FDCWD, t.path(name).c_str(), times, 0) < 0)
      throw std::runtime_error("cannot set the time of " + t.path(name));
  }
}

// A stop names what it stopped on: one of the station's files or folders, or a library
// the loader could not open.
bool names_a_file(const std::string& err) {
  for (const char* name :
       {"marune.", "log", "fbblog", "mail.in", "notices.imp", "report.imp", ".so", "/"})
    if (err.find(name) != std::string::npos) return true;
  return false;
}

// What a run leaves but the lock, which a new station's run makes only once it has a
// week file.
std::map<std::string, std::string> outcome(const Tree& t) {
  auto files = files_of(t);
  files.erase("marune.lock");
  return files;
}

void sweep(const Station& s, int step) {
  if (strace_exe().empty()) GTEST_SKIP() << "strace is not installed";
#ifdef KIT_EMULATED
  GTEST_SKIP() << "under the emulator (" KIT_EMULATED "): strace traces the emulator";
#endif
#ifdef KIT_SANITIZED
  GTEST_SKIP() << "the sanitizers' own calls are among the points; the plain build runs it";
#endif
  std::set<std::string> names;
  for (const Fault& f : kFaults)
    names.insert(f.calls.begin(), f.calls.end());
  CleanRun clean = clean_run(s.make, std::vector<std::string>(names.begin(), names.end()));
  ASSERT_EQ(clean.result.status, 0) << clean.result.err;
  clean.files.erase("marune.lock");
  const std::map<std::string, std::string>& whole = clean.files;
  const std::map<std::string, int>& calls = clean.calls;
  if (calls.empty()) GTEST_SKIP() << "strace cannot trace the run here";
  int failed = 0;
  for (const Point& p : points(calls, step)) {
    SCOPED_TRACE(shown(p));
    Tree t;
    s.make(t);
    const bool had_week_file = t.exists("marune.id");
    Result first =
        run_marune(t, {"-qq", "-o", "/dev/null", "-e", "trace=" + p.call, "-e",
                       "inject=" + p.call + ":error=" + p.error + ":when=" + std::to_string(p.k)});
    EXPECT_FALSE(first.timed_out);
    if (first.status != 0) {
      ++failed;
      EXPECT_TRUE(names_a_file(first.err)) << first.status << " " << first.err;
    } else if (had_week_file) {
      // The station had no lock file: a run that went on made it, to take the lock.
      EXPECT_TRUE(t.exists("marune.lock")) << "a run without the lock";
    }
    Result next = run_marune(t);
    EXPECT_TRUE(next.status == 0 || next.status == 2)
        << "errored run: " << first.status << " " << first.err << "\nnext run: " << next.err;
    EXPECT_EQ(outcome(t), whole) << "errored run: " << first.status << " " << first.err
                                 << "\nnext run: " << next.status << " " << next.err;
  }
  EXPECT_GT(failed, 0);
}

TEST(MaruneErrors, AtEachCallOnTheDosStation) {
  sweep({"DOS station: the report and the notices in two files, mail waiting", dos_station_no_lock},
        sample_step(20));
}

TEST(MaruneErrors, AtEachCallOfALinuxFirstRun) {
  sweep({"Linux station: a week file, no state file yet", linux_first_run}, sample_step(20));
}

TEST(MaruneErrors, AtEachCallOfANewLinuxStation) {
  sweep({"Linux station: neither week file nor state file", linux_new_station}, sample_step(25));
}

TEST(MaruneErrors, AtEachCallOfASteadyLinuxRun) {
  sweep({"Linux station: a state file, new lines in the last log read and a new log", linux_steady},
        sample_step(25));
}

}  // namespace
}  // namespace faults
