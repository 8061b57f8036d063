// The WebSocket frame codec: reads one client message (one or more frames) as text, and writes a
// text message as one unmasked frame.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "byte_stream.h"

// Writes one line to the service log.
using LogFunction = std::function<void(const std::string&)>;

// Largest message that can be taken in at all, in bytes: buffers are sized by a 32-bit count.
inline constexpr uint64_t kMaxMessageSize = (uint64_t{1} << 31) - 1;
// Largest message taken in by default. Requests are small JSON objects; the largest, a PDF to
// print in base64, stays far below this.
inline constexpr uint64_t kDefaultMessageSize = uint64_t{64} << 20;
// Most frames one message may come in by default: a client that fragments the largest message
// in pieces of 4 KiB stays within it, while a flood of empty fragments is cut short.
inline constexpr uint32_t kDefaultMessageFragments = 16384;

struct FrameReaderLimits {
  // Longest silence of the peer in the middle of a frame before the connection is given up.
  std::chrono::milliseconds stall_limit = std::chrono::seconds(30);
  // Largest text a gzip message may inflate to; more counts as a conversion failure.
  size_t max_inflated_size = 16 * 1024 * 1024;
  // Longest message (the payloads of its frames together); a longer one closes the connection.
  // Never above kMaxMessageSize.
  uint64_t max_message_size = kDefaultMessageSize;
  // Most frames read for one message, every frame counted (replaced fragments and a closing
  // close frame too); one more closes the connection.
  uint32_t max_fragments = kDefaultMessageFragments;
};

// Reads the next client message and returns its text: the payloads of its frames joined,
// unmasked, decoded from UTF-8 (a binary message starting with the gzip magic is inflated
// first). Empty for a close frame (whose bytes are dropped), an empty payload, or text that cannot
// be converted; a conversion failure writes "Erro na conversão: " and the reason to `log`.
// A frame's first two bytes are awaited without limit, the rest under `limits.stall_limit`.
// Bytes that follow the message stay in `stream` for the next call.
// Throws ConnectionError when the connection fails, the peer stalls mid-frame, or the message is
// longer than `limits.max_message_size` or comes in more than `limits.max_fragments` frames
// (these last two are logged).
std::string DecodeWebSocketFrame(BufferedByteStream& stream, const LogFunction& log,
                                 const FrameReaderLimits& limits = {});

// The frame that carries `utf8` as one text message: FIN, opcode 1, unmasked, the shortest
// length form.
std::string EncodeTextFrame(std::string_view utf8);

// Sends `pMsg` (UTF-8) as one text frame in a single write. Throws ConnectionError on failure.
void SendClientMessage(BufferedByteStream& stream, const std::string& pMsg);

// The text of a binary message: gzip data (first bytes 0x1F 0x8B) is inflated, then the bytes are
// checked as UTF-8. Throws std::runtime_error when they cannot be converted, including gzip data
// that inflates to more than `max_inflated_size` bytes.
std::string DecodeBinaryPayload(std::string_view payload, size_t max_inflated_size);

// XORs payload bytes with the masking key; `offset` is the position of data[0] in the payload.
void ApplyWebSocketMask(char* data, size_t size, const std::array<unsigned char, 4>& key,
                        uint64_t offset);
