#include "week.hpp"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

namespace board::test {
namespace {

// A moment of the local clock.
std::time_t local_time(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

std::string name_of(Week w) {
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
      EXPECT_EQ(name_of(week_of_date(c.year, c.month, d)), c.name)
          << c.year << "-" << c.month << "-" << d;
}

// Over a century: the name changes only on a Sunday or a Jan 1, never to .00 or .53, and
// the week number goes up by one, or from 52 or 1 to 1 or 52 at a year end.
TEST(BoardWeek, ACenturyOfNames) {
  Week last = week_of_date(1999, 12, 31);
  for (std::time_t t = local_time(2000, 1, 1); t < local_time(2100, 1, 1); t += 86400) {
    const std::tm d = *std::localtime(&t);
    Week w = week_of_date(d.tm_year + 1900, d.tm_mon + 1, d.tm_mday);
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
    ASSERT_EQ(week_at(t + 3600), w);
    last = w;
  }
}

}  // namespace
}  // namespace board::test
