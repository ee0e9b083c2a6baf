// A scratch directory for one test: the files a program is run on, made and inspected by
// name, and handed to the unprivileged user when a run needs that.
#pragma once

#include <map>
#include <string>

namespace faults {

class Tree {
 public:
  Tree();
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  const std::string& root() const { return root_; }
  std::string path(const std::string& name) const { return root_ + "/" + name; }

  void write(const std::string& name, const std::string& bytes, int mode = 0644) const;
  // A big file without holding it: chunk written count times.
  void write_repeated(const std::string& name, const std::string& chunk, long long count) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  void mkdir(const std::string& name, int mode = 0755) const;
  void chmod(const std::string& name, int mode) const;
  // A copy of the program in the tree, where the unprivileged user can run it.
  std::string install(const std::string& exe) const;
  // Makes the unprivileged user the owner of everything in the tree (when run as root).
  void hand_over() const;

  // The directory's entries (not recursive): a file maps to its bytes, a directory to
  // "<dir>", a named pipe or the like to "<special>", a file this process cannot read to
  // "<unreadable>".
  std::map<std::string, std::string> snapshot(const std::string& dir = "") const;

 private:
  std::string root_;
};

}  // namespace faults
