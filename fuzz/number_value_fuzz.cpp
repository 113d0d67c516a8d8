// Arbitrary bytes read as a number, and the number written back as text.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/console_error.h"
#include "core/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    yard::NumberRead r = yard::ReadNumber(text);
    if (r.end > text.size()) std::abort();
    float v = static_cast<float>(r.value);
    if (std::isfinite(v)) {
      std::string back = yard::NumberText(v);
      // Sign, at most seven digits, a point and a four-character exponent.
      if (back.size() < 2 || back.size() > 13) std::abort();
      // Seven significant digits bring the value back to within 1e-6 of itself.
      float again = yard::NumberValue(back);
      if (v != 0 && std::fabs((again - v) / v) > 1e-6f) std::abort();
    }
  } catch (const yard::ConsoleError& e) {
    if (e.code() != 6 && e.code() != 13) std::abort();
  }
  return 0;
}
