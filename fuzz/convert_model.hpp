// The integer conversion worked out without an accumulator: the digit run is compared as
// text against the largest value, so an overflow position follows from the digit count.
#pragma once

#include <cstdint>
#include <string_view>

namespace fuzz {

struct ModelConversion {
  int32_t value = 0;
  long position = 0;  // 0 on success, else the 1-based position of the trouble
};

ModelConversion model_val(std::string_view text);

}  // namespace fuzz
