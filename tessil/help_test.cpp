/*
 * Runs the whole program in a test session and a scratch directory, then checks the exit status
 * and the screen it leaves. One test compares the help screen row by row and makes sure the ID
 * file stays as it was. The other passes near misses of "/?" and expects them to be taken as file
 * names.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace tessil {
namespace {

using kit::testing::ScratchDir;
using test::run_tessil;

TEST(Help, ShownForSlashQuestionMarkAndEndsWithStatus1) {
  const char* rows[] = {
      " Update of ID file v. 1.1   13. August 1996  Teodric  Hadrel/Vostik",
      "",
      " This Program are Made By Vostik/Hadrel to Clean up in the SWP.ID",
      " so that it do not get to big.",
      "",
      " This Program run seperate from Brannox",
      "",
      "",
      "",
      " The Program Starts Like This :",
      " TESSIL.exe <Idfile>.<ext> <number of lines>",
      "",
      " <Idfile>.<Ext>        could be SWP.ID",
      " <Number of lines>     in the number of lines that should be back",
      "                       in <Idfile>.<Ext> Max lines is 600.",
      "",
      " The Program will clean up in the <IdFile>.<ext>",
      "",
      "",
      "",
      " Questions and bug reports: see the README that comes with this suite.",
      "",  // the bell draws nothing
      "",
      "",
      "",
  };
  for (const auto& args : {test::Lines{"/?"}, test::Lines{"/?", "5"}}) {
    ScratchDir dir;
    ScratchDir::write("SWP.ID", "a\r\n");
    auto o = run_tessil(args);
    EXPECT_EQ(o.status, 1);
    for (int r = 1; r <= 25; ++r)
      EXPECT_EQ(o.row(r), rows[r - 1]) << "row " << r;
    // The 21 help rows bring the cursor to row 22, and the line end after the bell brings it to
    // row 23.
    EXPECT_EQ(o.screen.wherex(), 1);
    EXPECT_EQ(o.screen.wherey(), 23);
    EXPECT_EQ(ScratchDir::read("SWP.ID"), "a\r\n");
  }
}

TEST(Help, AnyOtherFirstArgumentIsAFileName) {
  for (const char* arg : {"/?x", "-?", "?", "//?"}) {
    ScratchDir dir;
    auto o = run_tessil({arg, "5"});
    // No such file exists, so the run gets past the help and fails on opening it.
    EXPECT_EQ(o.status, 2) << arg;
    EXPECT_EQ(o.row(3), "") << arg;
  }
}

}  // namespace
}  // namespace tessil
