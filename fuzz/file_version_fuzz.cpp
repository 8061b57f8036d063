// Any bytes as an executable whose version is asked for: a version or none, never a crash.
#include <cstdint>
#include <string_view>

#include "file_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::ParseFileVersion(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
