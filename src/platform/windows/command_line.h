// Command lines for CreateProcessW.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// The command line that the started program's C runtime splits back into exactly `program` and
// `arguments` (UTF-8), whatever blanks, quotes or backslashes they hold.
std::wstring CommandLine(const std::filesystem::path& program,
                         const std::vector<std::string>& arguments);

}  // namespace platform
