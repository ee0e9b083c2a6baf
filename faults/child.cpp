/*
 * Forks a child, feeds it input from a file, and gathers its output through two pipes until both
 * close or the deadline passes; then reaps it and turns its wait status into one number. Setup
 * between fork and exec happens in child_exec, which hands over to exec_child. run_traced only
 * rewrites the command line and goes through the same run. Setup failures exit with 126 and a
 * failed exec with 127, so they reach the caller as ordinary statuses.
 */
#include "child.hpp"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <thread>

namespace faults {
namespace {

// A file descriptor for bytes: an unlinked temporary file, so nothing blocks on size.
int temp_fd() {
  char name[] = "/tmp/faults-io-XXXXXX";
  int fd = mkstemp(name);
  if (fd >= 0) unlink(name);
  return fd;
}

[[noreturn]] void child_exec(const Child& c, int in, int out, int err) {
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (chdir(c.cwd.c_str()) < 0) _exit(126);
  // SIGXFSZ at its default action, as a shell leaves it: the programs themselves must make
  // a write past the size limit fail like a full disk instead of being killed.
  signal(SIGXFSZ, SIG_DFL);
  if (c.file_limit >= 0) {
    rlimit lim{static_cast<rlim_t>(c.file_limit), static_cast<rlim_t>(c.file_limit)};
    if (setrlimit(RLIMIT_FSIZE, &lim) < 0) _exit(126);
  }
  if (c.unprivileged && geteuid() == 0) {
    std::vector<gid_t> groups(c.groups.begin(), c.groups.end());
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups or its gid.
    if (setgroups(groups.size(), groups.data()) < 0 || setgid(unprivileged_gid()) < 0 ||
        setuid(unprivileged_uid()) < 0)
      _exit(126);
  }
  exec_child(c);
}

}  // namespace

// The argv entries point into c's own strings, so c must stay alive until execv replaces the
// process. execv does not search PATH.
void exec_child(const Child& c) {
  setenv("KIT_NO_DELAY", "1", 1);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(c.exe.c_str()));
  for (const auto& a : c.args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(c.exe.c_str(), argv.data());
  _exit(127);
}

bool can_drop_privileges() {
  return geteuid() == 0;
}

int unprivileged_uid() {
  const passwd* pw = getpwnam("nobody");
  return pw ? static_cast<int>(pw->pw_uid) : 65534;
}

int unprivileged_gid() {
  const passwd* pw = getpwnam("nobody");
  return pw ? static_cast<int>(pw->pw_gid) : 65534;
}

Result run(const Child& c) {
  int in = temp_fd();
  if (::write(in, c.input.data(), c.input.size()) != static_cast<ssize_t>(c.input.size()))
    std::abort();
  lseek(in, 0, SEEK_SET);
  // Output goes through pipes: a file-size limit on the child must not cut it.
  int out[2], err[2];
  // Close-on-exec drops the original pipe ends in the program, while the dup2 copies on 1 and 2
  // stay open.
  if (pipe2(out, O_CLOEXEC) < 0 || pipe2(err, O_CLOEXEC) < 0) std::abort();
  pid_t pid = fork();
  if (pid == 0) child_exec(c, in, out[1], err[1]);
  close(in);
  // The parent must give up its writing ends, or the reads below would never see end of file.
  close(out[1]);
  close(err[1]);
  Result r;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(c.timeout_seconds);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  int open_pipes = 2;
  while (open_pipes > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      r.timed_out = true;
      break;
    }
    if (poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0 &&
        errno != EINTR)
      std::abort();
    for (int i = 0; i < 2; ++i) {
      // A pipe whose writers are gone may report POLLHUP without POLLIN; the read then returns 0
      // and closes it.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_pipes;
      }
    }
  }
  for (pollfd& f : fds)
    if (f.fd >= 0) close(f.fd);
  int wstatus = 0;
  rusage usage{};
  // Closed pipes do not mean the child has ended, so it is polled every 2 ms against the same
  // deadline.
  while (wait4(pid, &wstatus, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      r.timed_out = true;
      wait4(pid, &wstatus, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A child ended by SIGKILL gives 128 + 9 = 137.
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.max_rss_kb = usage.ru_maxrss;
  return r;
}

// The whole output must match, so extra text before or after the message gives false. The code is
// padded to three digits: 5 becomes "005".
bool is_runtime_message(const std::string& out, int code) {
  char num[8];
  std::snprintf(num, sizeof num, "%03d", code);
  return std::regex_match(
      out, std::regex(std::string("Runtime error ") + num + " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"));
}

}  // namespace faults

namespace faults {

Result run_traced(Child c, const std::vector<std::string>& strace) {
  if (strace.empty()) return run(c);
  // With {"-f"} and a program p given "-n", the command becomes strace -f p -n.
  std::vector<std::string> args = strace;
  args.push_back(c.exe);
  args.insert(args.end(), c.args.begin(), c.args.end());
  c.exe = strace_exe();
  c.args = args;
  return run(c);
}

std::string strace_exe() {
  // Runs once, and the changed environment is inherited by every child started afterwards.
  static const bool leaks_off = [] {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":detect_leaks=0").c_str(), 1);
  }();
  (void)leaks_off;
  for (const char* p : {"/usr/bin/strace", "/bin/strace", "/usr/local/bin/strace"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

}  // namespace faults
