// The WebSocket frame codec on memory: decoding masked client frames and encoding replies, beside
// a plain memcpy of the same size as the yardstick.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "byte_stream.h"
#include "websocket_frame.h"

namespace {

// Hands out one frame's bytes, in pieces as large as asked for.
class MemoryStream final : public ByteStream {
 public:
  // Keeps a reference to the caller's frame, which must outlive the stream; the benchmark's frame
  // lives for the whole run.
  explicit MemoryStream(const std::string& bytes) : bytes_(bytes) {}
  size_t ReadSome(char* buffer, size_t size, std::optional<std::chrono::milliseconds>) override {
    // Reading past the one frame ends the connection, as a closed peer would, so a decoder that
    // asked for more than the frame holds would show up as an error.
    if (position_ == bytes_.size()) throw ConnectionError("end of the frame");
    // Hands out whatever is asked for, up to what remains; the buffered stream above it decides
    // the piece sizes.
    const size_t taken = std::min(size, bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, taken);
    position_ += taken;
    return taken;
  }
  // Decoding writes nothing back, so the written bytes are dropped.
  void WriteAll(std::string_view) override {}

 private:
  const std::string& bytes_;
  size_t position_ = 0;
};

// A masked client text frame carrying `size` bytes of ASCII JSON-like text.
std::string MaskedFrame(size_t size) {
  std::string payload;
  while (payload.size() < size) payload += R"({"route":"/print","data":"JVBERi0xLjQK"},)";
  payload.resize(size);
  const unsigned char key[4] = {0x37, 0xfa, 0x21, 0x3d};
  std::string frame = "\x81";
  // Mask bit set with the length code 127, so the next eight bytes carry the length big-endian;
  // every size uses this long form, e.g. 1024 gives six zero bytes, then 0x04, 0x00.
  frame.push_back(static_cast<char>(0x80 | 127));
  for (int i = 7; i >= 0; --i) frame.push_back(static_cast<char>(uint64_t{size} >> (8 * i)));
  frame.append(reinterpret_cast<const char*>(key), 4);
  // Each payload byte is XORed with key byte i % 4, the masking a client frame must carry and the
  // decoder must undo.
  for (size_t i = 0; i < size; ++i) frame.push_back(static_cast<char>(payload[i] ^ key[i % 4]));
  return frame;
}

void BM_DecodeMaskedFrame(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const std::string frame = MaskedFrame(size);
  const LogFunction log = [](const std::string&) {};
  for (auto _ : state) {
    // A fresh stream each iteration, because the position only moves forward; building it is
    // inside the timed loop.
    MemoryStream memory(frame);
    BufferedByteStream stream(memory);
    std::string text = DecodeWebSocketFrame(stream, log);
    benchmark::DoNotOptimize(text.data());
  }
  // Only payload bytes are counted, not the 14 header and key bytes, so the rate compares directly
  // with the memcpy of the same size.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

void BM_EncodeTextFrame(benchmark::State& state) {
  const std::string text(static_cast<size_t>(state.range(0)), 'r');
  for (auto _ : state) {
    std::string frame = EncodeTextFrame(text);
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Memcpy(benchmark::State& state) {
  const std::string source(static_cast<size_t>(state.range(0)), 'm');
  std::string target(source.size(), '\0');
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    // Makes the copy's writes count as observed, so the memcpy cannot be dropped as having no
    // effect.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

// 1 KiB, 64 KiB and 1 MiB payloads, shared by all three benchmarks.
#define PAYLOAD_SIZES Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)
BENCHMARK(BM_DecodeMaskedFrame)->PAYLOAD_SIZES;
BENCHMARK(BM_EncodeTextFrame)->PAYLOAD_SIZES;
BENCHMARK(BM_Memcpy)->PAYLOAD_SIZES;

}  // namespace
