// A ByteStream over a fuzzer's input: the bytes arrive in pieces whose sizes the input's first
// byte chooses, so split headers and split payloads are reached; after the last byte the peer
// closes the connection. What the code under test writes is kept.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "byte_stream.h"

class MemoryStream final : public ByteStream {
 public:
  // `data` must outlive the stream.
  explicit MemoryStream(std::string_view data) {
    if (!data.empty()) {
      piece_ = 1 + static_cast<unsigned char>(data[0]) % 64;
      if (static_cast<unsigned char>(data[0]) >= 128) piece_ = BufferedByteStream::kChunkSize;
      data.remove_prefix(1);
    }
    data_ = data;
  }

  size_t ReadSome(char* buffer, size_t size, std::optional<std::chrono::milliseconds>) override {
    if (data_.empty()) throw ConnectionError("closed by the peer");
    const size_t taken = std::min({size, piece_, data_.size()});
    std::memcpy(buffer, data_.data(), taken);
    data_.remove_prefix(taken);
    return taken;
  }
  void WriteAll(std::string_view bytes) override { written_.append(bytes); }

  const std::string& written() const { return written_; }

 private:
  std::string_view data_;
  size_t piece_ = BufferedByteStream::kChunkSize;
  std::string written_;
};
