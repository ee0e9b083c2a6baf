#include "week.hpp"

#include <algorithm>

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

struct Date {
  int year, month, day;
};

Date civil_from_days(long z) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const long doe = z - era * 146097;
  const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}

}  // namespace

Week week_of_date(int year, int month, int day) {
  int week = sunday_week(year, month, day);
  if (week == 0) week = sunday_week(year - 1, 12, 31);
  if (week == 53) week = 1;
  return {((year % 100) + 100) % 100, week};
}

long day_number(int year, int month, int day) {
  return days_from_civil(year, month, day);
}

long last_day_of(Week log, long today) {
  const Date t = civil_from_days(today);
  // The year of that name up to today: the days of week WW in it, the first days of the
  // year for a week 52, Dec 31 for a week 1; a name still to come this year is last
  // century's.
  const int back = ((t.year % 100) - log.yy + 200) % 100;
  for (int year = t.year - back; year >= t.year - back - 100; year -= 100) {
    long day = std::min(today, days_from_civil(year, 12, 31));
    for (const long first = days_from_civil(year, 1, 1); day >= first; --day) {
      const Date d = civil_from_days(day);
      if (week_of_date(d.year, d.month, d.day) == log) return day;
    }
  }
  return today - 36600 * 2;  // no such name: older than any
}

Week week_at(std::time_t t) {
  const std::tm* local = std::localtime(&t);
  if (!local) return {};
  return week_of_date(local->tm_year + 1900, local->tm_mon + 1, local->tm_mday);
}

}  // namespace board
