// The break key: registered when it arrives (a signal may do it), acted on by the console.
#pragma once

#include <csignal>

#include "hook.hpp"

namespace kit {

namespace detail {
// Set by request_break, perhaps in a signal handler; read at every console operation.
inline volatile std::sig_atomic_t break_flag = 0;
}  // namespace detail

inline void request_break() {  // async-signal-safe
  detail::break_flag = 1;
}
inline bool break_pending() {
  return detail::break_flag != 0;
}
inline void clear_break() {
  detail::break_flag = 0;
}

namespace detail {
inline Hook break_hook;  // set by the console
}  // namespace detail

// Acts on a pending break key as the console does ("^C", status 255), where a console
// runs; returns otherwise. For a file call that the break key cut short.
inline void act_on_pending_break() {
  detail::break_hook();
}

}  // namespace kit
