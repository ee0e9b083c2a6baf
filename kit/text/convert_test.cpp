/*
 * Checks VAL against a table of texts, each with the value and code it must give, and NUM and
 * FIELD against padded strings.
 */
#include "convert.hpp"

#include <gtest/gtest.h>

namespace kit {
namespace {

// A failed conversion must give value 0 along with the position: "12 " stops at the blank, 3, and
// "$100000000" at the digit that passes 32 bits, 10.
TEST(Convert, IntegerConversion) {
  struct Case {
    const char* text;
    LongInt value;
    int code;
  } cases[] = {
      {"", 0, 1},
      {"   ", 0, 4},
      {"  12", 12, 0},
      {"12 ", 0, 3},
      {"-7", -7, 0},
      {"+", 0, 2},
      {"-", 0, 2},
      {"$", 0, 2},
      {"1a", 0, 2},
      {"$1F", 31, 0},
      {"$1f", 31, 0},
      {"$258", 600, 0},
      {"$FFFFFFFF", -1, 0},
      {"$100000000", 0, 10},
      {"2147483647", 2147483647, 0},
      {"2147483648", 0, 10},
      {"-2147483647", -2147483647, 0},
      {"-2147483648", 0, 11},
      {"\t5", 0, 1},
      {"+42", 42, 0},
      {"0", 0, 0},
      {"007", 7, 0},
      {" -", 0, 3},
      {"x", 0, 1},
      // Either side of the short path for digits alone: nine digits, ten, a stray byte.
      {"999999999", 999999999, 0},
      {"1000000000", 1000000000, 0},
      {"12345678/", 0, 9},
      {"1234:", 0, 5},
      {"00000000000000000000042", 42, 0},
  };
  for (const Case& c : cases) {
    // Texts of one to nine digits are settled in the inline VAL; the others reach VAL_GENERAL, and
    // both must agree on the rules.
    Conversion r = VAL(std::string_view(c.text));
    EXPECT_EQ(r.value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(r.code, c.code) << '"' << c.text << '"';
  }
}

TEST(Convert, NumbersInFields) {
  EXPECT_EQ(NUM(-5, 6), "    -5");
  EXPECT_EQ(NUM(123, 2), "123");
  EXPECT_EQ(NUM(0), "0");
  EXPECT_EQ(NUM(0, 5), "    0");
  // Written as a difference because 2147483648 does not fit an int, so a plain literal would have
  // a wider type.
  EXPECT_EQ(NUM(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(NUM(7, 0), "7");
  EXPECT_EQ(FIELD(std::string_view("A"), 9), "        A");
  EXPECT_EQ(FIELD(std::string_view("ABCDEFGHIJ"), 9), "ABCDEFGHIJ");
}

}  // namespace
}  // namespace kit
