// The WebSocket opening handshake, server side: the browser's HTTP upgrade request in, the
// "101 Switching Protocols" answer out. Nothing of the request is validated but the key (and the
// Origin, when the shop lists the origins it lets in).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "byte_stream.h"

// Longest request line taken, in characters (without its line end).
inline constexpr size_t kMaxHandshakeLineLength = 16384;

// Thrown when the upgrade request's Origin is not one of those allowed; the refusal has been
// written by then.
class OriginRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;  // what(): the Origin as sent, "" when absent
};

// Reads the request up to its blank line and writes the answer. Bytes that follow the request
// stay in `stream` for the frame reader. Throws std::length_error for a line over the limit and
// ConnectionError when the connection fails; nothing is written then. A request without a key
// (header names are read in any case) gets "400 Bad Request" and std::invalid_argument. With
// `allowed_origins`, a request whose Origin is absent or none of them (scheme and host compared
// without regard to case) gets "403 Forbidden" and OriginRefused; none: every Origin is taken.
void WebSocketHandshake(BufferedByteStream& stream,
                        const std::vector<std::string>& allowed_origins = {});

// The Sec-WebSocket-Accept value of a key: Base64 of the SHA-1 of the key followed by the
// WebSocket GUID (28 characters).
std::string GenerateSecWebSocketAccept(const std::string& SecWebSocketKey);
