// A call up to a floor above, which that floor sets when it starts; until then it does nothing.
#pragma once

namespace kit {

struct Hook {
  void (*call)() = nullptr;
  void operator()() const {
    if (call) call();
  }
};

}  // namespace kit
