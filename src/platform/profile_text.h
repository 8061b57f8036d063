// The text of a profile (INI) file as editors save it, for both systems' readers: Notepad writes a
// UTF-8 byte-order mark ("UTF-8") or UTF-16 ("Unicode"), other tools bare bytes with any line end.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `bytes` as text: without a UTF-8 byte-order mark, UTF-16 (little- or big-endian, by its mark)
// turned into UTF-8; anything else as it is.
std::string ProfileText(std::string_view bytes);
// True when `bytes` begin with the UTF-8 byte-order mark.
bool StartsWithUtf8Mark(std::string_view bytes);

// Finds the first value of `key` in `section` of the profile `text` (names match regardless of
// ASCII case; lines end with CR, LF or both; ';' starts a comment line); the value has its
// surrounding blanks removed, and one pair of surrounding quotes. False when there is none.
bool FindProfileValue(std::string_view text, const std::string& section, const std::string& key,
                      std::string& value);

}  // namespace platform
