// A Windows-style profile (INI) file, read at every call: an edit takes effect at the next read.
// Section and key names match regardless of ASCII case; the first match wins; a missing file,
// section or key yields the default. Never writes the file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "integers.h"

namespace platform {

class ProfileFile {
 public:
  explicit ProfileFile(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& Path() const { return path_; }

  // The value with surrounding blanks removed, and one pair of surrounding quotes if present.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& default_value) const;
  // A 32-bit integer as TryParseInteger reads it; anything else yields the default.
  int ReadInteger(const std::string& section, const std::string& key, int default_value) const;
  // An integer: 0 is false, any other is true; not an integer yields the default.
  bool ReadBool(const std::string& section, const std::string& key, bool default_value) const;
  // The value as ReadString gives it; none when the file, the section or the key is missing.
  std::optional<std::string> Find(const std::string& section, const std::string& key) const;

 private:
  std::filesystem::path path_;
};

}  // namespace platform
