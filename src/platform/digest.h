// Digests of bytes, for keys derived from what identifies a thing.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The SHA-256 of `bytes`, as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace platform
