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

}  // namespace board
