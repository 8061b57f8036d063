// Any text to both base64 decoders; what the URL-safe one decodes encodes back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  platform::Base64Decode(text);
  if (const auto bytes = platform::Base64UrlDecode(text)) {
    if (platform::Base64UrlEncode(*bytes) != text) std::abort();
  }
  return 0;
}
