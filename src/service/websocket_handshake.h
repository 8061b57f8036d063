// The WebSocket opening handshake, server side: the browser's HTTP upgrade request in, the
// "101 Switching Protocols" answer out. Nothing of the request is validated but the key.
#pragma once

#include <cstddef>
#include <string>

#include "byte_stream.h"

// Longest request line taken, in characters (without its line end).
inline constexpr size_t kMaxHandshakeLineLength = 16384;

// Reads the request up to its blank line and writes the answer. Bytes that follow the request
// stay in `stream` for the frame reader. Throws std::length_error for a line over the limit and
// ConnectionError when the connection fails; nothing is written then.
void WebSocketHandshake(BufferedByteStream& stream);

// The Sec-WebSocket-Accept value of a key: Base64 of the SHA-1 of the key followed by the
// WebSocket GUID (28 characters).
std::string GenerateSecWebSocketAccept(const std::string& SecWebSocketKey);
