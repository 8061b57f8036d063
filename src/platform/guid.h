// Globally unique identifiers.
#pragma once

#include <string>

namespace platform {

// A random (version 4) GUID as 36 upper-case hexadecimal characters in the 8-4-4-4-12 grouping,
// without braces, e.g. "3F2504E0-4F89-41D3-9A0C-0305E82C3301". Throws std::runtime_error when the
// system's random source fails.
std::string NewGuidText();

}  // namespace platform
