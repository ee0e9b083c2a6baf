// A real terminal for the signal tests: a tmux server of its own on a private socket, one
// 80x25 pane that runs a program of the suite and records the terminal's modes before and
// after it and its exit status.
#pragma once

#include <string>

#include "tree.hpp"

namespace faults {

class Tmux {
 public:
  // The tmux program, or "" when it is not installed.
  static std::string program();

  explicit Tmux(const Tree& tree);
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // Runs the words of a command line in a fresh pane, in the directory of the tree.
  void start(const std::string& dir, const std::string& command);
  std::string screen() const;
  // Waits until the screen holds the text; false after the time is up.
  bool wait_for(const std::string& text, int seconds = 30) const;
  // Sends tmux key names (such as "C-c").
  void keys(const std::string& names) const;
  // The process id of the program the pane runs, 0 when it is not (or no longer) running.
  int program_pid() const;
  // Waits until the program has ended; its exit status as the shell saw it (128 + the
  // signal for one that was killed), or -1 after the time is up.
  int wait_status(int seconds = 60) const;
  // True when the terminal's modes after the program are the modes before it.
  bool terminal_restored() const;

 private:
  std::string tmux(const std::string& args) const;

  const Tree& tree_;
  std::string socket_;
};

}  // namespace faults
