// The break key: registered when it arrives (a signal may do it), acted on by the console.
#pragma once

namespace kit {

void request_break();  // async-signal-safe
bool break_pending();
void clear_break();

}  // namespace kit
