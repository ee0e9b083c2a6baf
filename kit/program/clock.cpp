/*
 * Gives the host's time unless a nonzero time is set.
 */
#include "clock.hpp"

namespace kit {
namespace {
std::time_t g_now = 0;
}  // namespace

std::time_t NOW() {
  return g_now ? g_now : std::time(nullptr);
}

void SET_NOW(std::time_t t) {
  g_now = t;
}

}  // namespace kit
