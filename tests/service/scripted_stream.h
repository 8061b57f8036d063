// A ByteStream for codec tests: bytes arrive as a script of pieces, each after a pause counted on
// a virtual clock, so pauses and stalls are tested without waiting.
#pragma once

#include <chrono>
#include <deque>
#include <stdexcept>
#include <string>

#include "byte_stream.h"

class ScriptedStream final : public ByteStream {
 public:
  // `bytes` arrive after `pause` of silence.
  ScriptedStream& Then(std::string bytes, std::chrono::milliseconds pause = {}) {
    script_.push_back({std::move(bytes), pause});
    return *this;
  }
  // After the script the peer closes the connection; otherwise it falls silent for ever.
  ScriptedStream& ThenClose() {
    closes_ = true;
    return *this;
  }

  size_t ReadSome(char* buffer, size_t size,
                  std::optional<std::chrono::milliseconds> timeout) override {
    if (script_.empty()) {
      if (closes_) throw ConnectionError("closed by the peer");
      if (timeout) return 0;
      throw std::logic_error("a read would wait for ever: the script is used up");
    }
    Piece& next = script_.front();
    if (timeout && next.pause > *timeout) {
      next.pause -= *timeout;
      return 0;
    }
    next.pause = {};
    const size_t taken = std::min(size, next.bytes.size());
    next.bytes.copy(buffer, taken);
    next.bytes.erase(0, taken);
    if (next.bytes.empty()) script_.pop_front();
    return taken;
  }
  void WriteAll(std::string_view bytes) override {
    written_.append(bytes);
    ++writes_;
  }

  const std::string& written() const { return written_; }
  int writes() const { return writes_; }

 private:
  struct Piece {
    std::string bytes;
    std::chrono::milliseconds pause;
  };
  std::deque<Piece> script_;
  bool closes_ = false;
  std::string written_;
  int writes_ = 0;
};
