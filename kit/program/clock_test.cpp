/*
 * Checks that a set time is returned and 0 restores the host's clock.
 */
#include "clock.hpp"

#include <gtest/gtest.h>

namespace kit {
namespace {

TEST(Clock, SetForTests) {
  const std::time_t host = NOW();
  SET_NOW(1798200000);
  EXPECT_EQ(NOW(), 1798200000);
  SET_NOW(0);
  EXPECT_GE(NOW(), host);
}

}  // namespace
}  // namespace kit
