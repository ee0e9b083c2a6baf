#include "board_week.hpp"

#include <gtest/gtest.h>

#include <string>

#include "test_support.hpp"

namespace marune::test {
namespace {

std::string name_of(BoardWeek w) {
  char s[16];
  std::snprintf(s, sizeof s, "fbblog%02d.%02d", w.yy, w.ww);
  return s;
}

// The names the board (7.0.11) was seen to write on these dates.
TEST(BoardWeek, TheBoardsOwnNames) {
  struct Case {
    int year, month, first_day, last_day;
    const char* name;
  };
  const Case cases[] = {
      {2026, 12, 20, 26, "fbblog26.51"}, {2026, 12, 27, 31, "fbblog26.52"},
      {2027, 1, 1, 2, "fbblog27.52"},    {2027, 1, 3, 9, "fbblog27.01"},
      {2023, 12, 24, 30, "fbblog23.52"}, {2023, 12, 31, 31, "fbblog23.01"},
      {2024, 1, 1, 13, "fbblog24.01"},   {2024, 1, 14, 14, "fbblog24.02"},
      {2028, 12, 31, 31, "fbblog28.01"}, {2029, 1, 1, 13, "fbblog29.01"},
      {2029, 1, 14, 14, "fbblog29.02"},  {2023, 1, 1, 7, "fbblog23.01"},
  };
  for (const Case& c : cases)
    for (int d = c.first_day; d <= c.last_day; ++d)
      EXPECT_EQ(name_of(BOARD_WEEK(c.year, c.month, d)), c.name)
          << c.year << "-" << c.month << "-" << d;
}

// Over a century: the name changes only on a Sunday or a Jan 1, never to .00 or .53, and
// the week number goes up by one, or from 52 or 1 to 1 or 52 at a year end.
TEST(BoardWeek, ACenturyOfNames) {
  BoardWeek last = BOARD_WEEK(1999, 12, 31);
  for (std::time_t t = local_time(2000, 1, 1); t < local_time(2100, 1, 1); t += 86400) {
    const std::tm d = *std::localtime(&t);
    BoardWeek w = BOARD_WEEK(d.tm_year + 1900, d.tm_mon + 1, d.tm_mday);
    SCOPED_TRACE(name_of(w) + " on " + std::to_string(d.tm_year + 1900) + "-" +
                 std::to_string(d.tm_mon + 1) + "-" + std::to_string(d.tm_mday));
    ASSERT_GE(w.ww, 1);
    ASSERT_LE(w.ww, 52);
    ASSERT_EQ(w.yy, (d.tm_year + 1900) % 100);
    if (!(w == last)) {
      const bool new_year = d.tm_mon == 0 && d.tm_mday == 1;
      ASSERT_TRUE(d.tm_wday == 0 || new_year);
      if (!new_year) {
        ASSERT_TRUE(w.ww == last.ww + 1 || (w.ww == 1 && last.ww == 52));
      }
    }
    // The board's clock and the pure rule agree.
    ASSERT_EQ(BOARD_WEEK_AT(t + 3600), w);
    last = w;
  }
}

}  // namespace
}  // namespace marune::test
