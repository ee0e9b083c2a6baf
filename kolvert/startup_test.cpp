// Start-up: the help screen, the file name from the command line or the question.
#include <gtest/gtest.h>

#include "kolvert_testing.hpp"

namespace kolvert {
namespace {

using namespace kolvert::testing;

const std::string kTitle = "Update of CFG file v. 1.4   26. August 1996  Teodric  Hadrel/Vostik";

std::string row(const kit::Screen& s, int r) {
  std::string t = s.row_text(r);
  while (!t.empty() && t.back() == ' ')
    t.pop_back();
  return t;
}

TEST(HelpScreen, RowsColoursBellsAndEnd) {
  ScratchDir dir;
  Recording r = run_recorded("\r", {"/?"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.bells, 10);
  for (int rw = 1; rw <= 25; ++rw) {
    EXPECT_EQ(row(r.last, rw), "");
    EXPECT_EQ(r.last.at(40, rw).attr, 0x0F);  // white on black
  }

  // The screen as it waits for Enter: the last one before the end's.
  ASSERT_GE(r.screens.size(), 2u);
  const kit::Screen& s = r.screens[r.screens.size() - 2];
  const std::string rows[] = {
      " " + kTitle,
      "",
      "",
      "",
      " This Program are Made By Vostik/Hadrel to Make changing af CFG",
      " files for Brannox.",
      "",
      " KOLVERT v. 1.4 can EDIT/ADD/DELETE and Save CFG files.",
      "",
      " This Program run seperate from Brannox",
      "",
      "",
      " The Program Starts Like This :",
      "",
      " KOLVERT.exe  or KOLVERT.exe <cfgfile>.<ext>.",
      "",
      "",
      " Questions and bug reports: see the README that comes with this suite.",
      "",
      "",
      "",
      "",
      "",
      "  Press <Enter> for clear Screen",
      "",
  };
  for (int rw = 1; rw <= 25; ++rw)
    EXPECT_EQ(row(s, rw), rows[rw - 1]) << "row " << rw;
  for (int col = 1; col <= 80; ++col)
    EXPECT_EQ(s.at(col, 1).attr, 0x4F) << col;
  EXPECT_EQ(s.at(2, 5).attr, 0x70);  // black on light gray
  EXPECT_EQ(s.at(70, 20).attr, 0x70);
  EXPECT_EQ(s.wherex(), 33);
  EXPECT_EQ(s.wherey(), 24);
}

TEST(CommandLine, OnlyTheExactHelpSwitchShowsHelp) {
  for (std::string arg : {"/h", "-?", "/??", "?"}) {
    ScratchDir dir;
    Outcome o = run("\rq\r", {arg});
    EXPECT_EQ(o.status, 2) << arg;  // taken as a file name that does not exist
    EXPECT_TRUE(o.out.starts_with("Runtime error 002 at ")) << arg;
  }
  ScratchDir dir;
  ScratchDir::write(kFile, crlf(entries(1)));
  EXPECT_EQ(run("q\r", {kFile, "/?"}).status, 0);  // a second argument is ignored
}

// A table too long to load stops the program on the start-up screen, so it can be seen.
TEST(StartUp, GivenNameSkipsTheTitleAndTheQuestion) {
  ScratchDir dir;
  ScratchDir::write("t.cfg", crlf(entries(91)));
  Outcome o = run("", {"t.cfg"});
  EXPECT_EQ(o.status, 1);
  for (int r = 1; r <= 14; ++r)
    EXPECT_EQ(o.row(r), "") << r;
  EXPECT_TRUE(o.row(15).starts_with("              Reading file : t.cfgTo many"));
}

TEST(StartUp, TheQuestion) {
  ScratchDir dir;
  ScratchDir::write("Brannox.Cfg", crlf(entries(91)));
  ScratchDir::write("My.Cfg", crlf(entries(91)));
  Outcome o = run("\r", {});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.row(1), kTitle);
  EXPECT_EQ(o.row(5), "         What is the name of the CFG file ?");
  EXPECT_TRUE(o.row(15).starts_with("              Reading file : Brannox.Cfg")) << o.row(15);
  EXPECT_EQ(o.screen.at(1, 1).attr, 0x07);  // the start-up colours

  o = run("My.Cfg\r", {});
  EXPECT_EQ(o.row(5), "         What is the name of the CFG file ? My.Cfg");
  EXPECT_TRUE(o.row(15).starts_with("              Reading file : My.Cfg")) << o.row(15);
}

TEST(StartUp, AfterTheQuestionTheTableComes) {
  ScratchDir dir;
  ScratchDir::write("Brannox.Cfg", crlf(entries(2)));
  // The answer's line end is taken by the first command prompt, which asks again.
  Outcome o = run("\rd\r1\rs\rq\r", {});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(ScratchDir::read("Brannox.Cfg"), saved_file({entry(2) + "*"}));

  ScratchDir::write("Brannox.Cfg", crlf(entries(2)));
  o = run("\r", {});
  EXPECT_EQ(o.status, 255);
  EXPECT_EQ(o.text_at(3, 6, 4), " 1=C");
  EXPECT_EQ(o.text_at(3, 23, 55), "Enter (E=Edit), (S=Save), (D=Del), (A=Add), (Q=Quit) ^C");
}

TEST(StartUp, NoFileToLoad) {
  ScratchDir dir;
  Outcome o = run("\r", {});
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(o.out.starts_with("Runtime error 002 at ")) << o.out;
}

}  // namespace
}  // namespace kolvert
