#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.hpp"

namespace marune::test {
namespace {

using kit::testing::ScratchDir;

TEST(MaruneNotice, Layout) {
  ScratchDir dir;
  station({"0212093015 3CA LA2XYZ-1 via LA1BBS-2", "0212093520 3FYGET FILENAME.ZIP"});
  ASSERT_EQ(run_marune().status, 0);
  EXPECT_EQ(read("notices.txt"),
            "SP LA2XYZ\r\n"
            "Download of files\r\n"
            "MARUNE for FBB v. 1.0 \xE1"
            "eta   22. September 1996  Teodric  Hadrel/Vostik\r\n"
            "\r\n"
            "Hello LA2XYZ\r\n"
            "\r\n"
            "You have download a file from LA1BBS\r\n"
            "The name of the file(s) is FILENAME.ZIP and you \r\n"
            "downloaded the file on the 12-02  at 09:35 on port VHF\r\n"
            "\r\n"
            "If there is something else you want to download\r\n"
            "Please let me know, and I will se if i can\r\n"
            "Get it on Internet or another place.\r\n"
            "\r\n"
            "Greetings from LA9OP @ LA1BBS\r\n"
            "/EX\r\n");
}

TEST(MaruneNotice, EmptyCallSignAndFileText) {
  ScratchDir dir;
  station({"0212093520 3FZGET"});
  ASSERT_EQ(run_marune().status, 0);
  std::string n = read("notices.txt");
  EXPECT_EQ(n, notice("", "", "12-02", "09:35", ""));
  Lines l = split_crlf(n);
  EXPECT_EQ(l[0], "SP ");
  EXPECT_EQ(l[4], "Hello ");
  EXPECT_EQ(l[7], "The name of the file(s) is  and you ");
  EXPECT_EQ(l[8], "downloaded the file on the 12-02  at 09:35 on port ");
}

// The notice shows the whole rest of the line; the report only its first 12 characters.
TEST(MaruneNotice, WholeFileText) {
  ScratchDir dir;
  const std::string long_names(240, 'N');
  station({"0212093015 3CB LA2XYZ-1", "0212093520 3FBGET A.ZIP B.ZIP C.ZIP (3 files)",
           "0212093521 3FYD ONE.ZIP TWO.ZIP", "0212093522 3FXGET " + long_names});
  ASSERT_EQ(run_marune().status, 0);
  std::string cut(255 - 27, 'N');  // the line is one text of at most 255 characters
  EXPECT_EQ(
      read("notices.txt"),
      notice("LA2XYZ", "A.ZIP B.ZIP C.ZIP (3 files)", "12-02", "09:35", "UHF") +
          notice("LA2XYZ", "ONE.ZIP TWO.ZIP", "12-02", "09:35", "UHF") +
          import_text({"SP LA2XYZ", "Download of files", kHeader, "", "Hello LA2XYZ", "",
                       "You have download a file from LA1BBS", "The name of the file(s) is " + cut,
                       "downloaded the file on the 12-02  at 09:35 on port UHF", "",
                       "If there is something else you want to download",
                       "Please let me know, and I will se if i can",
                       "Get it on Internet or another place.", "", "Greetings from LA9OP @ LA1BBS",
                       "/EX"}));
  EXPECT_EQ(
      downloads_of(read("report.txt")),
      (Lines{"On       UHF  Call = LA2XYZ  File : A.ZIP B.ZIP  Date = 12-02 Tid = 09:35 BGET",
             "On       UHF  Call = LA2XYZ  File : ONE.ZIP TWO. Date = 12-02 Tid = 09:35 YD",
             "On       UHF  Call = LA2XYZ  File : NNNNNNNNNNNN Date = 12-02 Tid = 09:35 XGET"}));
}

// Long settings are cut where a notice line is composed as one text; the port name after
// the time is written whole.
TEST(MaruneNotice, LongSettings) {
  ScratchDir dir;
  Lines cfg = settings();
  cfg[0] = std::string(250, 'B');
  station({"0212093015 3CA LA2XYZ-1", "0212093520 3FYGET X.ZIP"}, "7", cfg);
  ASSERT_EQ(run_marune().status, 0);
  const std::string bbs(225, 'B');
  EXPECT_EQ(
      read("notices.txt"),
      import_text(
          {"SP LA2XYZ", "Download of files", kHeader, "", "Hello LA2XYZ", "",
           "You have download a file from " + bbs, "The name of the file(s) is X.ZIP and you ",
           "downloaded the file on the 12-02  at 09:35 on port VHF", "",
           "If there is something else you want to download",
           "Please let me know, and I will se if i can", "Get it on Internet or another place.", "",
           "Greetings from LA9OP @ " + std::string(232, 'B'), "/EX"}));
  const std::string first = import_text({"SP LA9OP @ " + std::string(250, 'B')});
  EXPECT_EQ(read("report.txt").substr(0, first.size()), first);
}

// A notice line longer than 79 is folded into lines of at most 79, and a break that
// would begin a line with "/" moves earlier: only the real "/EX" begins a line, so the
// board neither ends nor aborts the message inside a file name.
TEST(MaruneNotice, LongLinesFolded) {
  const std::string prefix = "The name of the file(s) is ";  // the name starts at column 28
  struct Case {
    int column;                  // where the marker's "/" stands in line 8, or 0 for no marker
    std::string marker;          // what stands there
    int length;                  // the name's length without a marker
    std::vector<size_t> pieces;  // the lengths of the lines line 8 becomes
  };
  const Case cases[] = {
      {79, "/EX", 0, {79, 16}},
      {80, "/EX", 0, {78, 18}},
      {81, "/EX", 0, {79, 18}},
      {79, "/AB", 0, {79, 16}},
      {80, "/AB", 0, {78, 18}},
      {80, "/", 0, {78, 16}},
      {158, "/EXTRA/", 0, {79, 79, 20}},
      {159, "/EXTRA/", 0, {79, 78, 22}},
      {160, "/AB", 0, {79, 79, 18}},
      {0, "", 43, {79}},
      {0, "", 44, {79, 1}},
  };
  for (const Case& c : cases) {
    std::string name =
        c.column ? std::string(static_cast<size_t>(c.column - 28), 'A') + c.marker + "Z.ZIP"
                 : std::string(static_cast<size_t>(c.length), 'N');
    SCOPED_TRACE(name);
    ScratchDir dir;
    station({"0212093015 3CA LA2XYZ-1", "0212093520 3FZGET " + name});
    ASSERT_EQ(run_marune().status, 0);
    Lines l = split_crlf(read("notices.txt"));
    const std::string whole = prefix + name + " and you ";
    ASSERT_EQ(l.size(), 15 + c.pieces.size());
    std::string joined;
    for (size_t p = 0; p < c.pieces.size(); ++p) {
      const std::string& piece = l[7 + p];
      EXPECT_EQ(piece.size(), c.pieces[p]) << "piece " << p;
      EXPECT_NE(piece[0], '/') << "piece " << p;
      joined += piece;
    }
    EXPECT_EQ(joined, whole);
    EXPECT_EQ(l[7 + c.pieces.size()], "downloaded the file on the 12-02  at 09:35 on port VHF");
    EXPECT_EQ(l.back(), "/EX");
  }
}

// A name of nothing but "/" leaves no break before a "/": the line that goes on begins
// with a blank, so a user's own "/EX" and text after it stay inside the notice.
TEST(MaruneNotice, SlashesCannotEndTheNotice) {
  ScratchDir dir;
  const std::string name = std::string(79, '/') + "EX SP ALL @ WW";
  station({"0212093015 3CA LA2XYZ-1", "0212093520 3FYGET " + name});
  ASSERT_EQ(run_marune().status, 0);
  Lines l = split_crlf(read("notices.txt"));
  ASSERT_EQ(l.size(), 18u);
  EXPECT_EQ(l[7], "The name of the file(s) is");
  EXPECT_EQ(l[8], std::string(" ") + std::string(78, '/'));
  EXPECT_EQ(l[9], " /EX SP ALL @ WW and you ");
  EXPECT_EQ(l.back(), "/EX");
  EXPECT_EQ(read("notices.txt"), notice("LA2XYZ", name, "12-02", "09:35", "VHF"));
}

// A control byte in a download name reaches the reader's terminal through the report and
// the notices: there it shows as "?", on either board's log and in a dry run's preview.
// The code page's letters stay.
TEST(MaruneNotice, ControlBytesShowAsQuestionMarks) {
  struct Case {
    const char* what;
    std::string name, shown;
  };
  const Case cases[] = {
      {"ESC", "A\x1b[2JB.ZIP", "A?[2JB.ZIP"},
      {"BEL and BS", "A\a\b\bB", "A???B"},
      {"NUL", std::string("A\0B", 3), "A?B"},
      {"DEL and TAB", "A\x7f\tB", "A??B"},
      {"the code page's letters", "\x80\x9b\xe1\xff.ZIP", "\x80\x9b\xe1\xff.ZIP"},
  };
  for (const Case& c : cases) {
    for (bool linux_name : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (linux_name ? " (Linux name)" : " (DOS name)"));
      ScratchDir dir;
      station({"0212093015 3CA LA2\x1bX-1", "0212093520 3FYGET " + c.name});
      if (linux_name) std::filesystem::rename("fbblog.7", "fbblog26.07");
      Outcome dry = run_marune({"-n"});
      ASSERT_EQ(dry.status, 0) << dry.err;
      EXPECT_NE(dry.out.find(notice("LA2?X", c.shown, "12-02", "09:35", "VHF")), std::string::npos);
      kept().reset();
      ASSERT_EQ(run_marune().status, 0);
      EXPECT_EQ(read("notices.txt"), notice("LA2?X", c.shown, "12-02", "09:35", "VHF"));
      std::string file = c.shown.substr(0, 12);
      Lines d = downloads_of(read("report.txt"));
      ASSERT_EQ(d.size(), 1u);
      EXPECT_NE(
          d[0].find("Call =  LA2?X  File : " + std::string(12 - file.size(), ' ') + file + " Date"),
          std::string::npos)
          << d[0];
    }
  }
}

}  // namespace
}  // namespace marune::test
