#include "stop.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "break.hpp"
#include "console.hpp"
#include "linefile.hpp"
#include "testing.hpp"

namespace kit {
namespace {

TEST(Stop, RuntimeMessageLayout) {
  ProgramEnd e;
  e.status = 2;
  e.runtime_error = true;
  e.where_file = 0x1a2b;
  e.where_line = 0x33;
  char msg[40];
  format_runtime_message(e, msg);
  EXPECT_STREQ(msg, "Runtime error 002 at 1A2B:0033.");
}

TEST(Stop, LocationIsStableAndIgnoresTheDirectory) {
  EXPECT_EQ(location_file_id("/a/b/tessil.cpp"), location_file_id("other/tessil.cpp"));
  EXPECT_NE(location_file_id("tessil.cpp"), location_file_id("kolvert.cpp"));
  try {
    RUNTIME_ERROR(101, Where::current());
    FAIL();
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.status, 101);
    EXPECT_TRUE(e.runtime_error);
    EXPECT_EQ(e.where_file, location_file_id(__FILE__));
    EXPECT_EQ(e.where_line, __LINE__ - 6);
  }
}

TEST(Stop, HostErrorsMapOntoCodes) {
  struct Case {
    int err;
    FileOp op;
    int code;
  } cases[] = {
      {ENOENT, FileOp::open, 2},      {ENOTDIR, FileOp::open, 3},   {EMFILE, FileOp::open, 4},
      {ENFILE, FileOp::open, 4},      {EACCES, FileOp::open, 5},    {EPERM, FileOp::open, 5},
      {EROFS, FileOp::open, 5},       {ETXTBSY, FileOp::open, 5},   {EISDIR, FileOp::open, 5},
      {ENOSPC, FileOp::write, 101},   {EDQUOT, FileOp::write, 101}, {EFBIG, FileOp::write, 101},
      {EIO, FileOp::read, 161},       {EIO, FileOp::write, 160},    {EIO, FileOp::close, 162},
      {EINVAL, FileOp::open, EINVAL}, {0, FileOp::open, 1},         {300, FileOp::open, 254},
      {EBADF, FileOp::write, 6},
  };
  for (const Case& c : cases)
    EXPECT_EQ(map_errno(c.err, c.op), c.code) << c.err;
}

}  // namespace
}  // namespace kit

namespace kit {
namespace {

// The line on standard error: which file, which operation, and why, for each kind of stop.
TEST(Stop, TheFailureLineSaysWhatFailed) {
  struct Case {
    int code;
    FileOp op;
    int err;
    std::string name;
    std::string line;
  } cases[] = {
      {2, FileOp::open, ENOENT, "logs/week.24",
       "marune: logs/week.24: open for reading: No such file or directory"},
      {5, FileOp::create, EACCES, "SWP.ID", "marune: SWP.ID: open for writing: Permission denied"},
      {101, FileOp::write, EFBIG, "r.imp", "marune: r.imp: write: File too large"},
      {161, FileOp::read, EIO, "", "marune: standard input: read: Input/output error"},
      {101, FileOp::close, ENOSPC, "", "marune: standard output: close: No space left on device"},
      {104, FileOp::read, 0, "x", "marune: x: read: file not open for reading"},
      {103, FileOp::close, 0, "", "marune: standard output: close: file not open"},
  };
  for (const Case& c : cases) {
    try {
      FILE_ERROR(c.code, c.op, c.err, c.name);
    } catch (const ProgramEnd& e) {
      EXPECT_EQ(e.status, c.code);
      EXPECT_EQ(failure_line("marune", e), c.line);
    }
  }
  ProgramEnd plain;
  plain.status = 3;
  plain.runtime_error = true;
  EXPECT_EQ(failure_line("tessil", plain), "tessil: Runtime error 003 at 0000:0000.");
}

// A file call made while the break key waits (as when it cut a waiting open or read short)
// ends the run as the break key does: "^C" and 255, not a run-time stop. The file calls
// are not even begun: the named pipe here would wait for a writer.
void break_then_open() {
  WRITE("scanning");
  request_break();
  static LineFile f;
  f.open_read(Text("pipe"));
}
void break_then_read() {
  static LineFile f;
  f.open_read(Text("log"));
  WRITE("scanning");
  request_break();
  Text line;
  f.read_line(line);
}

TEST(Stop, AFileCallOnceTheBreakKeyIsPressedIsTheBreaksStop) {
  testing::ScratchDir dir;
  ASSERT_EQ(mkfifo("pipe", 0644), 0);
  std::string big(200000, 'x');  // more than a buffer: the line goes on past the first fill
  testing::ScratchDir::write("log", big);
  for (void (*body)() : {break_then_open, break_then_read}) {
    testing::Outcome o = testing::run_session({}, body);
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.row(1), "scanning^C");
    EXPECT_EQ(o.out, "");
  }
}

}  // namespace
}  // namespace kit
