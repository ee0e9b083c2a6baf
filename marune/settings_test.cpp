/*
 * Runs the whole program against small settings and week files written into a scratch directory,
 * then checks what it read and what it left behind. One group compares the eighteen values held by
 * the finished run's object with an expected list. The others follow the week text through the log
 * name, the report and the rewritten week file, or check that a bad week stops the run. Expected
 * values also name the files a case must create first, so inputs and expectations have to change
 * together.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "test_support.hpp"

namespace marune::test {
namespace {

using kit::testing::ScratchDir;

// The values a settings file gives, in this order: BBS, SYSOP, MAIL, ROUTE, IDFIL, LOGFIL,
// POSTFIL, YAPPFIL, CHANA to CHANJ.
Lines values_of(const Marune& m) {
  // The tests index into this order: 4 is IDFIL, 5 is LOGFIL, 7 is YAPPFIL and 8 to 17 are the
  // ports.
  return {m.BBS.str(),    m.SYSOP.str(),   m.MAIL.str(),    m.ROUTE.str(), m.IDFIL.str(),
          m.LOGFIL.str(), m.POSTFIL.str(), m.YAPPFIL.str(), m.CHANA.str(), m.CHANB.str(),
          m.CHANC.str(),  m.CHAND.str(),   m.CHANE.str(),   m.CHANF.str(), m.CHANG.str(),
          m.CHANH.str(),  m.CHANI.str(),   m.CHANJ.str()};
}

// Entries 4 and 5 are built names, not settings lines: an empty directory plus "marune.id", and an
// empty directory plus "fbblog." plus the week text "7".
const Lines kPlainValues = {"LA1BBS",   "LA9OP",       "LA1BBS.NOR.EU", "LA1BBS", "marune.id",
                            "fbblog.7", "notices.txt", "report.txt",    "VHF",    "UHF",
                            "Telnet",   "HF",          "PortE",         "PortF",  "PortG",
                            "PortH",    "PortI",       "PortJ"};

Lines with_comments(const Lines& values) {
  Lines l;
  for (size_t i = 0; i < values.size(); ++i) {
    l.push_back("# value " + std::to_string(i + 1));
    // Every second value gets two comment lines in a row, which a reader that skipped just one
    // would fail. A value still comes last, so the end-of-file case stays out of this list.
    if (i % 2) l.push_back("#");
    l.push_back(values[i]);
  }
  return l;
}

Lines first(size_t n, Lines l) {
  l.resize(n);
  return l;
}

Lines empty_ports(Lines l, const std::string& chana = "") {
  // Places 8 to 17 are the ports, which read as empty once the file has ended.
  for (size_t i = 8; i < 18; ++i)
    l[i] = "";
  l[8] = chana;
  return l;
}

struct SettingsCase {
  const char* name;
  Lines cfg;
  Lines values;
};

TEST(MaruneSettings, ValuesByPlace) {
  Lines trailing = settings();
  trailing[0] = "LA1BBS ";
  // The join adds no separator, so "w " gives the single file name "w marune.id".
  trailing[4] = "w ";
  Lines trailing_values = kPlainValues;
  trailing_values[0] = "LA1BBS ";
  trailing_values[4] = "w marune.id";
  Lines blank_hash = settings();
  blank_hash[0] = " # not a comment";
  Lines blank_hash_values = kPlainValues;
  blank_hash_values[0] = " # not a comment";
  Lines empty_mail = settings();
  // The empty line still uses up its place; were it skipped, ROUTE and all later values would move
  // up by one.
  empty_mail[2] = "";
  Lines empty_mail_values = kPlainValues;
  empty_mail_values[2] = "";
  Lines dirs = settings();
  dirs[4] = "wk/";
  dirs[5] = "logs/";
  Lines dirs_values = kPlainValues;
  dirs_values[4] = "wk/marune.id";
  dirs_values[5] = "logs/fbblog.7";
  Lines ends_on_comment = first(8, settings());
  // This line is read for CHANA and reaches the end of the file at once, so the skipping loop
  // doesn't run and the text is kept.
  ends_on_comment.push_back("# the ports follow");

  const SettingsCase cases[] = {
      {"no comments", settings(), kPlainValues},
      {"a comment before every value", with_comments(settings()), kPlainValues},
      {"file ends after value 8", first(8, settings()), empty_ports(kPlainValues)},
      {"a comment on the last line is a value", ends_on_comment,
       empty_ports(kPlainValues, "# the ports follow")},
      {"an empty line is a value", empty_mail, empty_mail_values},
      {"blanks at the end belong to the value", trailing, trailing_values},
      {"a line beginning with a blank is a value", blank_hash, blank_hash_values},
      {"directories are joined as they stand", dirs, dirs_values},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ScratchDir::write("marune.cfg", crlf(c.cfg));
    // The run opens both files by these names, so their directories must exist before the files
    // are written.
    for (const std::string& name : {c.values[4], c.values[5]}) {
      std::filesystem::path parent = std::filesystem::path(name).parent_path();
      if (!parent.empty()) std::filesystem::create_directories(parent);
    }
    ScratchDir::write(c.values[4], "7\r\n");
    ScratchDir::write(c.values[5], "");
    Outcome o = run_marune();
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_EQ(values_of(*kept()), c.values);
    // The report's first line shows that SYSOP and BBS reach the output unchanged, a trailing
    // blank included.
    EXPECT_EQ(split_crlf(read(c.values[7]))[0], "SP " + c.values[1] + " @ " + c.values[0]);
  }
}

std::string week_file(const std::string& first_line) {
  return crlf({first_line, "# The number here is the next week to run",
               "# it will count up every time you run MARUNE.EXE", "# " + kHeader});
}

// The log name keeps the week's text while the report shows its number: "07" opens fbblog.07 but
// reports week 7.
struct WeekCase {
  const char* name;
  std::string id_file;
  std::string log_name;
  std::string report_week;
  std::string next;
};

TEST(MaruneWeekFile, ReadAndAdvanced) {
  // The step adds one and turns exactly 53 into 1, so 52 gives 1 but 53 gives 54. At the top,
  // 32767 + 1 is narrowed to -32768.
  const WeekCase cases[] = {
      {"plain", "7\r\n", "fbblog.7", "7", "8"},
      {"52 is followed by 1", "52\r\n", "fbblog.52", "52", "1"},
      {"53 is followed by 54", "53\r\n", "fbblog.53", "53", "54"},
      {"0 is followed by 1", "0\r\n", "fbblog.0", "0", "1"},
      {"a leading zero stays in the log name", "07\r\n", "fbblog.07", "7", "8"},
      {"a leading blank stays in the log name", " 7\r\n", "fbblog. 7", "7", "8"},
      {"no line end", "7", "fbblog.7", "7", "8"},
      {"only the first line is read", "9\r\n8\r\nrubbish\r\n", "fbblog.9", "9", "10"},
      {"hexadecimal", "$10\r\n", "fbblog.$10", "16", "17"},
      {"lowest", "-32768\r\n", "fbblog.-32768", "-32768", "-32767"},
      {"highest wraps", "32767\r\n", "fbblog.32767", "32767", "-32768"},
  };
  for (const WeekCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    ScratchDir::write("marune.cfg", crlf(settings()));
    ScratchDir::write("marune.id", c.id_file);
    ScratchDir::write(c.log_name, "");
    Outcome o = run_marune();
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    Lines report = split_crlf(read("report.txt"));
    EXPECT_EQ(report[1], "Yapp list for week " + c.report_week);
    EXPECT_EQ(report[2], "List of Yapp from your BBS LA1BBS in week " + c.report_week);
    // The whole file is compared, so old lines after the first, such as "rubbish", must be gone.
    EXPECT_EQ(read("marune.id"), week_file(c.next));
  }
}

// A week that is no number, or none that fits, stops before anything is written.
TEST(MaruneWeekFile, Refused) {
  // These sit just outside what is accepted: a blank may lead but not follow, and 32768 and -32769
  // are each one past the counter's range.
  const char* cases[] = {"7x\r\n", "",          "\r\n",       "7 \r\n",
                         "x7\r\n", "32768\r\n", "-32769\r\n", "99999999999\r\n"};
  for (const char* id : cases) {
    SCOPED_TRACE(id);
    ScratchDir dir;
    ScratchDir::write("marune.cfg", crlf(settings()));
    // No log is written here, because the week is checked before the log is looked for.
    ScratchDir::write("marune.id", id);
    ScratchDir::write("report.txt", "last week");
    Outcome o = run_marune();
    EXPECT_EQ(o.status, 1);
    // The message is 42 characters long, its final blank included, and starts at column 15 of row
    // 21.
    EXPECT_EQ(o.text_at(15, 21, 42), "Error in ID file Please check week number ");
    EXPECT_EQ(o.row(1), kHeader);
    EXPECT_EQ(read("marune.id"), id);
    EXPECT_EQ(read("report.txt"), "last week");
    EXPECT_FALSE(ScratchDir::exists("notices.txt"));
  }
}

}  // namespace
}  // namespace marune::test
