/*
 * Converts between UTF-8 and Windows-1252, validates, trims and upper-cases UTF-8, and escapes
 * text into single log lines. Every UTF-8 reader here goes through DecodeUtf8, which rejects
 * overlongs, surrogates and values above U+10FFFF. Every writer goes through AppendUtf8.
 * kHighControls holds the only part of Windows-1252 that differs from Latin-1 and serves both
 * directions.
 */
#include "encoding.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// Code points of Windows-1252 bytes 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char32_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes one code point at `pos`; returns its length, or 0 when the sequence is invalid.
size_t DecodeUtf8(std::string_view s, size_t pos, char32_t& cp) {
  // Every caller passes pos < s.size(). Bytes are read as unsigned so that the bit masks below
  // compare correctly.
  const auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = byte(pos);
  size_t length;
  char32_t min;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, min = 0x80, cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, min = 0x800, cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, cp = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, rather than read past the end.
  if (pos + length > s.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  // Example: C0 80 decodes to 0, which is below the two-byte minimum 0x80, so this overlong form
  // is rejected. ED A0 80 decodes to the surrogate U+D800 and is rejected as well.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // Example: U+00E7 (ç) becomes C3 A7.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

AnsiString ToAnsi(std::string_view utf8) {
  AnsiString out;
  // Each code point yields exactly one output byte, so the output is never longer than the input.
  out.reserve(utf8.size());
  for (size_t pos = 0; pos < utf8.size();) {
    char32_t cp;
    size_t length = DecodeUtf8(utf8, pos, cp);
    if (length == 0) {
      out += '?';
      // Advancing by a single byte lets the next byte be tried as the start of a sequence.
      ++pos;
      continue;
    }
    pos += length;
    // U+00A0..U+00FF keep their value as the byte. U+0080..U+009F fall through to the table, where
    // only the C1 controls of the five undefined bytes appear.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    char mapped = '?';
    // A linear search of the 32 entries, where index i stands for byte 0x80 + i; U+20AC gives
    // 0x80.
    for (size_t i = 0; i < kHighControls.size(); ++i) {
      if (kHighControls[i] == cp) {
        mapped = static_cast<char>(0x80 + i);
        break;
      }
    }
    out += mapped;
  }
  return out;
}

std::string FromAnsi(std::string_view ansi) {
  std::string out;
  // The reserve is only an estimate. Bytes of 0x80 and above grow to two or three UTF-8 bytes, and
  // the string grows past the reserve as needed.
  out.reserve(ansi.size() + ansi.size() / 8);
  for (char c : ansi) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x80) {
      out += c;
    } else if (byte < 0xA0) {
      AppendUtf8(out, kHighControls[byte - 0x80]);
    } else {
      AppendUtf8(out, byte);
    }
  }
  return out;
}

bool IsValidUtf8(std::string_view text) {
  // Requests and files are nearly always pure ASCII: pass over ASCII a word at a time. All bytes
  // before the first word with a high bit are ASCII, so a character starts where it begins.
  size_t ascii = 0;
  // memcpy reads eight bytes without needing alignment, and the mask tests the high bit of each.
  // The tail shorter than a word, and everything from the first word with a high bit, goes through
  // DecodeUtf8.
  for (uint64_t word; ascii + sizeof word <= text.size(); ascii += sizeof word) {
    std::memcpy(&word, text.data() + ascii, sizeof word);
    if ((word & 0x8080808080808080u) != 0) break;
  }
  for (size_t pos = ascii; pos < text.size();) {
    char32_t cp;
    size_t length = DecodeUtf8(text, pos, cp);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

std::string_view TrimmedView(std::string_view text) {
  // Compared as unsigned, so the bytes of multi-byte UTF-8 characters (0x80 and above) are never
  // trimmed.
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::string Trim(std::string_view text) { return std::string(TrimmedView(text)); }

namespace {

char32_t UpperLatin(char32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 0x20;
  // à..þ map to À..Þ by subtracting 0x20, except ÷ (0xF7). ß (0xDF) and ÿ (0xFF) lie outside this
  // range and stay as they are.
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
  return cp;
}

}  // namespace

std::string UpperCaseLatin(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    char32_t cp;
    const size_t length = DecodeUtf8(text, pos, cp);
    // An invalid byte is copied unchanged, so malformed input passes through byte for byte.
    if (length == 0) {
      out += text[pos++];
      continue;
    }
    AppendUtf8(out, UpperLatin(cp));
    pos += length;
  }
  return out;
}

std::string UpperFirstCharacter(std::string text) {
  if (text.empty()) return text;
  char32_t cp;
  size_t length = DecodeUtf8(text, 0, cp);
  if (length == 0) return text;
  const char32_t upper = UpperLatin(cp);
  // When nothing changes, the original is returned without a copy. Otherwise the upper-cased
  // character is joined with everything after the first character's bytes.
  if (upper == cp) return text;
  std::string out;
  AppendUtf8(out, upper);
  return out + text.substr(length);
}

std::string OneLogLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      line += "\\r";
    } else if (c == '\n') {
      line += "\\n";
    } else if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      // Example: ESC (0x1B) is written as \x1B.
      static constexpr char kDigits[] = "0123456789ABCDEF";
      line += "\\x";
      line += kDigits[byte >> 4];
      line += kDigits[byte & 0x0F];
    } else {
      line += c;
    }
  }
  return line;
}

}  // namespace platform
