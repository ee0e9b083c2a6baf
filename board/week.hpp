// How the Linux board names its weekly logs: fbblogYY.WW, by the local date it writes on.
#pragma once

#include <ctime>

namespace board {

struct Week {
  int yy = 0;  // the date's own year, 0 to 99
  int ww = 0;  // 1 to 52
  bool operator==(const Week&) const = default;
};

// WW is the Sunday-based week of the year (days before the year's first Sunday are week
// 0); week 0 takes the number of the previous Dec 31, and 53 becomes 1. So week 52 is
// split into two files at most year ends, and a Dec 31 in week 53 goes to the year's old
// week-1 file.
Week week_of_date(int year, int month, int day);
// The name of the log the board writes at that moment, by the local clock.
Week week_at(std::time_t t);

// Days since 1970-01-01 of a date.
long day_number(int year, int month, int day);
// The last day up to `today` (a day number) on which the board writes the log named `log`,
// in the hundred years before: the order of the board's names as it writes them, where
// fbblog27.52 (the first days of 2027) comes before fbblog27.01 and after fbblog26.52.
long last_day_of(Week log, long today);

}  // namespace board
