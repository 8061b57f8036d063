// The typed reads of a profile file, the same on every system: integers are read as text.
#include "profile_file.h"

namespace platform {

int ProfileFile::ReadInteger(const std::string& section, const std::string& key,
                             int default_value) const {
  int value;
  return TryParseInteger(ReadString(section, key, ""), value) ? value : default_value;
}

bool ProfileFile::ReadBool(const std::string& section, const std::string& key,
                           bool default_value) const {
  return ReadInteger(section, key, default_value ? 1 : 0) != 0;
}

std::optional<std::string> ProfileFile::Find(const std::string& section,
                                             const std::string& key) const {
  // No value a profile file holds can be these bytes.
  static const std::string kMissing = "\x01\x02missing\x03";
  std::string value = ReadString(section, key, kMissing);
  if (value == kMissing) return std::nullopt;
  return value;
}

}  // namespace platform
