/*
 * Keeps one flag, so several requests before a clear count as one.
 */
#include "break.hpp"

#include <signal.h>

namespace kit {
namespace {
volatile sig_atomic_t g_break = 0;
}

void request_break() {
  g_break = 1;
}
bool break_pending() {
  return g_break != 0;
}
void clear_break() {
  g_break = 0;
}

}  // namespace kit
