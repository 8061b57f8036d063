/*
 * Reads the upgrade request one line at a time until its blank line and keeps only the
 * Sec-WebSocket-Key and Origin values. It checks the Origin against the allowed list when one is
 * given, then writes a single 101 answer whose accept value comes from GenerateSecWebSocketAccept.
 * A refusal (400 or 403) is written to the stream before the matching exception is thrown.
 */
#include "websocket_handshake.h"

#include <openssl/evp.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "encoding.h"

namespace {

// Header names are compared in lower case: HTTP's names are case-insensitive, and clients such as
// Node's send them so.
constexpr std::string_view kKeyHeader = "sec-websocket-key:";
constexpr std::string_view kOriginHeader = "origin:";
constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Request lines are read as ASCII: a byte outside it stands for a character it cannot show.
std::string AsAscii(std::string line) {
  for (char& c : line) {
    // Any byte above 0x7F becomes '?', so the lower-casing and prefix checks below only ever see
    // ASCII.
    if (static_cast<unsigned char>(c) > 0x7F) c = '?';
  }
  return line;
}

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

void WebSocketHandshake(BufferedByteStream& stream,
                        const std::vector<std::string>& allowed_origins) {
  std::string key;
  std::optional<std::string> origin;
  int origins = 0;  // a request naming two is let in by neither
  for (;;) {
    const std::string line = AsAscii(stream.ReadLine(kMaxHandshakeLineLength));
    // The blank line ends the request; the request line and every other header pass through this
    // loop unused.
    if (line.empty()) break;
    // Only the first 18 characters are lower-cased for the comparison, so the value keeps its
    // case; a second key header replaces the first.
    if (LowerAscii(line.substr(0, kKeyHeader.size())) == kKeyHeader) {
      key = platform::Trim(std::string_view(line).substr(kKeyHeader.size()));
    }
    // Each Origin line counts, so a request with two gets origins == 2 and fails the check below
    // even when the last one is allowed.
    if (LowerAscii(line.substr(0, kOriginHeader.size())) == kOriginHeader) {
      origin = platform::Trim(std::string_view(line).substr(kOriginHeader.size()));
      ++origins;
    }
  }
  if (key.empty()) {
    stream.WriteAll("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    throw std::invalid_argument("upgrade request without Sec-WebSocket-Key");
  }
  if (!allowed_origins.empty()) {
    // An absent Origin compares as "", but origins is 0 then, so it is refused even if the list
    // holds an empty entry.
    const std::string sent = origin.value_or("");
    const bool allowed =
        origins == 1 && std::any_of(allowed_origins.begin(), allowed_origins.end(),
                                    [&](const std::string& allowed_origin) {
                                      // Whole strings are compared after lower-casing both sides;
                                      // allowed entries are not trimmed.
                                      return LowerAscii(allowed_origin) == LowerAscii(sent);
                                    });
    if (!allowed) {
      stream.WriteAll("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      throw OriginRefused(sent);
    }
  }
  stream.WriteAll(
      "HTTP/1.1 101 Switching Protocols\r\n"
      "Upgrade: websocket\r\n"
      "Connection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      GenerateSecWebSocketAccept(key) +
      "\r\n"
      "Access-Control-Allow-Origin: *\r\n"
      "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
      "Access-Control-Allow-Headers: Content-Type\r\n"
      "Access-Control-Allow-Credentials: true\r\n"
      "\r\n");
}

std::string GenerateSecWebSocketAccept(const std::string& SecWebSocketKey) {
  const std::string input = SecWebSocketKey + std::string(kWebSocketGuid);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  // EVP_Digest returns 1 on success; SHA-1 fills 20 of the 64 bytes EVP_MAX_MD_SIZE allows.
  if (EVP_Digest(input.data(), input.size(), digest, &digest_length, EVP_sha1(), nullptr) != 1) {
    throw std::runtime_error("SHA-1 digest failed");
  }
  // Base64 needs 4 characters per 3 bytes, rounded up, plus the NUL that EVP_EncodeBlock writes:
  // 20 digest bytes give 4 * 7 = 28 characters.
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  // The returned length leaves out that NUL.
  const int encoded_length = EVP_EncodeBlock(encoded, digest, static_cast<int>(digest_length));
  return std::string(reinterpret_cast<const char*>(encoded), static_cast<size_t>(encoded_length));
}
