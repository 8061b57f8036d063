// Finding files by a wildcard pattern, the way a Windows file search does it.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace platform {

// True when `name` matches `pattern`: "*" stands for any run of characters (also none), "?" for
// exactly one; every other character stands for itself (case-sensitive, byte by byte).
bool MatchesWildcard(std::string_view pattern, std::string_view name);

// The files in the folder of `pattern` whose names match its last component, e.g.
// "/var/tef/YrCliSiTef_CliSiTef_*.tef". A pattern without wildcards finds that one file. The folder
// part is taken literally; folders (and the entries "." and "..") are never returned. The result is
// sorted by name; a folder that does not exist or cannot be read yields nothing. Never throws for
// a missing or unreadable folder.
std::vector<std::filesystem::path> FindFiles(const std::filesystem::path& pattern);

}  // namespace platform
