// What a program leaves when a signal ends it outright (SIGTERM, SIGHUP, SIGQUIT): a floor
// above sets the call, which the signal handler makes before the process ends. The call
// must be async-signal-safe.
#pragma once

namespace kit {

namespace detail {
inline void (*last_words)(int sig) = nullptr;
}  // namespace detail

inline void say_last_words(int sig) {
  if (void (*f)(int) = detail::last_words) f(sig);
}

}  // namespace kit
