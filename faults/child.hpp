// Runs a program of the suite as a child process, the way cron or a batch file would:
// given arguments, working directory and standard input, optionally with a limit on the
// size of the files it writes, or as an unprivileged user. Collects its exit status, its
// output and its peak memory, and kills it when it hangs.
#pragma once

#include <string>
#include <vector>

namespace faults {

struct Child {
  std::string exe;
  std::vector<std::string> args;
  std::string cwd = ".";
  std::string input;          // standard input (bytes)
  long long file_limit = -1;  // RLIMIT_FSIZE in bytes, with SIGXFSZ at its default action
  bool unprivileged = false;  // when run as root: as the user "nobody"
  int timeout_seconds = 240;  // a guard against a hang; the child is killed after it
  // The supplementary groups of an unprivileged run (none by default).
  std::vector<unsigned> groups;
};

struct Result {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  bool timed_out = false;
  std::string out;
  std::string err;
  long max_rss_kb = 0;
};

Result run(const Child& c);
// In a forked child: starts the program of c with its arguments (and the kit's
// KIT_NO_DELAY); never returns.
[[noreturn]] void exec_child(const Child& c);

// True when this process may drop to another user (it runs as root).
bool can_drop_privileges();
// The ids the unprivileged runs use.
int unprivileged_uid();
int unprivileged_gid();

// The strace program, or "" where there is none. Its runs of the suite's programs go
// without a sanitizer's leak check, which does not work under ptrace.
std::string strace_exe();

// Runs c under strace with these arguments before c's program (as it is, where none).
Result run_traced(Child c, const std::vector<std::string>& strace);

// "Runtime error NNN at XXXX:XXXX." and CR LF: the run-time stop's message for code.
bool is_runtime_message(const std::string& out, int code);

}  // namespace faults
