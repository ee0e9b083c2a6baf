// The publish's commit point and what comes around it: the record told before the first
// rename, an append made during the hand-off, and the board's traces on a target.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "board_watch.hpp"
#include "import_file.hpp"
#include "import_lock.hpp"
#include "os_file.hpp"
#include "testing.hpp"

namespace board {
namespace {

using kit::Text;
using kit::testing::ScratchDir;

const std::string kWaiting = "SP QX5AB\r\nwaiting\r\n/EX\r\n";
const std::string kLate = "SP QX6CD\r\nlate\r\n/EX\r\n";

void append(const char* name, const std::string& bytes) {
  int fd = ::open(name, O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// At pending, in the order of the renames: every file whole under its own name, no target
// changed yet. Another program may append to a target then, as in the instant between
// the last look and the rename.
struct Recorder final : CommitRecord {
  int calls = 0;
  const char* names[2] = {"report.imp", "notices.imp"};
  std::string seen;  // per file: the target, and what the file to be renamed holds
  const char* append_to = nullptr;
  std::string target = kWaiting;  // what each target holds still
  void pending(const Staged* files, int n, kit::Where) override {
    ++calls;
    for (int i = 0; i < n; ++i) {
      const std::string name = files[i].target == 0 ? names[0] : names[1];
      seen += name + "=" + ScratchDir::read(files[i].name) + "|";
      EXPECT_EQ(ScratchDir::read(name), target);
      EXPECT_FALSE(files[i].in_place);
      EXPECT_TRUE(ScratchDir::exists(board::import_lock_name(name)));
    }
    if (append_to) append(append_to, kLate);
  }
  bool dropped() noexcept override { return true; }
};

TEST(Publish, TheRecordComesRightBeforeTheRenames) {
  ScratchDir dir;
  ScratchDir::write("report.imp", kWaiting);
  ScratchDir::write("notices.imp", kWaiting);
  ImportFile report, notices;
  report.open(Text("report.imp"));
  notices.open(Text("notices.imp"));
  report.line("SP QX1OP");
  report.line("/EX");
  notices.line("SP QX2AB");
  notices.line("/EX");
  Recorder r;
  ImportFile::publish(report, notices, kit::Where::current(), &r);
  EXPECT_EQ(r.calls, 1);
  EXPECT_EQ(r.seen, "report.imp=" + kWaiting + "SP QX1OP\r\n/EX\r\n|notices.imp=" + kWaiting +
                        "SP QX2AB\r\n/EX\r\n|");
  EXPECT_EQ(ScratchDir::read("report.imp"), kWaiting + "SP QX1OP\r\n/EX\r\n");
  EXPECT_FALSE(ScratchDir::exists("report.lck"));
}

// What another program adds to the waiting file after it was copied comes after ours in
// the published file, under the board's lock still; where the copy ended at a Ctrl-Z,
// nothing after it is a message.
TEST(Publish, AnAppendDuringTheHandOffIsKept) {
  struct Case {
    std::string waiting, published;
  };
  const std::string ours = "SP QX2AB\r\n/EX\r\n";
  const Case cases[] = {
      {kWaiting, kWaiting + ours + kLate},
      {kWaiting + "\x1a", kWaiting + ours},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    ScratchDir::write("mail.in", c.waiting);
    ImportFile a, b;
    a.open(Text("mail.in"));
    b.open(Text("mail.in"));
    b.line("SP QX2AB");
    b.line("/EX");
    Recorder r;
    r.names[0] = r.names[1] = "mail.in";
    r.append_to = "mail.in";
    r.target = c.waiting;
    ImportFile::publish(a, b, kit::Where::current(), &r);
    EXPECT_EQ(ScratchDir::read("mail.in"), c.published);
  }
}

long long now_ns() {
  return kit::os::now_ns();
}

void set_times(const char* name, long long read_ns, long long changed_ns) {
  const timespec t[2] = {
      {static_cast<time_t>(read_ns / 1000000000), static_cast<long>(read_ns % 1000000000)},
      {static_cast<time_t>(changed_ns / 1000000000), static_cast<long>(changed_ns % 1000000000)}};
  ASSERT_EQ(utimensat(AT_FDCWD, name, t, 0), 0);
}

// The board at work on a target, by its traces: a read since the file changed, then a
// name made or removed in its folder, less than a few seconds ago; told from a look by a
// person and from the run's own new files by when they came.
TEST(BoardWatch, TheBoardsTraces) {
  constexpr long long s = 1000000000LL;
  struct Case {
    const char* what;
    long long changed, read, folder;  // seconds before now
    bool seen_at_start;               // the trace was there when the run began (1 s ago)
    bool at_work;
  };
  const Case cases[] = {
      {"nobody read it", 10, 10, 1, true, false},
      {"read, nothing since", 10, 2, 3, true, false},
      {"read, then the lock released", 10, 2, 1, true, true},
      {"the same after a quiet spell", 20, 12, 11, true, false},
      {"read before the run, then the run's own files", 10, 3, 0, false, false},
      {"read during the run, then the lock released", 10, 0, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ScratchDir::write("mail.in", kWaiting);
    const long long now = now_ns();
    set_times(".", now - c.folder * s, now - c.folder * s);
    set_times("mail.in", now - c.read * s + (c.read == 0 ? -s / 10 : 0), now - c.changed * s);
    if (c.read == 0) set_times(".", now - s / 20, now - s / 20);
    BoardSeen seen;
    seen.run_start_ns = now - s;
    seen.trace_ns = c.seen_at_start ? board_trace("mail.in") : 0;
    seen.publish_ns = now;
    EXPECT_EQ(board_at_work("mail.in", seen), c.at_work);
  }
  ScratchDir dir;
  EXPECT_FALSE(board_at_work("mail.in", BoardSeen{})) << "no file";
}

}  // namespace
}  // namespace board
