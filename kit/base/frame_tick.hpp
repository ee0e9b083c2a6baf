// Lets a terminal draw a due frame during a long stretch without console calls, such as a
// file read in bulk. The line files call it at every buffer fill; it costs a countdown.
#pragma once

namespace kit {

namespace detail {
// Set by the console above this floor; with no console there is no frame to draw.
inline void (*frame_hook)() = nullptr;
}  // namespace detail

inline void frame_tick() {
  if (detail::frame_hook) detail::frame_hook();
}

}  // namespace kit
