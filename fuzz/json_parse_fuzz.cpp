// Any text given to the JSON reader: a value or nothing, never a crash; what it reads writes back
// as text the reader accepts again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto value = json::Parse(text)) {
    const std::string written = value->ToString();
    const auto again = json::Parse(written);
    if (!again || again->ToString() != written) std::abort();
  }
  return 0;
}
