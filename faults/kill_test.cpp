// MARUNE killed outright at each of its file calls in turn (strace injects SIGKILL on
// entry to the call), and ended by SIGTERM at each of its syncs and renames, then run
// again: every message is published exactly once, the waiting mail is kept, the week
// advances once, and nothing is left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "child.hpp"
#include "station.hpp"
#include "tree.hpp"

namespace faults {
namespace {

const std::string kWaiting = "SP QX5AB\r\nwaiting\r\n/EX\r\n";

std::string strace_exe() {
  for (const char* p : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

// The calls a kill is tried at: every call that makes, changes, syncs or removes a file.
const char* const kCalls[] = {"openat", "write", "fsync", "fchmod", "rename", "unlink"};

// The kills tried at each of them: SIGKILL at every call; SIGTERM, which runs the
// program's own handler (it removes the new files it may), at the syncs and renames.
struct Kill {
  const char* signal;
  int status;
  bool (*at)(std::string_view call);
};
const Kill kKills[] = {
    {"KILL", 128 + 9, [](std::string_view) { return true; }},
    {"TERM", 128 + 15, [](std::string_view c) { return c == "fsync" || c == "rename"; }},
};

struct Station {
  const char* what;
  void (*make)(const Tree&);
};

void dos_station(const Tree& t) {
  write_station(t, "", 6);
  t.write("notices.imp", kWaiting);
  t.write("report.imp", kWaiting);
}

Result run_marune(const Tree& t, const std::vector<std::string>& strace_args = {}) {
  Child c;
  c.cwd = t.root();
  c.timeout_seconds = 60;
  if (strace_args.empty()) {
    c.exe = marune_exe();
  } else {
    c.exe = strace_exe();
    c.args = strace_args;
    c.args.push_back(marune_exe());
  }
  return run(c);
}

// How often a whole run makes each of kCalls.
std::map<std::string, int> count_calls(const Station& s) {
  Tree t;
  s.make(t);
  const std::string log = t.path("calls.txt");
  std::string set;
  for (const char* c : kCalls)
    set += std::string(set.empty() ? "" : ",") + c;
  Result r = run_marune(t, {"-qq", "-o", log, "-e", "trace=" + set});
  std::map<std::string, int> n;
  if (r.status != 0) return n;  // strace may not trace here (no ptrace in a container)
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);)
    ++n[line.substr(0, line.find('('))];
  return n;
}

// The tree's files; the state file without the logs' device and inode, which differ from
// one copy of the station to the next.
std::map<std::string, std::string> files_of(const Tree& t) {
  auto files = t.snapshot();
  auto pos = files.find("marune.pos");
  if (pos == files.end()) return files;
  std::istringstream in(pos->second);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("fbblog", 0) == 0) {
      std::istringstream f(line);
      std::string name, device, inode, offset;
      f >> name >> device >> inode >> offset;
      line = name + " " + offset;
    }
    out += line + "\n";
  }
  pos->second = out;
  return files;
}

void sweep(const Station& s) {
  if (strace_exe().empty()) GTEST_SKIP() << "strace is not installed";
  // A sanitizer's leak check does not work under ptrace; the rest of it does.
  const char* asan = std::getenv("ASAN_OPTIONS");
  setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
  std::map<std::string, std::string> whole;
  {
    Tree t;
    s.make(t);
    Result r = run_marune(t);
    ASSERT_EQ(r.status, 0) << r.err;
    whole = files_of(t);
  }
  const auto calls = count_calls(s);
  if (calls.empty()) GTEST_SKIP() << "strace cannot trace the run here";
  int killed = 0;
  for (const Kill& kill : kKills) {
    for (const char* call : kCalls) {
      if (!kill.at(call)) continue;
      const auto it = calls.find(call);
      const int count = it == calls.end() ? 0 : it->second;
      for (int k = 1; k <= count; ++k) {
        SCOPED_TRACE(std::string("SIG") + kill.signal + " at " + call + " " + std::to_string(k));
        Tree t;
        s.make(t);
        Result first =
            run_marune(t, {"-qq", "-o", "/dev/null", "-e", std::string("trace=") + call, "-e",
                           std::string("inject=") + call + ":signal=" + kill.signal +
                               ":when=" + std::to_string(k)});
        if (first.status == kill.status) ++killed;
        Result next = run_marune(t);
        EXPECT_FALSE(next.timed_out);
        // The next run settles the killed one and then does its own: on the DOS station the
        // week after has no log, on the Linux one nothing new is written.
        EXPECT_TRUE(next.status == 0 || next.status == 2) << next.err;
        EXPECT_EQ(files_of(t), whole) << "killed run: " << first.status << " " << first.err
                                      << "\nnext run: " << next.status << " " << next.err;
      }
    }
  }
  EXPECT_GT(killed, 20);
}

TEST(MaruneKilled, AtEachFileCallOnTheDosStation) {
  sweep(
      {"DOS station: the report and the notices in two files, mail waiting in both", dos_station});
}

TEST(MaruneKilled, AtEachFileCallOnTheLinuxStation) {
  sweep({"Linux station: one import file, mail waiting, a state file", linux_station});
}

}  // namespace
}  // namespace faults
