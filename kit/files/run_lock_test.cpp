#include "run_lock.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "testing.hpp"

namespace kit {
namespace {

using testing::ScratchDir;

std::set<std::string> names_under(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    names.insert(e.path().string());
  return names;
}

// True when a fresh process finds the file's lock free.
bool free_for_another_process(const char* file) {
  pid_t pid = fork();
  if (pid == 0) {
    RunLock other;
    _exit(other.take_file(file) ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(RunLock, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
  ScratchDir dir;
  ScratchDir::write("marune.cfg", "x\r\n");
  const auto before = names_under(".");
  {
    RunLock first;
    ASSERT_TRUE(first.take_file("marune.cfg"));
    RunLock second;
    EXPECT_FALSE(second.take_file("marune.cfg"));
    EXPECT_FALSE(free_for_another_process("marune.cfg"));
    first.release();
    EXPECT_TRUE(second.take_file("marune.cfg"));
  }
  EXPECT_TRUE(free_for_another_process("marune.cfg"));
  EXPECT_EQ(names_under("."), before) << "a lock made a file";
}

// The folder of a file is the same lock whatever file of it is named, and whatever link
// leads to it; a replace by rename inside the folder does not end it.
TEST(RunLock, AFolderIsOneLockForItsFiles) {
  ScratchDir dir;
  std::filesystem::create_directory("week");
  std::filesystem::create_directory("elsewhere");
  ScratchDir::write("week/marune.id", "7\r\n");
  std::filesystem::create_symlink("../week/marune.id", "elsewhere/marune.id");
  const auto before = names_under(".");
  RunLock first;
  ASSERT_TRUE(first.take_folder_of("week/marune.id"));
  ScratchDir::write("week/new", "8\r\n");
  std::filesystem::rename("week/new", "week/marune.id");
  struct Case {
    const char* name;
    bool free;
  } cases[] = {
      {"week/marune.id", false},
      {"week/other", false},           // absent: its folder still counts
      {"elsewhere/marune.id", false},  // a link into the folder
      {"./week/../week/marune.id", false},
      {"elsewhere/other", true},
      {"marune.id", true},          // the current folder
      {"missing/marune.id", true},  // no folder: passed over, the run's open says why
  };
  for (const Case& c : cases) {
    RunLock second;
    EXPECT_EQ(second.take_folder_of(c.name), c.free) << c.name;
  }
  EXPECT_EQ(names_under("."), before);
}

TEST(RunLock, WhatCannotBeOpenedIsPassedOver) {
  ScratchDir dir;
  RunLock lock;
  EXPECT_TRUE(lock.take_file("missing.cfg"));
  EXPECT_TRUE(lock.take_file(""));
  EXPECT_TRUE(lock.take_folder_of(""));
}

}  // namespace
}  // namespace kit
