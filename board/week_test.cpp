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

// The last day the board writes each name, up to a day: the order of the names as the
// board writes them, the year-end halves and the old week-1 file of a Dec 31 among them.
TEST(BoardWeek, LastDayOfAName) {
  struct Case {
    Week log;
    int year, month, day;  // today
    int last_year, last_month, last_day;
  };
  const Case cases[] = {
      {{26, 51}, 2027, 1, 10, 2026, 12, 26}, {{26, 52}, 2027, 1, 10, 2026, 12, 31},
      {{27, 52}, 2027, 1, 10, 2027, 1, 2},   {{27, 1}, 2027, 1, 10, 2027, 1, 9},
      {{27, 1}, 2027, 1, 4, 2027, 1, 4},     {{23, 1}, 2024, 1, 5, 2023, 12, 31},
      {{23, 52}, 2024, 1, 5, 2023, 12, 30},  {{24, 1}, 2024, 1, 5, 2024, 1, 5},
      {{27, 5}, 2027, 1, 4, 1927, 2, 5},     {{99, 52}, 2000, 1, 1, 1999, 12, 31},
      {{0, 52}, 2000, 1, 1, 2000, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(name_of(c.log) + " on " + std::to_string(c.year) + "-" + std::to_string(c.month) +
                 "-" + std::to_string(c.day));
    EXPECT_EQ(last_day_of(c.log, day_number(c.year, c.month, c.day)),
              day_number(c.last_year, c.last_month, c.last_day));
  }
}

}  // namespace
}  // namespace board::test
