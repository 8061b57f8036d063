#include "base64.h"

#include <array>
#include <cstdint>

namespace platform {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<int8_t, 256> ReverseOf(const char* alphabet) {
  std::array<int8_t, 256> reverse{};
  for (auto& value : reverse) value = -1;
  for (int i = 0; i < 64; ++i)
    reverse[static_cast<unsigned char>(alphabet[i])] = static_cast<int8_t>(i);
  return reverse;
}

constexpr auto kStandardReverse = ReverseOf(kStandard);
constexpr auto kUrlSafeReverse = ReverseOf(kUrlSafe);

std::optional<std::string> Decode(std::string_view text, const std::array<int8_t, 256>& reverse,
                                  bool padding_allowed) {
  if (padding_allowed && text.size() % 4 == 0) {
    size_t pads = 0;
    while (pads < 2 && pads < text.size() && text[text.size() - 1 - pads] == '=') ++pads;
    text.remove_suffix(pads);
    if (pads > 0 && text.size() % 4 == 0) return std::nullopt;  // "====" or a lone "=" group
  }
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int8_t value = reverse[static_cast<unsigned char>(c)];
    if (value < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // The bits left over must be zero, or the text was not written by an encoder.
  if ((buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace

std::string Base64UrlEncode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  uint32_t buffer = 0;
  int bits = 0;
  for (char c : bytes) {
    buffer = (buffer << 8) | static_cast<unsigned char>(c);
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kUrlSafe[(buffer >> bits) & 0x3F];
    }
  }
  if (bits > 0) out += kUrlSafe[(buffer << (6 - bits)) & 0x3F];
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
  return Decode(text, kStandardReverse, true);
}

std::optional<std::string> Base64UrlDecode(std::string_view text) {
  return Decode(text, kUrlSafeReverse, false);
}

}  // namespace platform
