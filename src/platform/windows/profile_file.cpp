#include "profile_file.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <fstream>
#include <iterator>

#include "profile_text.h"
#include "wide_text.h"

namespace platform {
namespace {

// Given back by the system when the key is missing; no value in a profile file can hold it.
constexpr wchar_t kMissing[] = L"\x01\x02missing\x03";

}  // namespace

// Integers are read through this text as well (profile_values.cpp), not GetPrivateProfileInt:
// a value such as "12a" is no integer and gives the default, not 12.
std::string ProfileFile::ReadString(const std::string& section, const std::string& key,
                                    const std::string& default_value) const {
  // The system reads UTF-16 and ANSI files, but takes a UTF-8 byte-order mark for part of the
  // first line (its section then goes unseen): such a file is read here.
  {
    std::ifstream in(path_, std::ios::binary);
    char mark[3] = {};
    if (in.read(mark, 3) && StartsWithUtf8Mark(std::string_view(mark, 3))) {
      in.seekg(0);
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      std::string value;
      return FindProfileValue(ProfileText(bytes), section, key, value) ? value : default_value;
    }
  }
  // A relative name would be looked for in the Windows folder.
  const std::wstring file = std::filesystem::absolute(path_).wstring();
  const std::wstring wide_section = Widen(section);
  const std::wstring wide_key = Widen(key);
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD length =
        GetPrivateProfileStringW(wide_section.c_str(), wide_key.c_str(), kMissing, value.data(),
                                 static_cast<DWORD>(value.size()), file.c_str());
    if (length + 1 < value.size()) {
      value.resize(length);
      break;
    }
    value.resize(value.size() * 2);
  }
  return value == kMissing ? default_value : Narrow(value);
}

}  // namespace platform
