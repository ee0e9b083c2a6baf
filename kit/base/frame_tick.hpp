// Lets a terminal draw a due frame during a long stretch without console calls, such as a
// file read in bulk. The line files call it at every buffer fill; it costs a countdown.
#pragma once

namespace kit {

void frame_tick();

}  // namespace kit
