/*
 * Pins the model to a table of texts with the value and error position expected for each, so that
 * it can serve as a reference.
 */
#include "convert_model.hpp"

#include <gtest/gtest.h>

#include <string>

namespace fuzz {
namespace {

// A failing text expects value 0 as well as its position. Positions count skipped characters:
// three spaces give 4, one past the end, and -2147483648 gives 11 because the sign takes the first
// place.
TEST(ConvertModel, AgreesWithTheDocumentedCases) {
  struct Case {
    std::string text;
    int32_t value;
    long position;
  } cases[] = {
      {"", 0, 1},
      {"   ", 0, 4},
      {"  12", 12, 0},
      {"12 ", 0, 3},
      {"-7", -7, 0},
      {"+", 0, 2},
      {"1a", 0, 2},
      {"$1F", 31, 0},
      {"2147483648", 0, 10},
      {"2147483647", 2147483647, 0},
      {"-2147483648", 0, 11},
      {"$FFFFFFFF", -1, 0},
      {"$100000000", 0, 10},
      {"0000000000002147483647", 2147483647, 0},
      {"99999999999", 0, 10},
      {"21474836470", 0, 11},
      {"$", 0, 2},
      {"-$", 0, 3},
      {"\t1", 0, 1},
      {"+x", 0, 2},
      {"$g", 0, 2},
  };
  for (const Case& c : cases) {
    ModelConversion m = model_val(c.text);
    EXPECT_EQ(m.value, c.value) << c.text;
    EXPECT_EQ(m.position, c.position) << c.text;
  }
}

}  // namespace
}  // namespace fuzz
