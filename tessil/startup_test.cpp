/*
 * Runs the program with chosen arguments and typed answers and checks what start-up makes of them:
 * the questions asked, the file picked and the number of entries kept or refused. Typed answers
 * come from a string of keys in which a CR ends an answer. A good number is judged by the
 * rewritten file, a bad one by status 1, the message on row 21 and an unchanged file.
 */
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace tessil {
namespace {

using kit::testing::ScratchDir;
using test::crlf;
using test::kHeader;
using test::Lines;
using test::numbered;
using test::run_tessil;
using test::trimmed;

const char* kFileQuestion = "         What is the name of the ID file ? ";
const char* kNumberQuestion = "         How many lines do you like the ID file to be ? (Max 600) ";
const char* kNumberError = "              Error in number expresion PLEASE Try again";

// The number of entries to keep, from the second argument and typed as the answer alike.
TEST(StartUp, NumbersOfEntriesToKeep) {
  // "$" marks hexadecimal, so "$258" is 600 and "$A" is 10. 32768 and 70000 become 600 before the
  // cast to Integer, so they cannot wrap. "-0" counts as 0 and keeps 600. Blanks are accepted
  // before a number but not after it.
  struct Case {
    std::string text;
    int kept;  // -1: refused
  } cases[] = {
      {"0", 600},        {"600", 600},       {"601", 600}, {"32767", 600}, {"32768", 600},
      {"70000", 600},    {"1", 1},           {"10", 10},   {"$258", 600},  {"$A", 10},
      {"+7", 7},         {"  12", 12},       {"-0", 600},  {"", -1},       {"abc", -1},
      {"/?", -1},        {"-1", -1},         {"-600", -1}, {"-32769", -1}, {"$FFFFFFFF", -1},
      {"$80000000", -1}, {"+", -1},          {"-", -1},    {"$", -1},      {"5x", -1},
      {"12 ", -1},       {"2147483648", -1}, {"1.5", -1},
  };
  std::string file = crlf(numbered(1, 1000));
  for (const Case& c : cases) {
    for (bool typed : {false, true}) {
      // A word on the command line holds no blanks and is never empty.
      if (!typed && (c.text.empty() || c.text.find(' ') != std::string::npos)) continue;
      SCOPED_TRACE("\"" + c.text + (typed ? "\" typed" : "\" as argument"));
      ScratchDir dir;
      ScratchDir::write("SWP.ID", file);
      auto o = typed ? run_tessil({"SWP.ID"}, c.text + "\r") : run_tessil({"SWP.ID", c.text});
      if (c.kept < 0) {
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.row(21), kNumberError);
        EXPECT_EQ(o.screen.wherex(), 1);
        // The message goes to row 21 with a line end, and the program halts there.
        EXPECT_EQ(o.screen.wherey(), 22);
        EXPECT_EQ(ScratchDir::read("SWP.ID"), file);
      } else {
        EXPECT_EQ(o.status, 0);
        // Keeping 10 of 1000 leaves entries 1001 - 10 = 991 to 1000.
        EXPECT_EQ(ScratchDir::read("SWP.ID"), trimmed(numbered(1001 - c.kept, 1000)));
      }
    }
  }
}

// What the start-up screen shows for each way of starting, frozen by a malformed number.
TEST(StartUp, ArgumentsAndQuestions) {
  struct Case {
    const char* name;
    Lines args;
    std::string keys;
    Lines rows;  // rows 1 to 21
  } cases[] = {
      {"no arguments",
       {},
       "MY.ID\rx\r",
       {kHeader, "", "", "", kFileQuestion + std::string("MY.ID"), "",
        kNumberQuestion + std::string("x")}},
      {"the file name only",
       {"MY.ID"},
       "x\r",
       {"", "", "", "", "", "", kNumberQuestion + std::string("x")}},
      {"both", {"MY.ID", "x"}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    auto o = run_tessil(c.args, c.keys);
    EXPECT_EQ(o.status, 1);
    // Rows past the end of the list must be blank. With a file name given, row 1 has no title,
    // because start-up writes it there only when it asks for the name.
    for (int r = 1; r <= 20; ++r) {
      std::string want = r <= static_cast<int>(c.rows.size()) ? c.rows[r - 1] : "";
      EXPECT_EQ(o.row(r), want) << "row " << r;
    }
    EXPECT_EQ(o.row(21), kNumberError);
    // The malformed number stops the run before the rewrite, so no file is made.
    EXPECT_FALSE(ScratchDir::exists("MY.ID"));
  }
}

TEST(StartUp, TheAnsweredFileNameIsTrimmedAndAnEmptyAnswerMeansSwpId) {
  struct Case {
    std::string keys;
    const char* file;
  } cases[] = {{"\r5\r", "SWP.ID"}, {"OTHER.ID\r5\r", "OTHER.ID"}};
  for (const Case& c : cases) {
    ScratchDir dir;
    // The two files have different prefixes, so the entries tell which one was trimmed; the answer
    // 5 leaves entries 6 to 10.
    ScratchDir::write("SWP.ID", crlf(numbered(1, 10)));
    ScratchDir::write("OTHER.ID", crlf(numbered(1, 10, "o")));
    auto o = run_tessil({}, c.keys);
    EXPECT_EQ(o.status, 0);
    std::string prefix = c.file == std::string("SWP.ID") ? "e" : "o";
    EXPECT_EQ(ScratchDir::read(c.file), trimmed(numbered(6, 10, prefix)));
    EXPECT_EQ(o.row(15), std::string("              Reading file : ") + c.file);
  }
}

TEST(StartUp, BothArgumentsAskNothingAndFurtherOnesAreIgnored) {
  ScratchDir dir;
  ScratchDir::write("SWP.ID", crlf(numbered(1, 10)));
  // No keys at all: a question would meet the end of the script and stop with 255.
  auto o = run_tessil({"SWP.ID", "3", "more", "words"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(ScratchDir::read("SWP.ID"), trimmed(numbered(8, 10)));
}

TEST(StartUp, TheBreakKeyAtAQuestionLeavesTheFileAlone) {
  ScratchDir dir;
  std::string file = crlf(numbered(1, 10));
  ScratchDir::write("SWP.ID", file);
  // One answer is typed, so the second question meets the end of the keys, which acts as the break
  // key. The passes come after both questions, so the file has not been opened yet.
  auto o = run_tessil({}, "SWP.ID\r");
  EXPECT_EQ(o.status, 255);
  EXPECT_EQ(o.row(7), kNumberQuestion + std::string("^C"));
  EXPECT_EQ(ScratchDir::read("SWP.ID"), file);
}

}  // namespace
}  // namespace tessil
