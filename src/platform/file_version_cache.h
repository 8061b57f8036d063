// What the readers of file versions share on every system: a file's version remembered per file
// identity, so that asking again for an unchanged file costs one look at its attributes instead of
// mapping and parsing it (the version query is the one a page may send on every connection).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "file_version.h"

namespace platform {

// What changes when a file is replaced, rewritten or touched.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;  // inode or file index; 0 where the system does not give it cheaply
  uint64_t size = 0;
  int64_t modified = 0;  // in the system's own units
  int64_t changed = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A file changed this recently may change again within the same tick of the file system's clock
// (a few milliseconds; two seconds on FAT) and keep its identity: its version is not remembered.
inline constexpr int64_t kSettledAfterSeconds = 3;

// The version last read from `path` while the file there still has `identity`; otherwise
// `read()`, remembered with `identity` (a version or none alike) when the file has `settled`.
// Safe from any thread.
std::optional<FileVersion> RememberedFileVersion(
    const std::filesystem::path& path, const FileIdentity& identity, bool settled,
    const std::function<std::optional<FileVersion>()>& read);

}  // namespace platform
