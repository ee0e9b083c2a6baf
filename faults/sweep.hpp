// What the sweeps over a run's calls share: how many of the points CI tries, and the
// station's files as two copies of a station compare.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "child.hpp"
#include "tree.hpp"

namespace faults {

// One in `ci_step` of the points is tried in CI; FAULTS_SWEEP=full tries them all.
int sample_step(int ci_step);

// The tree's files; the state file without the logs' device and inode, which differ from
// one copy of the station to the next.
std::map<std::string, std::string> files_of(const Tree& t);

// MARUNE run in the tree's folder, under strace with these arguments where there are any.
Result run_marune(const Tree& t, const std::vector<std::string>& strace_args = {});

// How often a whole run makes each of these calls, on the station as it stands; empty
// where strace cannot trace here.
std::map<std::string, int> count_calls(const Tree& t, const std::vector<std::string>& calls);

// A station a sweep runs on, as a tree is laid out for it.
struct Station {
  const char* what;
  void (*make)(const Tree&);
};

// A message waiting in an import file before the run.
extern const char kWaiting[];
// The DOS station with mail waiting in both its import files (notices.imp, report.imp).
void dos_station(const Tree& t);

// A clean run on a new copy of the station `make` lays out: its status, what it leaves,
// and (on another copy) how often a whole run makes each of the calls.
struct CleanRun {
  Result result;
  std::map<std::string, std::string> files;
  std::map<std::string, int> calls;
};
CleanRun clean_run(void (*make)(const Tree&), const std::vector<std::string>& calls);

}  // namespace faults
