/*
 * Runs a child with its output and error going to unlinked temporary files, so it cannot block on
 * a full pipe while the test does something else. The calls that watch it poll /proc or ask
 * waitid, and leave it unreaped. finish reaps it, reads both files and sets pid_ to -1, which
 * tells the destructor that nothing is left to kill; the watching calls therefore belong before
 * finish.
 */
#include "background.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace faults {
namespace {

int temp_fd() {
  char name[] = "/tmp/faults-bg-XXXXXX";
  int fd = mkostemp(name, O_CLOEXEC);
  if (fd < 0) std::abort();
  unlink(name);
  return fd;
}

std::string all_of(int fd) {
  std::string s;
  // The child's descriptor shares this file offset, which its writes have moved to the end, so
  // reading starts with a rewind.
  lseek(fd, 0, SEEK_SET);
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    s.append(buf, static_cast<size_t>(n));
  return s;
}

// Polls what until it is true or the time is up.
template <typename What>
bool within(int seconds, What what) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (what()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace

Background::Background(const Child& c, const std::vector<int>& closed) {
  out_ = temp_fd();
  err_ = temp_fd();
  pid_ = fork();
  if (pid_ != 0) return;
  int null = open("/dev/null", O_RDONLY);
  dup2(null, 0);
  dup2(out_, 1);
  dup2(err_, 2);
  if (null > 2) close(null);
  if (chdir(c.cwd.c_str()) < 0) _exit(126);
  // This comes after the dup2 calls, which would open the same numbers again.
  for (int fd : closed)
    close(fd);
  // The signals at their defaults, as an interactive shell leaves them for a program.
  for (int sig : {SIGINT, SIGQUIT, SIGXFSZ})
    signal(sig, SIG_DFL);
  exec_child(c);
}

Background::~Background() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  close(out_);
  close(err_);
}

bool Background::sleeping(int seconds) const {
  return within(seconds, [this] {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string pid, name, state;
    stat >> pid >> name >> state;  // the program's name holds no blank
    return state == "S";
  });
}

// The links in /proc name the resolved file, so path must be absolute and free of symbolic links.
bool Background::has_open(const std::string& path, int seconds) const {
  namespace fs = std::filesystem;
  return within(seconds, [&] {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec))
      if (fs::read_symlink(e.path(), ec) == path) return true;
    return false;
  });
}

bool Background::ended() const {
  siginfo_t info{};
  // WNOWAIT leaves the ended child for finish to reap. With WNOHANG a child still running also
  // gives 0, and only si_pid, zeroed beforehand, tells the two apart.
  return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == pid_;
}

Result Background::finish(int seconds) {
  Result r;
  int wstatus = 0;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (waitpid(pid_, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid_, SIGKILL);
      r.timed_out = true;
      waitpid(pid_, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pid_ = -1;
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  r.out = all_of(out_);
  r.err = all_of(err_);
  return r;
}

}  // namespace faults
