/*
 * Decodes profile bytes to UTF-8 by their byte-order mark and finds a key's value line by line,
 * keeping one flag for whether the current section matches, reset at each header.
 */
#include "profile_text.h"

#include <cstdint>

#include "encoding.h"

namespace platform {
namespace {

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Only ASCII letters fold, so non-ASCII names must match byte for byte.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// UTF-16 after its mark; an unpaired surrogate becomes U+FFFD, an odd last byte is dropped.
std::string FromUtf16(std::string_view bytes, bool big_endian) {
  std::string out;
  const auto unit = [&](size_t at) {
    const auto high = static_cast<uint8_t>(bytes[big_endian ? at : at + 1]);
    const auto low = static_cast<uint8_t>(bytes[big_endian ? at + 1 : at]);
    return static_cast<uint32_t>(high << 8 | low);
  };
  for (size_t at = 0; at + 1 < bytes.size(); at += 2) {
    uint32_t code = unit(at);
    // A high surrogate joins a following low one: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
    // 0x1F600. One with no whole unit after it falls to the else-if below.
    if (code >= 0xD800 && code < 0xDC00 && at + 3 < bytes.size()) {
      const uint32_t next = unit(at + 2);
      if (next >= 0xDC00 && next < 0xE000) {
        code = 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00);
        at += 2;
      } else {
        // The unit after a lone high surrogate is not consumed; the next pass reads it on its own.
        code = 0xFFFD;
      }
    } else if (code >= 0xD800 && code < 0xE000) {
      code = 0xFFFD;
    }
    AppendUtf8(out, static_cast<char32_t>(code));
  }
  return out;
}

}  // namespace

bool StartsWithUtf8Mark(std::string_view bytes) { return bytes.starts_with("\xEF\xBB\xBF"); }

std::string ProfileText(std::string_view bytes) {
  if (StartsWithUtf8Mark(bytes)) return std::string(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return FromUtf16(bytes.substr(2), false);
  if (bytes.starts_with("\xFE\xFF")) return FromUtf16(bytes.substr(2), true);
  return std::string(bytes);
}

bool FindProfileValue(std::string_view text, const std::string& section, const std::string& key,
                      std::string& value) {
  bool in_section = false;
  while (!text.empty()) {
    // CR and LF each end a line, so CRLF leaves an empty line that the check below skips.
    const size_t end = text.find_first_of("\r\n");
    const std::string line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // A header without ']' takes the rest of the line as its name, since close - 1 then asks
      // substr for everything.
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

}  // namespace platform
