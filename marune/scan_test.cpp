/*
 * Runs the whole program on small logs written by hand and compares its report, notices, screen
 * and exit status with texts spelled out here. Each test puts a log and its settings in place with
 * station(), calls run_marune() and then reads the files the run left. line() builds the records,
 * while after_connect() and at_0935() reduce a case to the one report line that matters. The log
 * is named fbblog.7 at first; a test of the Linux board's records must rename it between station()
 * and the run, because the name decides which records count.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.hpp"

namespace marune::test {
namespace {

using kit::testing::ScratchDir;

// A log line: date and time, channel field, then the record from column 13.
std::string line(const std::string& channel, const std::string& record,
                 const std::string& when = "0212093015") {
  // The channel must be given as two characters, " 3" and not "3", or the record slips out of
  // column 13. The default time stands for 12-02 at 09:30 in the report.
  return when + channel + record;
}

TEST(MaruneScan, EmptyLog) {
  ScratchDir dir;
  station({});
  Outcome o = run_marune();
  ASSERT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(read("report.txt"), report({}, {}));
  // Tested apart from its contents: the notices file is opened before the log is read, so it is
  // there even when no download fills it.
  EXPECT_TRUE(ScratchDir::exists("notices.txt"));
  EXPECT_EQ(read("notices.txt"), "");
  EXPECT_EQ(o.row(1), kHeader);
  EXPECT_EQ(o.row(15), "              Reading file : fbblog.7");
  // The count is drawn only when it differs from the one last shown, so a log without lines leaves
  // the row blank.
  EXPECT_EQ(o.row(17), "");
}

TEST(MaruneScan, ScreenCounts) {
  ScratchDir dir;
  station({line(" 1", "CA LA2XYZ-1"), line(" 1", "R  READ"), line(" 2", "CB LA3AB-2")});
  Outcome o = run_marune();
  ASSERT_EQ(o.status, 0) << o.out;
  // The figure is set right in a field of 6, starting from column 15 of the screen.
  EXPECT_EQ(o.row(17), "              Line number :      3");
  EXPECT_EQ(o.row(18), "              Connects    :      2");
}

TEST(MaruneScan, ChannelField) {
  struct Case {
    std::string line;
    int status;
  };
  // A line too short for the field is filled with zeros before the two-digit test, fails that, and
  // goes to the slower parser with what it really has: "1" is a number, an empty text is not.
  const Case cases[] = {
      {"", 1},                          // empty line
      {"0212093015", 1},                // shorter than 11
      {"02120930151", 0},               // 11 characters: the field is "1"
      {line(" 5", "R  READ 1234"), 0},  // a blank before the digit
      {line("5 ", "R  READ 1234"), 1},  // a blank after the digit
      {line("-1", "R  READ 1234"), 0},  // out of the tables, but no test uses it
      {line("ab", "R  READ 1234"), 1},
      {line(" 5", "R  READ 1234") + "\n" + line(" 6", "R  READ"), 0},  // bare LF: two lines
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ScratchDir dir;
    // The line under test comes second, after a good one, so a halt must show a line count of 2.
    station({line("01", "CA LA2XYZ-1"), c.line, line("01", "XB")});
    Outcome o = run_marune();
    EXPECT_EQ(o.status, c.status) << o.out;
    if (c.status == 1) {
      EXPECT_EQ(o.text_at(15, 21, 32), "Error in Logfile or mayby MARUNE");
      EXPECT_EQ(o.row(17), "              Line number :      2");
      // A halted run must not move on to the next week, so the same log can be read again.
      EXPECT_EQ(read("marune.id"), "7\r\n");
      std::string r = read("report.txt");
      // The heading is already written when the scan stops, but the totals and the closing line
      // come after it and must be absent.
      EXPECT_EQ(r.find("Number of"), std::string::npos);
      EXPECT_EQ(r.find("/EX"), std::string::npos);
    }
  }
}

// The report line of a download on channel 3 after the given connect record.
std::string after_connect(const std::string& connect, const Lines& cfg = settings()) {
  ScratchDir dir;
  station({line(" 3", connect), line(" 3", "FZGET A.ZIP")}, "7", cfg);
  Outcome o = run_marune();
  // EXPECT and not ASSERT, as an ASSERT can only be used in a function returning void.
  EXPECT_EQ(o.status, 0) << o.out;
  Lines d = downloads_of(read("report.txt"));
  return d.size() == 1 ? d[0] : "no single download";
}

TEST(MaruneScan, CallSign) {
  struct Case {
    std::string record;
    std::string call;  // the report's field of 6
  };
  // The call starts in column 16, so six characters put the dash in column 22, the last one
  // searched. A seventh pushes it to 23 and the call stays blank, although the connect is still
  // counted.
  const Case cases[] = {
      {"CA LA2XYZ-1 via LA1BBS-2", "LA2XYZ"},  // "-" at column 22
      {"CA LA2X-3", "  LA2X"},
      {"CA AB-1-2", "  AB-1"},     // the rightmost "-" within 16 to 22
      {"CA LA2XYZ", "      "},     // no "-"
      {"CA LA2XYZA-1", "      "},  // the "-" at column 23 is too far
      {"CA -1", "      "},         // "-" at column 16
      {"CA", "      "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    std::string r = after_connect(c.record);
    // The call field starts at 21: "On " takes 3 characters, the port 9 and "  Call = " another 9.
    EXPECT_EQ(r.substr(21, 6), c.call) << r;
  }
}

TEST(MaruneScan, PortName) {
  // Settings 8 to 17 are the port names for the letters A to J.
  Lines chained = settings();
  chained[8] = "C";   // A -> C
  chained[10] = "B";  // C -> B: B is tested before C, so it stays
  Lines to_later = settings();
  // A becomes "J", which is tested later and replaced in turn by setting 17, cut to the 9
  // characters a port name holds.
  to_later[8] = "J";
  to_later[17] = "Satellite gate";
  struct Case {
    std::string record;
    Lines cfg;
    std::string port;  // the report's field of 9
  };
  const Case cases[] = {
      {"CA LA2XYZ-1", settings(), "      VHF"}, {"CJ LA2XYZ-1", settings(), "    PortJ"},
      {"Ca LA2XYZ-1", settings(), "        a"}, {"CK LA2XYZ-1", settings(), "        K"},
      {"C", settings(), "         "},           {"CA LA2XYZ-1", chained, "        B"},
      {"CA LA2XYZ-1", to_later, "Satellite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    std::string r = after_connect(c.record, c.cfg);
    // The port field follows "On ", so it starts at 3.
    EXPECT_EQ(r.substr(3, 9), c.port) << r;
  }
}

TEST(MaruneScan, DownloadLines) {
  ScratchDir dir;
  // Channel 4 has no connect and channel 3 downloads once more after its disconnect: both give
  // blank fields. Channel -1 lies outside the tables, so its connect counts among the three but
  // its call is not kept; 99 is the last channel stored. In "FYD  SPACED.TXT" the second blank is
  // column 17 and belongs to the name.
  station({
      line(" 4", "FZGET NOCONNECT.TXT", "0105112233"),
      line(" 3", "CB LA2XYZ-1 via LA1BBS-2"),
      line(" 3", "FYGET VERYLONGFILENAME.ZIP", "1231235959"),
      line(" 3", "FBGET A.B"),
      line(" 3", "FXGET"),
      line(" 3", "FYD  SPACED.TXT"),
      line(" 3", "XB"),
      line(" 3", "FZGET GONE.ZIP"),
      line("-1", "CA LA5OUT-1"),
      line("-1", "FYD OUT.ZIP"),
      line("-1", "XB"),
      line("99", "CC LA6TOP-4"),
      line("99", "FZGET TOP.ZIP"),
  });
  Outcome o = run_marune();
  ASSERT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(
      read("report.txt"),
      report({"On            Call =         File : NOCONNECT.TX Date = 05-01 Tid = 11:22 ZGET",
              "On       UHF  Call = LA2XYZ  File : VERYLONGFILE Date = 31-12 Tid = 23:59 YGET",
              "On       UHF  Call = LA2XYZ  File :          A.B Date = 12-02 Tid = 09:30 BGET",
              "On       UHF  Call = LA2XYZ  File :              Date = 12-02 Tid = 09:30 XGET",
              "On       UHF  Call = LA2XYZ  File :   SPACED.TXT Date = 12-02 Tid = 09:30 YD",
              "On            Call =         File :     GONE.ZIP Date = 12-02 Tid = 09:30 ZGET",
              "On            Call =         File :      OUT.ZIP Date = 12-02 Tid = 09:30 YD",
              "On    Telnet  Call = LA6TOP  File :      TOP.ZIP Date = 12-02 Tid = 09:30 ZGET"},
             {3, 1, 1, 1, 2, 3}));
  EXPECT_EQ(o.row(18), "              Connects    :      3");
}

// The counts are 32-bit: a busy week passes 32767 without wrapping, and the report keeps
// its layout.
TEST(MaruneScan, CountsPast32767) {
  ScratchDir dir;
  Lines log = {line(" 3", "CA LA2XYZ-1")};
  // 40000 is well past the 16-bit limit and 32768 is the first number beyond it; both still fit
  // the report's field of 5.
  for (int i = 0; i < 40000; ++i)
    log.push_back(line(" 3", "FYGET A.ZIP"));
  for (int i = 0; i < 32768; ++i)
    log.push_back(line(" 3", "FYD  B.ZIP"));
  station(log);
  Outcome o = run_marune();
  ASSERT_EQ(o.status, 0) << o.out;
  Lines r = split_crlf(read("report.txt"));
  // Guards the iterator arithmetic below, which would step before the beginning of a shorter
  // report.
  ASSERT_GT(r.size(), 10u);
  // Of the last ten lines, the blank one and the six totals are compared; the three after them
  // close the report.
  EXPECT_EQ(Lines(r.end() - 10, r.end() - 3),
            (Lines{"", "Number of ZGET      =     0", "Number of YGET      = 40000",
                   "Number of XGET      =     0", "Number of BGET      =     0",
                   "Number of YD        = 32768", "Number of Connects  =     1"}));
  EXPECT_EQ(downloads_of(read("report.txt")).size(), 72768u);
}

// A line that ends before its file column gives an empty file text.
TEST(MaruneScan, FileTextOfShortLines) {
  ScratchDir dir;
  // The name of a YD starts in column 17: "FYDX" ends in column 16 and gives no name, while
  // "FYDXY" gives just "Y".
  station({line(" 3", "CA LA2XYZ-1"), line(" 3", "FYGET "), line(" 3", "FYD"), line(" 3", "FYDX"),
           line(" 3", "FYDXY")});
  Outcome o = run_marune();
  ASSERT_EQ(o.status, 0) << o.out;
  Lines d = downloads_of(read("report.txt"));
  EXPECT_EQ(
      d, (Lines{"On       VHF  Call = LA2XYZ  File :              Date = 12-02 Tid = 09:30 YGET",
                "On       VHF  Call = LA2XYZ  File :              Date = 12-02 Tid = 09:30 YD",
                "On       VHF  Call = LA2XYZ  File :              Date = 12-02 Tid = 09:30 YD",
                "On       VHF  Call = LA2XYZ  File :            Y Date = 12-02 Tid = 09:30 YD"}));
}

// One line may meet several tests; they are made in turn on the same line.
TEST(MaruneScan, SeveralTestsOnOneLine) {
  ScratchDir dir;
  // In "CZGET-1" the dash is in column 18, so the call is "ET" from columns 16 and 17 and the file
  // is "1" from column 19. The call of "CYD LA3AB-1" keeps the blank of column 16. In "XBGET
  // X.ZIP" the disconnect acts before the download is written.
  station({line(" 2", "CZGET-1"), line(" 2", "CYD LA3AB-1"), line(" 2", "XBGET X.ZIP")});
  Outcome o = run_marune();
  ASSERT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(
      read("report.txt"),
      report({"On         Z  Call =     ET  File :            1 Date = 12-02 Tid = 09:30 ZGET",
              "On         Y  Call =  LA3AB  File :      LA3AB-1 Date = 12-02 Tid = 09:30 YD",
              "On            Call =         File :        X.ZIP Date = 12-02 Tid = 09:30 BGET"},
             {1, 0, 0, 1, 1, 2}));
}

// A download line of the report at 09:35 on 12-02.
std::string at_0935(const std::string& port, const std::string& call, const std::string& file,
                    const std::string& cmd) {
  // A longer text is not cut here, so a caller gives the file name as the report shows it, at most
  // 12 characters.
  auto right = [](const std::string& t, size_t w) {
    return t.size() >= w ? t : std::string(w - t.size(), ' ') + t;
  };
  return "On " + right(port, 9) + "  Call = " + right(call, 6) + "  File : " + right(file, 12) +
         " Date = 12-02 Tid = 09:35 " + cmd;
}

// The Linux board's records count in a log found under its name, and only there.
TEST(MaruneScan, LinuxBoardRecords) {
  // Holds two sets of results for one log, as the file name alone changes what counts.
  struct Case {
    const char* what;
    Lines log;
    Lines linux_downloads;
    Totals linux_totals;
    Lines dos_downloads;
    Totals dos_totals;
  };
  const std::string connect = "0212093015 3CA LA2XYZ-0", other = "0212093015 4CB LA3AB-0";
  // The same transfer as its two records show it, with the name in different case. Under the Linux
  // name the first one counts, under the DOS name the second.
  const std::string yd = "0212093520 3Yd maps/qth.gif", yget = "0212093520 3DYGET MAPS/QTH.GIF";
  const std::string yd_line = at_0935("VHF", "LA2XYZ", "maps/qth.gif", "YD"),
                    yget_line = at_0935("VHF", "LA2XYZ", "MAPS/QTH.GIF", "YGET");
  // Each case after the plain pair breaks one condition of the match: the lines must be
  // neighbours, on one channel, with equal names over 12 characters, and the second must have "D"
  // in column 13. Only a difference past the twelfth character still leaves a single transfer.
  const Case cases[] = {
      {"YAPP download records",
       {connect, yd, "0212093520 3YD PACKET.ZIP", "0212093520 3YU up.zip", "0212093520 3Ydx.zip",
        "0212093520 3Yd"},
       {yd_line, at_0935("VHF", "LA2XYZ", "PACKET.ZIP", "YD")},
       {0, 0, 0, 0, 2, 1},
       {},
       {0, 0, 0, 0, 0, 1}},
      {"XMODEM-1K",
       {connect, "0212093520 3DX1GET TOOLS/EXTRA.ZIP"},
       {at_0935("VHF", "LA2XYZ", "TOOLS/EXTRA.", "XGET")},
       {0, 0, 1, 0, 0, 1},
       {},
       {0, 0, 0, 0, 0, 1}},
      {"one YGET written twice",
       {connect, yd, yget},
       {yd_line},
       {0, 0, 0, 0, 1, 1},
       {yget_line},
       {0, 1, 0, 0, 0, 1}},
      {"the same over the 12 characters shown",
       {connect, "0212093520 3Yd maps/qth.gif.1", "0212093520 3DYGET MAPS/QTH.GIF.2"},
       {yd_line},
       {0, 0, 0, 0, 1, 1},
       {at_0935("VHF", "LA2XYZ", "MAPS/QTH.GIF", "YGET")},
       {0, 1, 0, 0, 0, 1}},
      {"another channel's line between",
       {connect, other, yd, "0212093520 4R  READ", yget},
       {yd_line, yget_line},
       {0, 1, 0, 0, 1, 2},
       {yget_line},
       {0, 1, 0, 0, 0, 2}},
      {"on another channel",
       {connect, other, yd, "0212093520 4DYGET MAPS/QTH.GIF"},
       {yd_line, at_0935("UHF", "LA3AB", "MAPS/QTH.GIF", "YGET")},
       {0, 1, 0, 0, 1, 2},
       {at_0935("UHF", "LA3AB", "MAPS/QTH.GIF", "YGET")},
       {0, 1, 0, 0, 0, 2}},
      {"another name",
       {connect, yd, "0212093520 3DYGET MAPS/QTH.JPG"},
       {yd_line, at_0935("VHF", "LA2XYZ", "MAPS/QTH.JPG", "YGET")},
       {0, 1, 0, 0, 1, 1},
       {at_0935("VHF", "LA2XYZ", "MAPS/QTH.JPG", "YGET")},
       {0, 1, 0, 0, 0, 1}},
      {"a YGET that is no DYGET line",
       {connect, yd, "0212093520 3FYGET MAPS/QTH.GIF"},
       {yd_line, yget_line},
       {0, 1, 0, 0, 1, 1},
       {yget_line},
       {0, 1, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    // The Linux name comes first, but the order has no bearing: log and settings are set up again
    // for each run.
    for (bool linux_name : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (linux_name ? " (Linux name)" : " (DOS name)"));
      ScratchDir dir;
      station(c.log);
      if (linux_name) std::filesystem::rename("fbblog.7", "fbblog26.07");
      Outcome o = run_marune();
      ASSERT_EQ(o.status, 0) << o.out;
      EXPECT_EQ(read("report.txt"), linux_name ? report(c.linux_downloads, c.linux_totals)
                                               : report(c.dos_downloads, c.dos_totals));
    }
  }
}

// A YD record's notice shows the rest of its line from column 16.
TEST(MaruneScan, LinuxYdNotice) {
  ScratchDir dir;
  // The text goes on past 12 characters, to show that the notice does not use the shortened name
  // of the report.
  station({"0212093015 3CA LA2XYZ-0", "0212093520 3Yd maps/qth.gif and more"});
  std::filesystem::rename("fbblog.7", "fbblog26.07");
  ASSERT_EQ(run_marune().status, 0);
  EXPECT_EQ(read("notices.txt"),
            notice("LA2XYZ", "maps/qth.gif and more", "12-02", "09:35", "VHF"));
}

// A log with bare LF line ends reads as one long line; its LFs must not reach the
// import files as line ends.
TEST(MaruneScan, AnLfAloneEndsALogLine) {
  ScratchDir dir;
  // The first entry holds two log lines joined by the LF. The download must find the call stored
  // by the connect before it, which works only if the LF has ended that line.
  station({line(" 3", "CA LA2-1") + "\n" + line(" 3", "FZGET A /EX"), line(" 3", "XB")});
  Outcome o = run_marune();
  ASSERT_EQ(o.status, 0) << o.out;
  Lines d = downloads_of(read("report.txt"));
  EXPECT_EQ(
      d, (Lines{"On       VHF  Call =    LA2  File :        A /EX Date = 12-02 Tid = 09:30 ZGET"}));
  EXPECT_EQ(read("notices.txt"), notice("LA2", "A /EX", "12-02", "09:30", "VHF"));
  // Two entries but three lines, since the LF counts as a line end of its own.
  EXPECT_EQ(o.row(17), "              Line number :      3");
}

}  // namespace
}  // namespace marune::test
