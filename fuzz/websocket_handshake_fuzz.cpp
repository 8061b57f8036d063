// Any bytes as a browser's upgrade request: either the one "101" answer, with the accept value of
// some key, the "400" of a request without a key, or an error without any answer.
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "memory_stream.h"
#include "websocket_handshake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryStream memory({reinterpret_cast<const char*>(data), size});
  BufferedByteStream stream(memory);
  try {
    WebSocketHandshake(stream);
  } catch (const ConnectionError&) {
    if (!memory.written().empty()) std::abort();
    return 0;
  } catch (const std::length_error&) {
    if (!memory.written().empty()) std::abort();
    return 0;
  } catch (const std::invalid_argument&) {
    if (memory.written() !=
        "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n") {
      std::abort();
    }
    return 0;
  }
  const std::string& answer = memory.written();
  static const std::string kStart = "HTTP/1.1 101 Switching Protocols\r\n";
  if (answer.compare(0, kStart.size(), kStart) != 0 || !answer.ends_with("\r\n\r\n")) std::abort();
  return 0;
}
