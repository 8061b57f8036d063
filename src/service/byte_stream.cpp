/*
 * Keeps a read-ahead buffer over a ByteStream. Fill appends one chunk read from the stream to
 * read_ahead_, and each reader takes bytes from read_ahead_ at offset_ before it goes back to the
 * stream. ReadSome skips the buffer when it is empty, ReadExact and ReadLine fill it as they need,
 * ReadPart and Skip turn a timed-out wait into ConnectionError, and DataPending only fills without
 * consuming. Consumed bytes stay in front of offset_ until the next Fill drops them.
 */
#include "byte_stream.h"

#include <algorithm>
#include <cstring>

namespace {

// Shared by ReadPart and ReadExact: a zero-byte read under a stall limit means the wait timed out,
// which in the middle of a frame ends the connection.
[[noreturn]] void ThrowStalled(std::chrono::milliseconds stall_limit) {
  throw ConnectionError("No byte from the peer for " + std::to_string(stall_limit.count()) +
                        " ms in the middle of a frame");
}

}  // namespace

size_t BufferedByteStream::Fill(std::optional<std::chrono::milliseconds> timeout) {
  // Drop what is consumed, so that a client that keeps bytes coming never grows the buffer.
  read_ahead_.erase(0, offset_);
  offset_ = 0;
  // The string grows by a whole chunk first so the stream writes straight into it; e.g. 100
  // unconsumed bytes become 8292, then shrink back to 100 + got.
  const size_t old_size = read_ahead_.size();
  read_ahead_.resize(old_size + kChunkSize);
  size_t got = 0;
  try {
    got = stream_.ReadSome(read_ahead_.data() + old_size, kChunkSize, timeout);
  } catch (...) {
    // On a thrown read the unused chunk space is given back, so Buffered() never counts bytes the
    // stream did not write.
    read_ahead_.resize(old_size);
    throw;
  }
  read_ahead_.resize(old_size + got);
  return got;
}

size_t BufferedByteStream::ReadSome(char* out, size_t size,
                                    std::optional<std::chrono::milliseconds> timeout) {
  if (size == 0) return 0;
  // With nothing buffered, the read goes straight into `out` and avoids a copy through
  // read_ahead_.
  if (Buffered() == 0) return stream_.ReadSome(out, size, timeout);
  const size_t taken = std::min(size, Buffered());
  std::memcpy(out, read_ahead_.data() + offset_, taken);
  offset_ += taken;
  return taken;
}

size_t BufferedByteStream::ReadPart(char* out, size_t size, std::chrono::milliseconds stall_limit) {
  const size_t got = ReadSome(out, size, stall_limit);
  if (got == 0 && size > 0) ThrowStalled(stall_limit);
  return got;
}

void BufferedByteStream::ReadExact(char* out, size_t size,
                                   std::optional<std::chrono::milliseconds> stall_limit) {
  while (size > 0) {
    // Fill is called only when the buffer is empty, so each call either adds bytes or reports the
    // timeout.
    if (Buffered() == 0 && Fill(stall_limit) == 0) ThrowStalled(*stall_limit);
    const size_t taken = std::min(size, Buffered());
    std::memcpy(out, read_ahead_.data() + offset_, taken);
    offset_ += taken;
    out += taken;
    size -= taken;
  }
}

void BufferedByteStream::Skip(uint64_t size, std::chrono::milliseconds stall_limit) {
  char sink[kChunkSize];
  while (size > 0) {
    // Each pass drops at most one chunk through the stack buffer; ReadPart returns at least 1 or
    // throws, so `size` shrinks on every pass.
    size -= ReadPart(sink, static_cast<size_t>(std::min<uint64_t>(size, kChunkSize)), stall_limit);
  }
}

std::string BufferedByteStream::ReadLine(size_t max_length) {
  size_t scanned = 0;  // unconsumed bytes already searched for the LF
  for (;;) {
    const char* start = read_ahead_.data() + offset_;
    // Searching only from `scanned` keeps a line that arrives over many chunks from being searched
    // again from its start each time.
    const void* lf = std::memchr(start + scanned, '\n', Buffered() - scanned);
    if (lf != nullptr) {
      size_t length = static_cast<const char*>(lf) - start;
      const size_t consumed = length + 1;
      // `consumed` still counts the CR; e.g. "Host: x\r\n" finds the LF at 8, consumes 9 bytes and
      // returns 7 characters.
      if (length > 0 && start[length - 1] == '\r') --length;
      if (length > max_length) throw std::length_error("Header line longer than the limit");
      std::string line(start, length);
      offset_ += consumed;
      return line;
    }
    // Even a CR at the very end cannot bring the line back within the limit.
    if (Buffered() > max_length + 1) throw std::length_error("Header line longer than the limit");
    // Fill waits without limit here, so the caller waits until the LF arrives or the stream
    // throws.
    scanned = Buffered();
    Fill(std::nullopt);
  }
}

bool BufferedByteStream::DataPending(std::chrono::milliseconds timeout) {
  // Bytes fetched here stay in read_ahead_, so the next read returns them first.
  return Buffered() > 0 || Fill(timeout) > 0;
}
