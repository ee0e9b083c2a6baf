// The table screen: frame, entry rows, paging and the command prompt.
#include <gtest/gtest.h>

#include "kolvert_testing.hpp"

namespace kolvert {
namespace {

using namespace kolvert::testing;

const std::string kTitle = "Update of CFG file v. 1.4   26. August 1996  Teodric  Hadrel/Vostik";
const std::string kPrompt = "Enter (E=Edit), (S=Save), (D=Del), (A=Add), (Q=Quit) ";
const std::string kHint = ", (N=Next Page)";

// Shows the table of n entries, types the keys, and ends (break) on the screen reached.
Outcome table_after(int n, const std::string& keys) {
  ScratchDir::write(kFile, crlf(entries(n)));
  return run(keys);
}

TEST(TableScreen, Frame) {
  ScratchDir dir;
  Outcome o = table_after(0, "");
  EXPECT_EQ(o.status, 255);
  EXPECT_EQ(o.row(1), kTitle);
  for (int col = 1; col <= 80; ++col)
    EXPECT_EQ(o.screen.at(col, 1).attr, 0x4F) << col;
  EXPECT_EQ(o.row(3), " " + std::string("     To Field      BBS Field") + std::string(9, ' ') +
                          "     To Field      BBS Field");
  EXPECT_EQ(o.row(4),
            " No.  From   To     From   To" + std::string(9, ' ') + "No.  From   To     From   To");
  EXPECT_EQ(o.row(5), std::string(77, '-'));
  EXPECT_EQ(o.screen.at(2, 3).attr, 0x1E);  // yellow on blue
  EXPECT_EQ(o.screen.at(77, 5).attr, 0x1E);
  EXPECT_EQ(o.screen.at(40, 12).attr >> 4, kit::BLUE);
  // The break key at the end of the script answers "^C" at the cursor, after the prompt.
  EXPECT_EQ(o.row(23), "  " + kPrompt + "^C");
  EXPECT_EQ(o.screen.at(3, 23).attr, 0x1E);
  for (int r = 6; r <= 20; ++r)
    EXPECT_EQ(o.row(r), "") << r;
}

TEST(TableScreen, EntryRows) {
  ScratchDir dir;
  Lines lines = entries(12);
  lines[1] = "";                              // an empty entry
  lines[2] = "AB";                            // a short one
  lines[3] = "a1b2c3 d4e5f6 g7h8i9 j0k1l2*";  // as the edit command leaves one
  ScratchDir::write(kFile, crlf(lines));
  Outcome o = run("");
  EXPECT_EQ(o.row(6), "   1=C001  @A001    D001  @B001");
  EXPECT_EQ(o.row(7), "   2=@  @");
  EXPECT_EQ(o.row(8), "   3=@AB  @");
  EXPECT_EQ(o.row(9), "   4=g7h8i9@a1b2c3  j0k1l2@d4e5f6");
  EXPECT_EQ(o.text_at(1, 17, 5), "  12=");
  EXPECT_EQ(o.screen.at(3, 6).attr, 0x1E);
}

TEST(TableScreen, Paging) {
  struct Case {
    int entries;
    std::string keys;
    int first;  // the number at (3, 6), 0 for none
    int last;   // the last number shown
    bool hint;
  } cases[] = {
      {0, "", 0, 0, false},         {15, "", 1, 15, false},         {30, "", 1, 30, false},
      {30, "n\r", 1, 30, false},    {31, "", 1, 30, true},          {31, "n\r", 31, 31, true},
      {31, "n\rn\r", 1, 30, true},  {60, "N\r", 31, 60, true},      {60, "n\rn\r", 1, 30, true},
      {61, "n\rn\r", 61, 61, true}, {61, "n\rn\rn\r", 1, 30, true}, {90, "n\rn\r", 61, 90, true},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    Outcome o = table_after(c.entries, c.keys);
    std::string what = std::to_string(c.entries) + " entries, keys " + c.keys;
    EXPECT_EQ(o.status, 255) << what;
    // Positions on the page: 15 rows in column 3, then 15 in column 40.
    int shown = c.first ? c.last - c.first + 1 : 0;
    for (int i = 1; i <= 30; ++i) {
      int col = i <= 15 ? 3 : 40, row = i <= 15 ? i + 5 : i - 10;
      std::string want = i <= shown ? kit::NUM(c.first + i - 1, 2).str() + "=" : "   ";
      EXPECT_EQ(o.text_at(col, row, 3), want) << what << ", place " << i;
    }
    std::string prompt = kPrompt + (c.hint ? kHint : "");
    EXPECT_EQ(o.text_at(3, 23, prompt.size() + 2), prompt + "^C") << what;
  }
}

TEST(TableScreen, OnlyTheSixCommandLettersAreAccepted) {
  struct Case {
    std::string answer;
    bool quits;
  } cases[] = {
      {"q", true},   {"Q", true},   {"", false},  {"quit", false},
      {" q", false}, {"q ", false}, {"x", false}, {"qq", false},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    Outcome o = table_after(1, c.answer + "\r");
    EXPECT_EQ(o.status, c.quits ? 0 : 255) << "'" << c.answer << "'";
    if (c.quits) continue;
    // The prompt is written again over the old one; the entries stay.
    // The prompt is read again right after itself (where the break key's "^C" lands).
    EXPECT_EQ(o.text_at(3, 23, kPrompt.size() + 2), kPrompt + "^C");
    EXPECT_EQ(o.text_at(3, 6, 4), " 1=C");
  }
}

TEST(TableScreen, QuitClearsTheScreenWhiteOnBlackAndSavesNothing) {
  ScratchDir dir;
  const std::string before = crlf(entries(3));
  ScratchDir::write(kFile, before);
  Outcome o = run("d\r1\ra\rx\r\r\r\rq\r");
  EXPECT_EQ(o.status, 0);
  for (int r = 1; r <= 25; ++r) {
    EXPECT_EQ(o.row(r), "");
    EXPECT_EQ(o.screen.at(1, r).attr, 0x0F);
  }
  EXPECT_EQ(o.screen.wherex(), 1);
  EXPECT_EQ(o.screen.wherey(), 1);
  EXPECT_EQ(ScratchDir::read(kFile), before);
}

}  // namespace
}  // namespace kolvert
