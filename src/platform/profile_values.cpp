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

}  // namespace platform
