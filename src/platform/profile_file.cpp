#include "profile_file.h"

#include <strings.h>

#include <fstream>

namespace platform {
namespace {

std::string Trim(const std::string& s) {
  const char* blanks = " \t\r\n";
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// Finds the first value of `key` in `section`; false when there is none.
bool FindValue(const std::filesystem::path& path, const std::string& section,
               const std::string& key, std::string& value) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bool in_section = false;
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      in_section = EqualsIgnoringCase(Trim(line.substr(1, close - 1)), Trim(section));
      continue;
    }
    if (!in_section) continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    if (!EqualsIgnoringCase(Trim(line.substr(0, equals)), Trim(key))) continue;
    value = Trim(line.substr(equals + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return true;
  }
  return false;
}

}  // namespace

std::string ProfileFile::ReadString(const std::string& section, const std::string& key,
                                    const std::string& default_value) const {
  std::string value;
  return FindValue(path_, section, key, value) ? value : default_value;
}

}  // namespace platform
