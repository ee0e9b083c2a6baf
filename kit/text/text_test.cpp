/*
 * Pins down the edges of the bounded text: where storing and joining cut, what positions and parts
 * outside the text give, and which bytes upper-casing changes.
 */
#include "text.hpp"

#include <gtest/gtest.h>

namespace kit {
namespace {

TEST(Text, StoreCutsToCapacityAndJoinStopsAt255) {
  BoundedText<200> a(std::string(200, 'a'));
  BoundedText<100> b(std::string(100, 'b'));
  Text joined = a + b;
  EXPECT_EQ(joined.length(), 255);
  // The 200 a's leave room for 255 - 200 = 55 of the 100 b's.
  EXPECT_EQ(joined.view(), std::string(200, 'a') + std::string(55, 'b'));
  BoundedText<28> small = joined;
  EXPECT_EQ(small.view(), std::string(28, 'a'));
  BoundedText<3> tiny = "abcdef";
  EXPECT_EQ(tiny, "abc");
}

TEST(Text, CharacterAtPosition) {
  Text t = "xyz";
  EXPECT_EQ(t[1], 'x');
  EXPECT_EQ(t[3], 'z');
  // Position 0 gives p - 1 = -1, which as unsigned is larger than any length, so one comparison
  // covers both ends.
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[4], 0);
}

TEST(Text, Part) {
  struct Case {
    const char* text;
    int start, count;
    const char* want;
  } cases[] = {
      {"abcdef", 0, 3, "abc"}, {"abcdef", 7, 1, ""},      {"abcdef", 2, -1, ""},
      {"a", 1, 2, "a"},        {"abcdefghij", 11, 2, ""}, {"abcdef", 4, 99, "def"},
      {"abcdef", -5, 2, "ab"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(COPY(Text(c.text), c.start, c.count), c.want) << c.text << " " << c.start;
}

TEST(Text, EqualityIsByteForByteAndCaseSensitive) {
  EXPECT_TRUE(Text("Abc") == Text("Abc"));
  EXPECT_FALSE(Text("Abc") == Text("abc"));
  EXPECT_FALSE(Text("Abc") == Text("Abc "));
}

TEST(Text, UppercaseMapsLatinAndNordicLettersOnly) {
  const char in[] = {'a',    'z',    '\x91', '\x9b', '\x86', '\x94',
                     '\x84', '\x81', '\x82', '1',    ' ',    'Q'};
  const char want[] = {'A',    'Z',    '\x92', '\x9d', '\x8f', '\x99',
                       '\x8e', '\x9a', '\x82', '1',    ' ',    'Q'};
  // The arrays have no closing zero, so their sizes must be passed along. Byte 0x82 is a letter
  // upcase has no capital for and stays.
  EXPECT_EQ(UPPERCASE(std::string_view(in, sizeof in)).view(), std::string_view(want, sizeof want));
  EXPECT_EQ(UPPERCASE(Text()).length(), 0);
}

}  // namespace
}  // namespace kit
