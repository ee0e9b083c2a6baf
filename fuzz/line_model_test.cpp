/*
 * Checks the loose line reading against a table of byte strings, and the strict CR LF split and
 * join on small examples.
 */
#include "line_model.hpp"

#include <gtest/gtest.h>

namespace fuzz {
namespace {

using V = std::vector<std::string>;

// LF followed by CR is two line ends, so "a\n\rb" has an empty line in the middle. The last case
// passes an explicit length because a zero byte would otherwise end the string early.
TEST(LineModel, ReadsAsTheDocumentedCases) {
  struct Case {
    std::string bytes;
    size_t cap;
    V lines;
  } cases[] = {
      {"a\r\nb", 255, {"a", "b"}},
      {"a\r\nb\r\n", 255, {"a", "b"}},
      {"a\nb\nc", 3, {"a", "b", "c"}},
      {"a\n\rb\n\nc\r", 255, {"a", "", "b", "", "c"}},
      {"abcd\nefgh", 2, {"ab", "ef"}},
      {"a\r\nb\x1a"
       "c\r\n",
       255,
       {"a", "b"}},
      {"\x1a"
       "abc",
       255,
       {}},
      {"", 255, {}},
      {"a\r\r\nb", 255, {"a", "", "b"}},
      {"abcdef\r\ng", 2, {"ab", "g"}},
      {"a\r\x1a\n", 255, {"a"}},
      {std::string("x\0y\r\n", 5), 255, {std::string("x\0y", 3)}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(model_lines(c.bytes, c.cap), c.lines) << c.bytes;
}

TEST(LineModel, SplitsWrittenFilesAtCrLf) {
  // Starts false and is expected true first, then false, so both calls must really set it.
  bool whole = false;
  EXPECT_EQ(split_crlf("a\r\n\r\nb\r\n", &whole), (V{"a", "", "b"}));
  EXPECT_TRUE(whole);
  EXPECT_EQ(split_crlf("a\r\nb", &whole), (V{"a", "b"}));
  EXPECT_FALSE(whole);
  EXPECT_EQ(crlf_lines({"x", ""}), "x\r\n\r\n");
}

}  // namespace
}  // namespace fuzz
