/*
 * Drives a program in a tmux pane and judges it from outside, by the pane's text and by small
 * files in the tree. start writes a shell script that records its own pid, the terminal's modes
 * and the exit status around the program, and the waiting methods poll for the results. Call
 * wait_status before terminal_restored, since the later modes are saved only once the program has
 * ended.
 */
#include "tmux.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "child.hpp"

namespace faults {
namespace {

std::string quoted(const std::string& s) {
  // Nothing expands inside single quotes; an embedded one closes them, is escaped, and opens them
  // again, so it's becomes 'it'\''s'.
  std::string q = "'";
  for (char c : s)
    q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

void pause_a_little() {
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace

std::string Tmux::program() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    std::string p = std::string(dir) + "/tmux";
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

// The server's socket lies in the tree, and goes with it: tmux leaves its socket behind
// after kill-server, which would fill the shared socket folder (/tmp/tmux-UID/).
Tmux::Tmux(const Tree& tree) : tree_(tree) {
  socket_ = tree.path("tmux.socket");
}

Tmux::~Tmux() {
  tmux("kill-server");
}

std::string Tmux::tmux(const std::string& args) const {
  Child c;
  c.exe = "/bin/sh";
  c.args = {"-c", quoted(program()) + " -S " + quoted(socket_) + " -f /dev/null " + args};
  c.timeout_seconds = 30;
  return run(c).out;
}

void Tmux::start(const std::string& dir, const std::string& command) {
  // The status is written under a temporary name and renamed only after the later modes are saved,
  // so a reader that sees "status" finds both files complete. The closing sleep keeps the pane
  // alive, and with it the last screen for capture.
  std::string script = "echo $$ > " + quoted(tree_.path("shell")) + "\nstty -g > " +
                       quoted(tree_.path("before")) + "\n" + command + "\necho $? > " +
                       quoted(tree_.path("status.tmp")) + "\nstty -g > " +
                       quoted(tree_.path("after")) + "\nmv " + quoted(tree_.path("status.tmp")) +
                       " " + quoted(tree_.path("status")) + "\nprintf END\nexec sleep 600\n";
  tree_.write("pane.sh", script);
  std::string cd = quoted(dir.empty() ? tree_.root() : tree_.path(dir));
  tmux("new-session -d -s t -x 80 -y 25 " +
       quoted("cd " + cd + " && env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 bash " +
              quoted(tree_.path("pane.sh"))));
}

std::string Tmux::screen() const {
  return tmux("capture-pane -p -t t");
}

bool Tmux::wait_for(const std::string& text, int seconds) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    // Text that wraps at column 80 is broken by a newline in the capture and is not found.
    if (screen().find(text) != std::string::npos) return true;
    pause_a_little();
  }
  return false;
}

void Tmux::keys(const std::string& names) const {
  tmux("send-keys -t t " + names);
}

int Tmux::program_pid() const {
  int shell = std::atoi(tree_.read("shell").c_str());
  if (shell <= 0) return 0;
  std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) +
                         "/children");
  // Stays 0 when the shell is gone or has no child; otherwise the first child listed is taken.
  int child = 0;
  children >> child;
  return child;
}

int Tmux::wait_status(int seconds) const {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (tree_.exists("status")) return std::atoi(tree_.read("status").c_str());
    pause_a_little();
  }
  return -1;
}

bool Tmux::terminal_restored() const {
  return tree_.exists("before") && tree_.read("before") == tree_.read("after");
}

}  // namespace faults
