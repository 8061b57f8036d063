/*
 * Reads a value by loading the whole file anew at each call, turning its bytes into text with
 * ProfileText and searching them with FindProfileValue.
 */
#include "profile_file.h"

#include <fstream>
#include <iterator>

#include "profile_text.h"

namespace platform {

std::string ProfileFile::ReadString(const std::string& section, const std::string& key,
                                    const std::string& default_value) const {
  std::ifstream in(path_, std::ios::binary);
  if (!in) return default_value;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string value;
  return FindProfileValue(ProfileText(bytes), section, key, value) ? value : default_value;
}

}  // namespace platform
