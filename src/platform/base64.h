// Base64 (RFC 4648): the standard alphabet for documents the browser sends, the URL-safe one
// without padding for signed tokens.
#pragma once

#include <cstddef>
#include <functional>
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

// Base64Decode for a text too large to hold decoded whole (a printed document): hands the bytes to
// `take` a piece of at most kBase64PieceSize bytes at a time, in order, each piece but the last
// exactly that size. True when the whole text was base64, as Base64Decode accepts it; false when it
// proved not to be, after the pieces before that point have been taken. What `take` throws ends
// the decoding.
inline constexpr std::size_t kBase64PieceSize = 48 * 1024;
bool Base64DecodeInPieces(std::string_view text,
                          const std::function<void(std::string_view bytes)>& take);

}  // namespace platform
