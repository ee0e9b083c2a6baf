#include "import_file.hpp"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace kit
