/*
 * Turns a log file's name, such as "fbblog97.05" for year 97 and week 5, into its place number,
 * and a place back into a name.
 */
#include "log_names.hpp"

namespace board {

int place_of_log_name(std::string_view name) {
  // The length is tested first, so the fixed indexes here and below stay inside the name.
  if (name.size() != 11 || name.substr(0, 6) != "fbblog" || name[8] != '.') return -1;
  for (int i : {6, 7, 9, 10})
    if (name[i] < '0' || name[i] > '9') return -1;
  int yy = (name[6] - '0') * 10 + (name[7] - '0');
  int ww = (name[9] - '0') * 10 + (name[10] - '0');
  return ww >= 1 && ww <= kWeeks ? log_place(yy, ww) : -1;
}

kit::FileName log_name(const kit::FileName& folder, int p) {
  kit::FileName name = folder;
  const char digits[] = {static_cast<char>('0' + year_of_place(p) / 10),
                         static_cast<char>('0' + year_of_place(p) % 10), '.',
                         static_cast<char>('0' + week_of_place(p) / 10),
                         static_cast<char>('0' + week_of_place(p) % 10)};
  // No separator is added, so a folder that is not empty must already end with one.
  name.append("fbblog");
  name.append(std::string_view(digits, sizeof digits));
  return name;
}

}  // namespace board
