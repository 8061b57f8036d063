// Any token text: verified, refused, or the segment-count error; never a crash.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "jwt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string token(reinterpret_cast<const char*>(data), size);
  try {
    VerifyJWT(kSharedSecretKey, token);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
