/*
 * Tries run on small system programs, for the status, both outputs, the file-size limit and the
 * kill at the deadline, and is_runtime_message on fixed strings.
 */
#include "child.hpp"

#include <gtest/gtest.h>

#include "tree.hpp"

namespace faults {
namespace {

TEST(Child, ReportsStatusOutputAndTheSizeLimit) {
  Tree t;
  Child sh;
  sh.exe = "/bin/sh";
  sh.args = {"-c", "read x; echo \"$x\"; echo e >&2; exit 3"};
  sh.cwd = t.root();
  sh.input = "hi\n";
  Result r = run(sh);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "hi\n");
  EXPECT_EQ(r.err, "e\n");
  // A write past the limit fails (EFBIG) instead of killing the program.
  Child big;
  big.exe = "/bin/sh";
  big.args = {"-c", "head -c 5000 /dev/zero > f; echo $?"};
  big.cwd = t.root();
  big.file_limit = 1000;
  r = run(big);
  // The shell ends with 0 because its echo succeeds; head's own status is the number it prints,
  // which must not be 0.
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out, "0\n");
  EXPECT_EQ(t.read("f").size(), 1000u);
}

TEST(Child, KillsAHangingProgram) {
  Child c;
  c.exe = "/bin/sleep";
  c.args = {"30"};
  c.timeout_seconds = 1;
  Result r = run(c);
  EXPECT_TRUE(r.timed_out);
  // Signal 9 is SIGKILL, so 137 shows that the program was killed and did not end by itself.
  EXPECT_EQ(r.status, 128 + 9);
}

TEST(Child, RecognisesTheRunTimeStopMessage) {
  EXPECT_TRUE(is_runtime_message("Runtime error 101 at 1A2B:00FF.\r\n", 101));
  EXPECT_FALSE(is_runtime_message("Runtime error 101 at 1A2B:00FF.\r\n", 5));
  EXPECT_FALSE(is_runtime_message("", 101));
}

}  // namespace
}  // namespace faults
