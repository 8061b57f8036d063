// File versions: the fixed file version of a Windows PE file's version resource, or the version
// note our own ELF binaries carry (see version_note.h).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

using FileVersion = std::array<uint16_t, 4>;  // major, minor, release, build

// Nothing when the file is absent, unreadable, or carries no version.
std::optional<FileVersion> ReadFileVersion(const std::filesystem::path& path);

// The same, from a file's bytes already in memory.
std::optional<FileVersion> ParseFileVersion(std::string_view bytes);

// "1.0.117.7".
std::string DottedVersion(const FileVersion& version);

}  // namespace platform
