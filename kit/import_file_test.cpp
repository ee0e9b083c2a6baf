#include "import_file.hpp"

#include <gtest/gtest.h>

#include <string>

#include "convert.hpp"
#include "testing.hpp"

namespace kit {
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
}

// The ways of building lines give the same file: a prepared block as the lines one by one,
// a field as FIELD, a literal, a short text and a long one as their views.
TEST(ImportFile, BlocksFieldsAndTextsGiveTheLinesAsTheyAre) {
  testing::ScratchDir dir;
  const std::string a90(90, 'a');
  const std::string lines[] = {
      "",  "Download of files", a90, a90 + "/EX" + a90, std::string(78, 'b') + "//EX",
      std::string(255, 'c'), std::string(300, '/'),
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
  EXPECT_EQ(testing::ScratchDir::read("one.imp"), testing::ScratchDir::read("other.imp"));
}

}  // namespace
}  // namespace kit
