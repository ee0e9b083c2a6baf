// Lets a terminal draw a due frame during a long stretch without console calls, such as a
// file read in bulk. The line files call it at every buffer fill; it costs a countdown.
#pragma once

#include "hook.hpp"

namespace kit {

namespace detail {
inline Hook frame_hook;  // set by the console: with no console there is no frame to draw
}  // namespace detail

inline void frame_tick() {
  detail::frame_hook();
}

}  // namespace kit
