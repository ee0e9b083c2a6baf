#include "import_file.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert.hpp"
#include "testing.hpp"

namespace board {

using namespace kit;
namespace {

// Where a long line breaks: at 79, or earlier so that the next line does not begin with "/".
TEST(ImportPiece, Breaks) {
  const std::string a78(78, 'a'), a79(79, 'a');
  struct Case {
    std::string rest;
    size_t piece;
  };
  const Case cases[] = {
      {"", 0},
      {a79, 79},                          // fits
      {a79 + "b", 79},                    // one over
      {a79 + "/EX", 78},                  // "/" would begin the next line
      {a78 + "//EX", 77},                 // so would the second "/"
      {a78 + "/" + "b", 79},              // "/" at 79 stays on this line
      {"/" + std::string(100, '/'), 79},  // nothing but slashes: no better break
      {"a" + std::string(100, '/'), 79},  // no break keeps "/" off the next line
      {"ab" + std::string(100, '/'), 1},  // before the run of slashes
  };
  for (const Case& c : cases)
    EXPECT_EQ(import_piece(c.rest), c.piece) << c.rest;
  // A line that goes on after a blank has one character less.
  EXPECT_EQ(import_piece(std::string(100, '/'), 78), 78u);
}

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t p; (p = s.find("\r\n", start)) != std::string::npos; start = p + 2)
    lines.push_back(s.substr(start, p - start));
  return lines;
}

std::string without_blanks(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\r' && c != '\n') out += c;
  return out;
}

// Whatever a user typed into a line, the board sees no line but "/EX" begin with "/": each
// message written ends once, and its text comes back whole but for blanks and breaks.
TEST(ImportFile, TypedSlashesNeverBeginALine) {
  std::vector<std::string> typed;
  for (size_t n = 78; n <= 400; ++n)
    typed.push_back(std::string(n, '/'));
  for (size_t col = 1; col <= 160; ++col)
    for (const char* word : {"/EX", "/AB"}) {
      typed.push_back(std::string(col - 1, 'x') + word + " SP ALL @ WW");
      typed.push_back(std::string(col - 1, '/') + word + " SP ALL @ WW");
      typed.push_back(std::string(col - 1, ' ') + word);
      typed.push_back(std::string(col - 1, 'x') + "//" + word + std::string(200, '/'));
    }
  kit::testing::ScratchDir dir;
  ImportFile report, notices;
  report.open(Text("report.imp"));
  notices.open(Text("notices.imp"));
  // Each typed text right after a line's first letter, and after a notice's own words: a
  // line of ours never begins with what a user typed.
  for (const std::string& t : typed) {
    notices.line("SP LA2XYZ");
    notices.line("x" + t);
    notices.add("The name of the file(s) is ");
    notices.add(t);
    notices.add(" and you ");
    notices.end_line();
    notices.line("/EX");
  }
  ImportFile::publish(report, notices);
  const std::vector<std::string> lines = lines_of(kit::testing::ScratchDir::read("notices.imp"));
  size_t line = 0;
  for (const std::string& t : typed) {
    SCOPED_TRACE(t);
    ASSERT_LT(line, lines.size());
    ASSERT_EQ(lines[line++], "SP LA2XYZ");
    std::string text;
    while (line < lines.size() && lines[line] != "/EX") {
      const std::string& l = lines[line++];
      EXPECT_LE(l.size(), kImportWidth);
      EXPECT_NE(l.substr(0, 1), "/") << l;
      text += l;
    }
    ASSERT_LT(line, lines.size());
    ++line;  // the message's one "/EX"
    EXPECT_EQ(without_blanks(text),
              without_blanks("x" + t + "The name of the file(s) is " + t + " and you "));
  }
  EXPECT_EQ(line, lines.size());
}

// Where a run of "/" leaves no earlier break, the next line begins with a blank, and that
// blank is all that is added.
TEST(ImportFile, FoldingBlank) {
  kit::testing::ScratchDir dir;
  ImportFile report, notices;
  report.open(Text("report.imp"));
  notices.open(Text("notices.imp"));
  const std::string line = "a" + std::string(79 + 78 + 5, '/') + "EX";
  notices.line(line);
  ImportFile::publish(report, notices);
  EXPECT_EQ(kit::testing::ScratchDir::read("notices.imp"), "a" + std::string(78, '/') + "\r\n " +
                                                               std::string(78, '/') + "\r\n " +
                                                               std::string(6, '/') + "EX\r\n");
}

// The ways of building lines give the same file: a prepared block as the lines one by one,
// a field as FIELD, a literal, a short text and a long one as their views.
TEST(ImportFile, BlocksFieldsAndTextsGiveTheLinesAsTheyAre) {
  kit::testing::ScratchDir dir;
  const std::string a90(90, 'a');
  const std::string lines[] = {
      "",
      "Download of files",
      a90,
      a90 + "/EX" + a90,
      std::string(78, 'b') + "//EX",
      std::string(255, 'c'),
      std::string(300, '/'),
  };
  ImportFile one, other;
  one.open(Text("one.imp"));
  other.open(Text("other.imp"));
  ImportFile::Block block;
  for (const std::string& l : lines) {
    one.line(l);
    block.line(l);
  }
  one.add("x");
  one.end_line();
  other.add_block(block);
  other.add("x");
  other.add_block(block);  // ends the open line first
  one.add_block(block);

  const BoundedText<9> port("VHF");
  const BoundedText<9> wide("123456789");
  const Text name(std::string(40, 'n'));
  one.add(FIELD(port, 9));
  one.add(FIELD(wide, 6));
  one.add(FIELD(name, 12));
  one.add(Text("On "));
  one.end_line();
  other.add_field(port, 9);
  other.add_field(wide, 6);
  other.add_field(name, 12);
  other.add("On ");
  other.end_line();
  ImportFile::publish(one, other);
  EXPECT_EQ(kit::testing::ScratchDir::read("one.imp"), kit::testing::ScratchDir::read("other.imp"));
}

}  // namespace
}  // namespace board
