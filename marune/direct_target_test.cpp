// A FIFO as an import target is written as it is, as the lines come; one whose reader takes
// nothing stops the run once the wait's limit is over (a minute, shortened here), with 5:
// nothing else is published, the week stays, and no board's lock is left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "os_file.hpp"
#include "test_support.hpp"

namespace marune::test {
namespace {

using kit::testing::ScratchDir;

TEST(MaruneDirectTarget, AFifoThatTakesNothingStopsTheRun) {
  ScratchDir dir;
  // Notices enough to fill a pipe many times over.
  Lines log = {"0212093015 3CA LA2XYZ-1"};
  for (int i = 0; i < 2000; ++i)
    log.push_back("0212093520 3FYGET FILE" + std::to_string(i) + ".ZIP");
  station(log);
  ASSERT_EQ(::mkfifo("notices.txt", 0600), 0);
  int reader = ::open("notices.txt", O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const long long minute = kit::os::write_wait_limit_ms();
  kit::os::write_wait_limit_ms() = 300;
  Outcome o = run_marune();
  kit::os::write_wait_limit_ms() = minute;
  ::close(reader);
  EXPECT_EQ(o.status, 5);
  EXPECT_NE(o.err.find("program: notices.txt: write: it took nothing for a minute\n"),
            std::string::npos)
      << o.err;
  EXPECT_FALSE(ScratchDir::exists("report.txt"));
  kept().reset();  // what the run held goes, as at a program's end
  EXPECT_EQ(read("marune.id"), "7\r\n");
  for (const auto& e : std::filesystem::directory_iterator(".")) {
    const std::string name = e.path().filename().string();
    EXPECT_FALSE(name.ends_with(".lck")) << name << " was left";
    EXPECT_NE(name[0], '.') << name << " was left";
  }
}

}  // namespace
}  // namespace marune::test
