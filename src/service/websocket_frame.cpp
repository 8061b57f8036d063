/*
 * Reads one WebSocket message from a buffered stream, frame by frame, and writes single-frame text
 * messages. Each header is parsed and checked against FrameReaderLimits for fragment count and
 * size before any payload is read; payload chunks are unmasked as they arrive. After the final
 * frame the text must be valid UTF-8, and a binary message starting with the gzip magic is
 * inflated first under its own limit. A close frame yields an empty string, as does a failed
 * conversion, which is logged; a broken limit is logged and throws ConnectionError.
 */
#include "websocket_frame.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "encoding.h"

namespace {

constexpr int kOpcodeContinuation = 0x0;
constexpr int kOpcodeText = 0x1;
constexpr int kOpcodeBinary = 0x2;
constexpr int kOpcodeClose = 0x8;

uint64_t ReadBigEndian(BufferedByteStream& stream, size_t size,
                       std::chrono::milliseconds stall_limit) {
  unsigned char bytes[8];
  stream.ReadExact(reinterpret_cast<char*>(bytes), size, stall_limit);
  uint64_t value = 0;
  // Big-endian: the extended length bytes 0x01 0x2C give 300.
  for (size_t i = 0; i < size; ++i) value = (value << 8) | bytes[i];
  return value;
}

// Appends `length` payload bytes to `message`, unmasking them. The buffer grows with the bytes
// that really arrive, never by the declared length up front.
void ReadPayload(BufferedByteStream& stream, uint64_t length, bool masked,
                 const std::array<unsigned char, 4>& key, std::chrono::milliseconds stall_limit,
                 std::string& message) {
  uint64_t done = 0;
  while (done < length) {
    const size_t want =
        static_cast<size_t>(std::min<uint64_t>(length - done, BufferedByteStream::kChunkSize));
    const size_t old_size = message.size();
    message.resize(old_size + want);
    const size_t got = stream.ReadPart(message.data() + old_size, want, stall_limit);
    // ReadPart may return fewer bytes than asked, so the string shrinks back to what arrived.
    message.resize(old_size + got);
    // Passing `done` keeps the key's phase across chunks: a chunk starting at payload byte 5
    // begins with key[1].
    if (masked) ApplyWebSocketMask(message.data() + old_size, got, key, done);
    done += got;
  }
}

std::string ToUtf8Text(std::string bytes) {
  if (!platform::IsValidUtf8(bytes)) throw std::runtime_error("The message is not valid UTF-8");
  return bytes;
}

std::string Gunzip(std::string_view data, size_t max_size) {
  z_stream z{};
  // 16 + MAX_WBITS makes zlib expect a gzip header and trailer.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("zlib unavailable");
  // inflateEnd runs on every exit, the throws included.
  const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, inflateEnd);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());

  std::string out;
  for (;;) {
    // One byte of room beyond the limit tells a stream that ends exactly there from a larger one.
    const size_t old_size = out.size();
    // The buffer doubles from 16384 but never passes max_size + 1; with max_size 100000 the steps
    // are 16384, 16384, 32768, then 34465, which reaches 100001. Since out.size() never exceeds
    // max_size here, step is at least 1.
    const size_t step = std::min(std::max<size_t>(old_size, 16384), max_size + 1 - old_size);
    out.resize(old_size + step);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + old_size);
    z.avail_out = static_cast<uInt>(step);
    const int status = inflate(&z, Z_NO_FLUSH);
    out.resize(old_size + step - z.avail_out);
    if (out.size() > max_size) {
      throw std::runtime_error("The gzip message inflates to more than " +
                               std::to_string(max_size) + " bytes");
    }
    if (status == Z_STREAM_END) return out;
    // Output room is always left, so this means the input ended before the gzip stream did.
    if (status == Z_BUF_ERROR) throw std::runtime_error("Incomplete gzip data");
    if (status != Z_OK) {
      throw std::runtime_error(std::string("Corrupt gzip data: ") +
                               (z.msg != nullptr ? z.msg : "error " + std::to_string(status)));
    }
  }
}

}  // namespace

void ApplyWebSocketMask(char* data, size_t size, const std::array<unsigned char, 4>& key,
                        uint64_t offset) {
  unsigned char rotated[8];
  // Starting the rotation at offset % 4 aligns the 8-byte mask with the data: offset 5 gives
  // key[1], key[2], key[3], key[0], repeated. Loading both mask and data with memcpy pairs the
  // same bytes whatever the machine's byte order.
  for (size_t i = 0; i < 8; ++i) rotated[i] = key[(offset + i) % 4];
  uint64_t mask;
  std::memcpy(&mask, rotated, sizeof mask);
  size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    uint64_t word;
    std::memcpy(&word, data + i, sizeof word);
    word ^= mask;
    std::memcpy(data + i, &word, sizeof word);
  }
  for (; i < size; ++i) data[i] = static_cast<char>(data[i] ^ rotated[i % 8]);
}

std::string DecodeBinaryPayload(std::string_view payload, size_t max_inflated_size) {
  // 0x1F 0x8B is the gzip magic; any other binary payload must already be UTF-8.
  if (payload.size() >= 2 && static_cast<unsigned char>(payload[0]) == 0x1F &&
      static_cast<unsigned char>(payload[1]) == 0x8B) {
    return ToUtf8Text(Gunzip(payload, max_inflated_size));
  }
  return ToUtf8Text(std::string(payload));
}

std::string DecodeWebSocketFrame(BufferedByteStream& stream, const LogFunction& log,
                                 const FrameReaderLimits& limits) {
  const auto stall = limits.stall_limit;
  std::string message;
  int message_opcode = kOpcodeContinuation;
  bool first_frame = true;
  bool fin = false;
  for (uint32_t frames = 1; !fin; ++frames) {
    // Checked before the header is read: with max_fragments 4, the fifth frame throws without
    // being read.
    if (frames > limits.max_fragments) {
      log("Conexão encerrada: mensagem WebSocket em mais de " +
          std::to_string(limits.max_fragments) + " quadros.");
      throw ConnectionError("WebSocket message in too many frames");
    }
    unsigned char header[2];
    // Only the first header bytes may wait indefinitely for an idle client; every later read is
    // bounded by the stall limit.
    stream.ReadExact(reinterpret_cast<char*>(header), 2, std::nullopt);
    fin = (header[0] & 0x80) != 0;
    const int opcode = header[0] & 0x0F;
    const bool masked = (header[1] & 0x80) != 0;
    uint64_t length = header[1] & 0x7F;
    if (length == 126) {
      length = ReadBigEndian(stream, 2, stall);
    } else if (length == 127) {
      length = ReadBigEndian(stream, 8, stall);
    }

    // The first frame and any later frame that is neither close nor continuation restart the
    // message and set its opcode; a message that begins with a continuation is decoded as text.
    if (opcode != kOpcodeClose && (first_frame || opcode != kOpcodeContinuation)) {
      // A new data frame before the end of the last message replaces that message.
      message.clear();
      message_opcode = opcode;
    }
    first_frame = false;

    const uint64_t total = (opcode == kOpcodeClose ? 0 : message.size()) + length;
    // Checking `length` alone catches a declared 64-bit length that would make `total` wrap.
    if (length > limits.max_message_size || total > limits.max_message_size) {
      log("Conexão encerrada: mensagem WebSocket de " + std::to_string(std::max(length, total)) +
          " bytes, acima do limite de " + std::to_string(limits.max_message_size) + " bytes.");
      throw ConnectionError("WebSocket message too long");
    }

    std::array<unsigned char, 4> key{};
    if (masked) stream.ReadExact(reinterpret_cast<char*>(key.data()), key.size(), stall);

    // A close discards any partial message, so an empty result means a close, an empty message or
    // a failed conversion alike.
    if (opcode == kOpcodeClose) {
      // The close frame's own bytes are no message; whatever follows them is.
      stream.Skip(length, stall);
      return {};
    }
    ReadPayload(stream, length, masked, key, stall, message);
  }

  if (message.empty()) return {};
  try {
    return message_opcode == kOpcodeBinary ? DecodeBinaryPayload(message, limits.max_inflated_size)
                                           : ToUtf8Text(std::move(message));
  } catch (const std::exception& error) {
    log(std::string("Erro na conversão: ") + error.what());
    return {};
  }
}

std::string EncodeTextFrame(std::string_view utf8) {
  const uint64_t n = utf8.size();
  std::string frame;
  frame.reserve(n + 10);
  // FIN set with the text opcode and no mask.
  frame.push_back(static_cast<char>(0x80 | kOpcodeText));
  if (n <= 125) {
    frame.push_back(static_cast<char>(n));
  } else {
    // 300 bytes give 0x81 0x7E 0x01 0x2C before the payload; above 65535 the marker is 127,
    // followed by eight length bytes, which is why the reserve allows ten.
    const size_t length_bytes = n <= 0xFFFF ? 2 : 8;
    frame.push_back(static_cast<char>(length_bytes == 2 ? 126 : 127));
    for (size_t i = length_bytes; i-- > 0;) frame.push_back(static_cast<char>(n >> (8 * i)));
  }
  frame.append(utf8);
  return frame;
}

void SendClientMessage(BufferedByteStream& stream, const std::string& pMsg) {
  // The whole frame goes to the stream in one WriteAll.
  stream.WriteAll(EncodeTextFrame(pMsg));
}
