// Base64 (RFC 4648): the standard alphabet for documents the browser sends, the URL-safe one
// without padding for signed tokens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

std::string Base64UrlEncode(std::string_view bytes);  // no padding, no line breaks

// Strict decoders: nothing when a character lies outside the alphabet, padding is misplaced, or
// the length cannot be a base64 text. The standard decoder accepts the text with or without its
// "=" padding; the URL-safe one refuses padding, as compact tokens carry none.
std::optional<std::string> Base64Decode(std::string_view text);
std::optional<std::string> Base64UrlDecode(std::string_view text);

}  // namespace platform
