// The integer conversion against its reference model: the same value and error position
// for any text up to 255 bytes, and no read outside the text (the text sits in a heap
// block of exactly its size). A number that converts also comes back from its decimal text.
#include <cstdint>
#include <memory>
#include <string>

#include "check.hpp"
#include "convert.hpp"
#include "convert_model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 255) size = 255;  // the longest text a program converts
  std::unique_ptr<char[]> text(new char[size ? size : 1]);
  std::copy(data, data + size, text.get());
  std::string_view view(text.get(), size);

  kit::Conversion got = kit::VAL(view);
  fuzz::ModelConversion want = fuzz::model_val(view);
  std::string detail = "text \"" + fuzz::shown(view) + "\": got " + std::to_string(got.value) +
                       " at " + std::to_string(got.code) + ", want " + std::to_string(want.value) +
                       " at " + std::to_string(want.position);
  FUZZ_CHECK(got.value == want.value && got.code == want.position, detail);

  // The same bytes as a bounded text give the same answer.
  kit::Text bounded(view);
  kit::Conversion again = kit::VAL(bounded);
  FUZZ_CHECK(again.value == got.value && again.code == got.code, detail);

  if (got.code == 0 && got.value != INT32_MIN) {
    kit::Text decimal = kit::NUM(got.value);
    kit::Conversion back = kit::VAL(decimal);
    FUZZ_CHECK(back.code == 0 && back.value == got.value, detail + ", decimal " + decimal.str());
    int width = static_cast<unsigned char>(size ? data[0] : 0) % 16;
    kit::Text field = kit::NUM(got.value, width);
    FUZZ_CHECK(field.length() == std::max(width, decimal.length()), detail);
    FUZZ_CHECK(kit::VAL(field).value == got.value, detail + ", field \"" + field.str() + "\"");
  }
  return 0;
}
