// Any bytes from a client as a sequence of WebSocket messages: each read yields valid UTF-8 text
// or an empty message, or ends the connection with ConnectionError; nothing else escapes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "encoding.h"
#include "memory_stream.h"
#include "websocket_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryStream memory({reinterpret_cast<const char*>(data), size});
  BufferedByteStream stream(memory);
  // Small bounds keep every run short; the code paths are those of the production bounds.
  FrameReaderLimits limits;
  limits.max_message_size = 64 * 1024;
  limits.max_inflated_size = 64 * 1024;
  limits.max_fragments = 64;
  const LogFunction log = [](const std::string&) {};
  try {
    for (;;) {
      const std::string text = DecodeWebSocketFrame(stream, log, limits);
      const size_t largest = std::max<size_t>(limits.max_message_size, limits.max_inflated_size);
      if (text.size() > largest || !platform::IsValidUtf8(text)) std::abort();
    }
  } catch (const ConnectionError&) {
    // The peer closed the connection, or sent what ends it.
  }
  return 0;
}
