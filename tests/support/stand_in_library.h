// Copies of the stand-in TEF library for tests of what the service makes of a library that is not
// the one it needs.
#pragma once

#include <filesystem>

// The export WriteLibraryWithout hides.
inline constexpr char kHiddenExport[] = "ObtemQuantidadeTransacoesPendentes";

// Writes a copy of the library `from` to `to` in which nothing finds the export kHiddenExport: the
// last letter of its name is changed in place. The other exports are found as before: no name
// changes place among them (a Windows export table stays sorted), and the library itself does not
// look the name up. Throws std::runtime_error when `from` lacks the name.
void WriteLibraryWithout(const std::filesystem::path& from, const std::filesystem::path& to);
