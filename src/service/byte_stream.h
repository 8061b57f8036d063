// The byte stream under the WebSocket handshake and frame codec. The TLS socket implements it in
// production; tests and benchmarks feed the codec from memory through the same interface.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// The connection itself failed: the peer closed it or vanished, the network failed, the peer
// stalled in the middle of a frame, or it sent what cannot be taken in. The connection cannot be
// used any more; its worker ends.
class ConnectionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Reads at most `size` (> 0) bytes into `buffer`. Waits for the first byte at most `timeout`, or
  // as long as needed when `timeout` is empty. Returns the number of bytes read: 0 only when the
  // wait timed out. Throws ConnectionError when the peer has closed the connection or it failed.
  virtual size_t ReadSome(char* buffer, size_t size,
                          std::optional<std::chrono::milliseconds> timeout) = 0;
  // Writes every byte. Throws ConnectionError on failure.
  virtual void WriteAll(std::string_view bytes) = 0;
};

// A ByteStream with read-ahead: bytes taken from the stream but not consumed by one read stay for
// the next one, so a message that arrives together with the one before it is not lost.
// Not thread-safe: its owner serializes the calls.
class BufferedByteStream {
 public:
  // Largest piece taken from the stream at a time.
  static constexpr size_t kChunkSize = 8192;

  explicit BufferedByteStream(ByteStream& stream) : stream_(stream) {}

  // Up to `size` bytes: read-ahead bytes first; with none, one read of the stream straight into
  // `out`. Waits as ByteStream::ReadSome does; 0 only when the wait timed out.
  size_t ReadSome(char* out, size_t size, std::optional<std::chrono::milliseconds> timeout);
  // Between 1 and `size` bytes, as ReadSome, but a wait longer than `stall_limit` throws
  // ConnectionError.
  size_t ReadPart(char* out, size_t size, std::chrono::milliseconds stall_limit);
  // Exactly `size` bytes. No single wait lasts longer than `stall_limit` (no limit when empty);
  // a longer silence throws ConnectionError.
  void ReadExact(char* out, size_t size, std::optional<std::chrono::milliseconds> stall_limit);
  // Reads and drops `size` bytes, under the same stall limit.
  void Skip(uint64_t size, std::chrono::milliseconds stall_limit);
  // The next line, without its LF and without a CR just before it, waiting as long as needed.
  // Throws std::length_error when the line is longer than `max_length` characters.
  std::string ReadLine(size_t max_length);
  // True when read-ahead bytes are waiting or the stream delivers some within `timeout`; those are
  // kept as read-ahead, nothing is consumed.
  bool DataPending(std::chrono::milliseconds timeout);
  void WriteAll(std::string_view bytes) { stream_.WriteAll(bytes); }

  size_t Buffered() const { return read_ahead_.size() - offset_; }

 private:
  // Appends one read of the stream (at most kChunkSize bytes) to the read-ahead.
  size_t Fill(std::optional<std::chrono::milliseconds> timeout);

  ByteStream& stream_;
  std::string read_ahead_;
  size_t offset_ = 0;  // read_ahead_[0, offset_) is consumed
};
