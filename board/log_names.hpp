// The names of the Linux board's weekly logs, fbblogYY.WW, each with a place of its own in
// a table of every name the board can write: YY * 52 + WW - 1.
#pragma once

#include <string_view>

#include "name.hpp"

namespace board {

constexpr int kWeeks = 52;
constexpr int kWeekLogs = 100 * kWeeks;

constexpr int log_place(int yy, int ww) {
  return yy * kWeeks + ww - 1;
}
constexpr int year_of_place(int place) {
  return place / kWeeks;
}
constexpr int week_of_place(int place) {
  return place % kWeeks + 1;
}

// The place of a name "fbblogYY.WW" with a week 1 to 52, else -1.
int place_of_log_name(std::string_view name);
// The folder's name (joined as it stands) and "fbblogYY.WW" of the place.
kit::FileName log_name(const kit::FileName& folder, int place);

}  // namespace board
