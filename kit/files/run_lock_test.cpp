#include "run_lock.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "os_run_lock.hpp"
#include "scratch_dir.hpp"

namespace kit {
namespace {

using testing::ScratchDir;

// What a fresh process meets when it takes the lock beside the file.
int in_another_process(const char* file, bool make = false) {
  pid_t pid = fork();
  if (pid == 0) {
    RunLock other;
    _exit(other.take_beside(file, "marune.lock", make));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

mode_t mode_of(const char* name) {
  struct stat st {};
  EXPECT_EQ(::lstat(name, &st), 0) << name;
  return st.st_mode & 07777;
}

TEST(RunLock, ASecondHolderIsRefusedUntilTheFirstLetsGo) {
  ScratchDir dir;
  ScratchDir::write("marune.id", "7\r\n");
  {
    RunLock first;
    ASSERT_EQ(first.take_beside("marune.id", "marune.lock", true), 0);
    RunLock second;
    EXPECT_EQ(second.take_beside("marune.id", "marune.lock", true), EWOULDBLOCK);
    EXPECT_EQ(in_another_process("marune.id"), EWOULDBLOCK);
    first.release();
    EXPECT_EQ(second.take_beside("marune.id", "marune.lock", true), 0);
  }
  EXPECT_EQ(in_another_process("marune.id"), 0);
  EXPECT_TRUE(ScratchDir::exists("marune.lock")) << "the lock file stays";
}

// The lock file is made once, beside the file, by a run that may write it: read and write
// for its owner, and for its group where the file is group-writable, nothing for others. A
// run that may not make it passes over a missing one, and a run that cannot write the file
// (mode 0444 is read-only for root too) needs none and makes none.
TEST(RunLock, TheLockFileTakesTheFilesWriters) {
  struct Case {
    mode_t file, lock;
  } cases[] = {{0644, 0600}, {0664, 0660}, {0660, 0660}, {0666, 0660}, {0604, 0600}, {0444, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ScratchDir dir;
    std::filesystem::create_directory("week");
    ScratchDir::write("week/marune.id", "7\r\n");
    ::chmod("week/marune.id", c.file);
    EXPECT_EQ(in_another_process("week/marune.id", false), ENOENT);
    EXPECT_FALSE(ScratchDir::exists("week/marune.lock"));
    RunLock lock;
    EXPECT_EQ(lock.take_beside("week/marune.id", "marune.lock", true), c.lock ? 0 : ENOENT);
    EXPECT_EQ(ScratchDir::exists("week/marune.lock"), c.lock != 0);
    if (c.lock) {
      EXPECT_EQ(mode_of("week/marune.lock"), c.lock);
    }
    EXPECT_EQ(mode_of("week/marune.id"), c.file) << "the file itself is left alone";
  }
}

// A reader's lock on the files and the folder of a station stops nothing; a lock file that
// is a link, a folder or a FIFO is refused as another account's, never followed or waited
// for.
TEST(RunLock, OnlyItsOwnFileCounts) {
  ScratchDir dir;
  ScratchDir::write("marune.id", "7\r\n");
  ScratchDir::write("marune.cfg", "x\r\n");
  int held[] = {::open("marune.id", O_RDONLY), ::open("marune.cfg", O_RDONLY),
                ::open(".", O_RDONLY)};
  for (int fd : held)
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(in_another_process("marune.id", true), 0);
  for (int fd : held)
    ::close(fd);
  struct Case {
    const char* what;
    void (*make)();
  } cases[] = {
      {"a link", [] { std::filesystem::create_symlink("marune.id", "marune.lock"); }},
      {"a folder", [] { std::filesystem::create_directory("marune.lock"); }},
      {"a FIFO", [] { ASSERT_EQ(::mkfifo("marune.lock", 0600), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove("marune.lock");
    c.make();
    RunLock lock;
    int err = lock.take_beside("marune.id", "marune.lock", true);
    EXPECT_EQ(err, os::kLockOfAnotherAccount);
  }
  std::filesystem::remove("marune.lock");
  RunLock lock;
  EXPECT_EQ(lock.take_beside("missing/marune.id", "marune.lock", true), ENOENT);
}

}  // namespace
}  // namespace kit
