// What a run killed outright left beside a target is removed by the next, but not a new
// file that a live writer still holds, nor a file of another name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "os_place.hpp"
#include "scratch_dir.hpp"

namespace kit::os {
namespace {

using kit::testing::ScratchDir;

TEST(AbandonedTemps, OnlyUnheldFilesOfTheTargetsForm) {
  ScratchDir dir;
  struct Case {
    const char* name;
    bool held;
    bool removed;
  };
  const Case cases[] = {
      {".mail.in.Ab3dE6", false, true},    // left by a killed run
      {".mail.in.xY7pQ2", true, false},    // a live run's new file
      {".mail.in.Ab3dE67", false, false},  // not the form of a new file beside it
      {".mail.lck.Ab3dE6", false, false},  // beside another name
      {"mail.in.Ab3dE6", false, false},
  };
  int held_fd = -1;
  for (const Case& c : cases) {
    ScratchDir::write(c.name, "x");
    if (c.held) {
      held_fd = ::open(c.name, O_RDONLY);
      ASSERT_EQ(::flock(held_fd, LOCK_EX | LOCK_NB), 0);
    }
  }
  ScratchDir::write("mail.in", "waiting");
  const int folder = ::open(".", O_RDONLY | O_DIRECTORY);
  EXPECT_EQ(remove_abandoned_temps_at(folder, "mail.in"), 1);
  ::close(folder);
  for (const Case& c : cases)
    EXPECT_EQ(ScratchDir::exists(c.name), !c.removed) << c.name;
  EXPECT_TRUE(ScratchDir::exists("mail.in"));
  ::close(held_fd);
}

}  // namespace
}  // namespace kit::os
