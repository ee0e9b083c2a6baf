// The add, edit and delete commands, seen through their screens and the file saved after.
#include <gtest/gtest.h>

#include "kolvert_testing.hpp"

namespace kolvert {
namespace {

using namespace kolvert::testing;

const std::string kBlank6(6, ' ');

// Loads the entry lines, types the keys, saves and quits; returns the saved entry lines.
std::string after(const Lines& loaded, const std::string& keys) {
  ScratchDir::write(kFile, crlf(loaded));
  Outcome o = run(keys + "s\rq\r");
  EXPECT_EQ(o.status, 0) << keys;
  return ScratchDir::read(kFile);
}

std::string answers(const std::vector<std::string>& a) {
  std::string keys;
  for (const std::string& s : a)
    keys += s + "\r";
  return keys;
}

TEST(AddCommand, Screen) {
  ScratchDir dir;
  ScratchDir::write(kFile, crlf(entries(3)));
  Outcome o = run("a\rx\ry\rz\r");  // the break key comes at the fourth answer
  EXPECT_EQ(o.status, 255);
  EXPECT_EQ(o.row(1), "Update of CFG file v. 1.4   26. August 1996  Teodric  Hadrel/Vostik");
  EXPECT_EQ(o.screen.at(80, 1).attr, 0x4F);
  EXPECT_EQ(o.row(5), "    Add as CFG number : 4");
  EXPECT_EQ(o.row(7), "    To Field   Swap from x      Swap to y");
  EXPECT_EQ(o.row(9), "    BBS Field  Swap from z      Swap to ^C");
  EXPECT_EQ(o.screen.at(5, 5).attr, 0x24);  // red on green
  EXPECT_EQ(o.screen.at(26, 7).attr, 0x24);
  EXPECT_EQ(o.screen.at(60, 15).attr >> 4, kit::GREEN);
}

TEST(AddCommand, Fields) {
  struct Case {
    const char* what;
    std::vector<std::string>
        typed;         // swapped-from To, swapped-to To, swapped-from BBS, swapped-to BBS
    std::string line;  // the entry line saved, "" for none
  } cases[] = {
      {"four fields", {"sysop", "oz1bbs", "la1abc", "la9xyz"}, "OZ1BBS LA9XYZ SYSOP  LA1ABC*"},
      {"only the swapped-to To field",
       {"", "oz1bbs", "", ""},
       "OZ1BBS" + std::string(21, ' ') + "*"},
      {"cut after six, filled to six",
       {"abcdefgh", "x", "123456789", "ab"},
       "X      AB     ABCDEF 123456*"},
      {"Nordic letters upper-cased, others kept",
       {"\xC3\xA6\xC3\xB8\xC3\xA5\xC3\xB6\xC3\xA4\xC3\xBC",
        "\xC3\xA9"
        "a",
        "", ""},
       "\x82"
       "A     " +
           kBlank6 + " \x92\x9d\x8f\x99\x8e\x9a " + kBlank6 + "*"},
      {"a blank before one answer only",
       {" x", "y", "", ""},
       "Y     "
       " " +
           kBlank6 +
           " "
           " X    "
           " " +
           kBlank6 + "*"},
      {"four empty answers", {"", "", "", ""}, ""},
      {"four answers beginning with a blank", {" a", " b", " c", " d"}, ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    Lines want = saved_entries(2);
    if (!c.line.empty()) want.push_back(c.line);
    EXPECT_EQ(after(entries(2), "a\r" + answers(c.typed)), saved_file(want)) << c.what;
  }
}

TEST(AddCommand, TheNinetiethEntryIsTheLast) {
  ScratchDir dir;
  ScratchDir::write(kFile, crlf(entries(89)));
  Outcome o = run("a\rq\r");
  EXPECT_EQ(o.row(5), "    Add as CFG number : 90");

  Lines want = saved_entries(89);
  want.push_back("B      D      A      C     *");
  EXPECT_EQ(after(entries(89), "a\ra\rb\rc\rd\r"), saved_file(want));

  // With 90 entries: the message, a wait for Enter, and nothing added.
  ScratchDir::write(kFile, crlf(entries(90)));
  o = run("a\r");
  EXPECT_EQ(o.status, 255);
  EXPECT_EQ(o.row(5), "");
  EXPECT_EQ(o.row(9), "    No more room for new CFG Entryes,");
  EXPECT_EQ(o.row(10), "    please delete some to get room again");
  EXPECT_EQ(o.row(12), "    please press ENTER to continue.");
  EXPECT_EQ(o.row(13), "^C");
  EXPECT_EQ(o.screen.at(5, 9).attr, 0x24);
  EXPECT_EQ(after(entries(90), "a\rtyped text\r"), saved_file(saved_entries(90)));
}

TEST(EditCommand, Screen) {
  ScratchDir dir;
  ScratchDir::write(kFile, crlf(entries(3)));
  Outcome o = run("e\r2\r\r\r\r");  // the break key comes at the fourth answer
  EXPECT_EQ(o.status, 255);
  EXPECT_EQ(o.row(1), "Update of CFG file v. 1.4   26. August 1996  Teodric  Hadrel/Vostik");
  EXPECT_EQ(o.screen.at(1, 1).attr, 0x4F);
  EXPECT_EQ(o.row(7), "    To Field   Swap from C002   Swap to A002");
  EXPECT_EQ(o.row(9), "    BBS Field  Swap from D002   Swap to ^C02");
  EXPECT_EQ(o.screen.at(5, 7).attr, 0x7E);  // yellow on light gray
  EXPECT_EQ(o.screen.at(60, 15).attr >> 4, kit::LIGHTGRAY);
}

TEST(EditCommand, Answers) {
  const std::string lower = "a1b2c3 d4e5f6 g7h8i9 j0k1l2";
  struct Case {
    const char* what;
    std::string loaded;
    std::vector<std::string> typed;
    std::string line;  // the entry line saved
  } cases[] = {
      {"empty answers keep the fields, upper-cased",
       lower,
       {"", "", "", ""},
       "A1B2C3 D4E5F6 G7H8I9 J0K1L2**"},
      {"a single blank empties a field",
       entry(1),
       {" ", "", "", ""},
       "A001   B001   " + kBlank6 + " D001  **"},
      {"new values", entry(1), {"x", "y", "z", "w"}, "Y      W      X      Z     **"},
      {"cut after six", entry(1), {"", "", "", "oz1bbs.no"}, "A001   OZ1BBS C001   D001  **"},
      {"a short entry is filled with blanks",
       "AB",
       {"", "", "", ""},
       "AB" + std::string(25, ' ') + "**"},
      {"an edited entry stays 28 characters", entry(1) + "*", {"", "", "", ""}, entry(1) + "**"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    Lines loaded = entries(3), want = saved_entries(3);
    loaded[1] = c.loaded;
    want[1] = c.line;
    EXPECT_EQ(after(loaded, "e\r2\r" + answers(c.typed)), saved_file(want)) << c.what;
  }
}

TEST(EditCommand, ShortEntryShowsOnlyWhatItHolds) {
  ScratchDir dir;
  ScratchDir::write(kFile, crlf({"AB"}));
  Outcome o = run("e\r1\r");
  EXPECT_EQ(o.row(7), "    To Field   Swap from ^Cwap to AB");
  EXPECT_EQ(o.row(9), "    BBS Field  Swap from  Swap to");
}

// The field saved in columns 1 to 6 may not begin like a comment line or the end marker,
// which the next load would pass over: it is asked for again until it does not, by the add
// and by the edit command alike, and the entry survives a save and a reload.
TEST(FirstField, ACommentOrMarkerStartIsAskedForAgain) {
  const std::string kWhy = "Begins with # or ***: the entry would be lost";
  // What a reload and a save make of the saved entry lines: each its first 28 and a "*".
  auto resaved = [](Lines lines) {
    for (std::string& l : lines)
      l = l.substr(0, 28) + "*";
    return saved_file(lines);
  };
  for (std::string refused : {"***", "#ALL", "# X", "#", "***more"}) {
    SCOPED_TRACE(refused);
    ScratchDir dir;
    // Add: refused, then refused again, then a field that is fine.
    Lines want = saved_entries(3);
    want.push_back("Y      W      X      Z     *");
    EXPECT_EQ(after(entries(3), "a\rx\r" + refused + "\r" + refused + "\ry\rz\rw\r"),
              saved_file(want));
    // A reload and a save keep every entry.
    EXPECT_EQ(run("s\rq\r").status, 0);
    EXPECT_EQ(ScratchDir::read(kFile), resaved(want));
    // Edit: refused, then an empty answer keeps the field's value.
    want = saved_entries(3);
    want[1] = entry(2) + "**";
    EXPECT_EQ(after(entries(3), "e\r2\r\r" + refused + "\r\r\r\r"), saved_file(want));
    EXPECT_EQ(run("s\rq\r").status, 0);
    EXPECT_EQ(ScratchDir::read(kFile), resaved(want));
  }
  // What a load keeps as an entry is taken at once.
  ScratchDir dir;
  Lines want = saved_entries(1);
  want.push_back("**     " + kBlank6 + " " + kBlank6 + " " + kBlank6 + "*");
  want.push_back(" #     " + kBlank6 + " V      " + kBlank6 + "*");
  EXPECT_EQ(after(entries(1), "a\r\r**\r\r\ra\rv\r #\r\r\r"), saved_file(want));

  // The reason stands on row 24 while the field is asked again, over its value as it was.
  ScratchDir::write(kFile, crlf(entries(3)));
  Outcome o = run("a\rx\r#all\r");
  EXPECT_EQ(o.row(24), std::string(80 - 1 - kWhy.size(), ' ') + kWhy);
  EXPECT_EQ(o.text_at(41, 7, 3), "^C ");
  EXPECT_EQ(o.screen.at(79, 24).attr, 0x24);  // red on green, as the add screen
  o = run("e\r2\r\r***\r");
  EXPECT_EQ(o.row(24), std::string(80 - 1 - kWhy.size(), ' ') + kWhy);
  EXPECT_EQ(o.row(7), "    To Field   Swap from C002   Swap to ^C02");
  EXPECT_EQ(o.screen.at(79, 24).attr, 0x7E);  // yellow on light gray, as the edit screen
  // Once the field is taken the reason goes.
  o = run("a\rx\r***\ry\r");
  EXPECT_EQ(o.row(24), "");
}

TEST(NumberPrompts, OnRow23OfTheTableScreen) {
  struct Case {
    std::string command, row;
    kit::Byte attr;
  } cases[] = {
      {"e", "  Witch Number will you like to Edit ? ^C", 0x14},    // red on the table's blue
      {"d", "  Witch Number will you like to delete ? ^C", 0x1F},  // white on the table's blue
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    ScratchDir::write(kFile, crlf(entries(3)));
    Outcome o = run(c.command + "\r");
    EXPECT_EQ(o.row(23), c.row);  // the rest of the row is cleared
    EXPECT_EQ(o.screen.at(3, 23).attr, c.attr);
    EXPECT_EQ(o.text_at(3, 6, 4), " 1=C");
  }
}

// The same number answers for both commands: those that name no entry change nothing.
TEST(NumberPrompts, AnswersThatNameNoEntry) {
  for (std::string number : {"0", "-1", "4", "x", "2x", "65537", "99999999999", ""}) {
    for (std::string command : {"e", "d"}) {
      ScratchDir dir;
      std::string keys = command + "\r" + number + (number.empty() ? "" : "\r");
      if (number.empty()) keys += "\r\r\rz\r";  // empty lines, then no number
      EXPECT_EQ(after(entries(3), keys), saved_file(saved_entries(3)))
          << command << " '" << number << "'";
    }
  }
}

TEST(NumberPrompts, EmptyLinesAndTextAfterTheNumber) {
  ScratchDir dir;
  ScratchDir::write(kFile, crlf(entries(3)));
  Outcome o = run("e\r\r");
  EXPECT_EQ(o.row(23), "  Witch Number will you like to Edit ?");
  EXPECT_EQ(o.row(24), "^C");  // still waiting for the number on the next row

  Lines want = saved_entries(3);
  want[1] = "Q      B002   C002   D002  **";
  EXPECT_EQ(after(entries(3), "e\r\r\r 2 more words\r\rq\r\r\r"), saved_file(want));
  EXPECT_EQ(after(entries(3), "d\r\r3 and more\r"), saved_file(saved_entries(2)));
}

TEST(DeleteCommand, LaterEntriesMoveDown) {
  struct Case {
    int entries;
    std::string number;
    std::vector<int> left;
  } cases[] = {
      {3, "1", {2, 3}}, {3, "2", {1, 3}}, {3, "3", {1, 2}}, {1, "1", {}}, {4, "4", {1, 2, 3}},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    Lines want;
    for (int i : c.left)
      want.push_back(entry(i) + "*");
    EXPECT_EQ(after(entries(c.entries), "d\r" + c.number + "\r"), saved_file(want))
        << c.entries << " " << c.number;
  }
}

TEST(DeleteCommand, AnAddAfterADeleteTakesTheFreedNumber) {
  ScratchDir dir;
  ScratchDir::write(kFile, crlf(entries(3)));
  Outcome o = run("d\r2\ra\r");
  EXPECT_EQ(o.row(5), "    Add as CFG number : 3");
  EXPECT_EQ(after(entries(3), "d\r2\ra\r\rnew\r\r\r"),
            saved_file({entry(1) + "*", entry(3) + "*", "NEW" + std::string(24, ' ') + "*"}));
}

}  // namespace
}  // namespace kolvert
