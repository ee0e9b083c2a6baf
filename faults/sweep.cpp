/*
 * Runs the program on freshly laid out stations and gathers what a sweep compares against.
 * clean_run ties the steps together: one tree yields the result and the files, a second yields the
 * call counts. The functions share no state beyond the tree handed to them.
 */
#include "sweep.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "station.hpp"

namespace faults {

const char kWaiting[] = "SP QX5AB\r\nwaiting\r\n/EX\r\n";

void dos_station(const Tree& t) {
  write_station(t, "", 6);
  t.write("notices.imp", kWaiting);
  t.write("report.imp", kWaiting);
}

int sample_step(int ci_step) {
  const char* s = std::getenv("FAULTS_SWEEP");
  // Unset, or any value but exactly "full", keeps ci_step.
  return s && std::string_view(s) == "full" ? 1 : ci_step;
}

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
      // "fbblog.7 2049 131 512" becomes "fbblog.7 512", so a wrong offset still shows.
      line = name + " " + offset;
    }
    out += line + "\n";
  }
  pos->second = out;
  return files;
}

Result run_marune(const Tree& t, const std::vector<std::string>& strace_args) {
  Child c;
  c.exe = marune_exe();
  c.cwd = t.root();
  c.timeout_seconds = 60;
  return run_traced(c, strace_args);
}

std::map<std::string, int> count_calls(const Tree& t, const std::vector<std::string>& calls) {
  const std::string log = t.path("calls.txt");
  std::string set;
  for (const std::string& c : calls)
    set += (set.empty() ? "" : ",") + c;
  Result r = run_marune(t, {"-qq", "-o", log, "-e", "trace=" + set});
  std::map<std::string, int> n;
  if (r.status != 0 && r.status != 2) return n;  // strace may not trace here (no ptrace)
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);)
    ++n[line.substr(0, line.find('('))];
  std::remove(log.c_str());
  return n;
}

CleanRun clean_run(void (*make)(const Tree&), const std::vector<std::string>& calls) {
  CleanRun c;
  Tree t;
  make(t);
  c.result = run_marune(t);
  c.files = files_of(t);
  // Counting needs its own tree: the first run may have changed the station, and calls.txt must
  // stay out of c.files.
  Tree counted;
  make(counted);
  c.calls = count_calls(counted, calls);
  return c;
}

}  // namespace faults
