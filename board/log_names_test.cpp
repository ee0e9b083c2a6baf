/*
 * Checks that a place turned into a log name and back is unchanged, and that near misses of the
 * name's form give -1.
 */
#include "log_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace board::test {
namespace {

TEST(LogNames, NamesAndPlacesGoBothWays) {
  for (int p : {0, 1, 51, 52, 1300, kWeekLogs - 1}) {
    const std::string name(log_name(kit::FileName(), p).view());
    EXPECT_EQ(place_of_log_name(name), p) << name;
  }
  // Place 26 * 52 + 3 - 1 = 1354; the week must come out padded to two digits.
  EXPECT_EQ(std::string(log_name(kit::FileName("log/"), log_place(26, 3)).view()),
            "log/fbblog26.03");
}

TEST(LogNames, OtherNamesHaveNoPlace) {
  for (const char* name : {"fbblog26.00", "fbblog26.53", "fbblog.23", "fbblog26.5", "fbblog26.051",
                           "fbblogx6.05", "fbblog26_05", "Fbblog26.05"})
    EXPECT_EQ(place_of_log_name(name), -1) << name;
}

}  // namespace
}  // namespace board::test
