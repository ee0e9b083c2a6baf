#include "week.hpp"

namespace board {
namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
long days_from_civil(int y, int m, int d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// C's %U: the Sunday-based week of the year, 0 before the year's first Sunday.
int sunday_week(int year, int month, int day) {
  const long days = days_from_civil(year, month, day);
  const int yday = static_cast<int>(days - days_from_civil(year, 1, 1));
  const int wday = static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
  return (yday + 7 - wday) / 7;
}

}  // namespace

Week week_of_date(int year, int month, int day) {
  int week = sunday_week(year, month, day);
  if (week == 0) week = sunday_week(year - 1, 12, 31);
  if (week == 53) week = 1;
  return {((year % 100) + 100) % 100, week};
}

Week week_at(std::time_t t) {
  const std::tm* local = std::localtime(&t);
  if (!local) return {};
  return week_of_date(local->tm_year + 1900, local->tm_mon + 1, local->tm_mday);
}

}  // namespace board
