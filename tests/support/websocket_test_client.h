// Test clients for the service's TLS WebSocket endpoint (OpenSSL, blocking I/O with time-outs).
// WebSocketTestClient speaks TLS and sends exact bytes: whole frames of any opcode, masked or
// not, fragmented, gzip-compressed, or anything raw. It reads back the service's frames.
// TcpTestClient speaks plain TCP, to check what a client without TLS gets.
// Every wait has a time-out, so a test fails instead of hanging. SIGPIPE is ignored in the test
// process, so writing to a connection the service has closed only fails.
#pragma once

#include <openssl/ssl.h>

#include <array>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace ws {

inline constexpr int kContinuation = 0x0;
inline constexpr int kText = 0x1;
inline constexpr int kBinary = 0x2;
inline constexpr int kClose = 0x8;
inline constexpr int kPing = 0x9;
inline constexpr int kPong = 0xA;

// The key of the example in RFC 6455 (section 1.3) and the accept value the server must send.
inline constexpr char kSampleKey[] = "dGhlIHNhbXBsZSBub25jZQ==";
inline constexpr char kSampleAccept[] = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";
// The masking key of the example of RFC 6455, section 5.7.
inline constexpr std::array<unsigned char, 4> kSampleMask{0x37, 0xfa, 0x21, 0x3d};

inline constexpr std::chrono::milliseconds kDefaultTimeout = std::chrono::seconds(20);

struct FrameOptions {
  bool fin = true;
  bool masked = true;
  std::array<unsigned char, 4> mask = kSampleMask;
};
// A masked frame that is not the last of its message.
inline FrameOptions NotFinal() {
  FrameOptions options;
  options.fin = false;
  return options;
}
// A final frame sent without masking.
inline FrameOptions Unmasked() {
  FrameOptions options;
  options.masked = false;
  return options;
}

// The bytes of one client frame: `opcode` (any 0-15), the shortest length form, the masking key
// and the payload masked with it when `masked`.
std::string MakeFrame(int opcode, std::string_view payload, const FrameOptions& options = {});
// `data` as one gzip (RFC 1952) member.
std::string Gzip(std::string_view data);
// A browser's upgrade request for `path` with `key`; `extra_headers` (each line ending in CR LF)
// go just before the blank line.
std::string UpgradeRequest(std::string_view key = kSampleKey, std::string_view extra_headers = "",
                           std::string_view path = "/");
// The exact answer the service gives to an upgrade request with that accept value.
std::string ExpectedUpgradeResponse(std::string_view accept = kSampleAccept);

// A frame as the server sent it.
struct ServerFrame {
  bool fin = false;
  int opcode = -1;
  bool masked = false;
  std::string header;   // the raw bytes before the payload (2, 4 or 10 when unmasked)
  std::string payload;  // unmasked
};

}  // namespace ws

// The TLS versions a client offers: TLS 1.2 alone unless told otherwise.
struct TlsVersions {
  int min = TLS1_2_VERSION;
  int max = TLS1_2_VERSION;
};

class WebSocketTestClient {
 public:
  // Connects to host:port and completes the TLS handshake (no certificate check, no client
  // certificate). Throws std::runtime_error when either fails; for a refused handshake the
  // message carries OpenSSL's reason, e.g. "tlsv1 alert protocol version".
  explicit WebSocketTestClient(int port, TlsVersions versions = {},
                               const std::string& host = "127.0.0.1");
  ~WebSocketTestClient();
  WebSocketTestClient(const WebSocketTestClient&) = delete;
  WebSocketTestClient& operator=(const WebSocketTestClient&) = delete;

  // The negotiated version, e.g. "TLSv1.2".
  std::string TlsVersion() const;
  // The common names of the certificates the server sent, its own first.
  std::vector<std::string> ServerCertificateNames() const;

  // Raw bytes, in one TLS write.
  void SendRaw(std::string_view bytes);
  // Reads exactly `size` bytes / everything up to and including `terminator`. Throw
  // std::runtime_error on time-out or when the server closes the connection first.
  std::string ReadExactly(size_t size, std::chrono::milliseconds timeout = ws::kDefaultTimeout);
  std::string ReadUntil(std::string_view terminator,
                        std::chrono::milliseconds timeout = ws::kDefaultTimeout);
  // Everything received until the server closes the connection. Throws std::runtime_error when
  // it is still open after `timeout`.
  std::string ReadUntilClosed(std::chrono::milliseconds timeout = ws::kDefaultTimeout);

  // Sends UpgradeRequest(key) and returns the answer up to and including its blank line.
  std::string Upgrade(std::string_view key = ws::kSampleKey);
  void SendFrame(int opcode, std::string_view payload, const ws::FrameOptions& options = {});
  // One masked, final text frame.
  void SendText(std::string_view text) { SendFrame(ws::kText, text); }
  ws::ServerFrame ReadFrame(std::chrono::milliseconds timeout = ws::kDefaultTimeout);
  // The payload of the next frame; throws std::runtime_error unless it is a final, unmasked
  // text frame.
  std::string ReadText(std::chrono::milliseconds timeout = ws::kDefaultTimeout);

  // Drops the TCP connection at once, without the TLS close alert (a vanishing browser).
  void Abort();

 private:
  // Appends what the next TLS read brings to pending_; false on time-out.
  bool Fill(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::string pending_;
};

// A plain TCP connection to host:port.
class TcpTestClient {
 public:
  explicit TcpTestClient(int port, const std::string& host = "127.0.0.1");
  ~TcpTestClient();
  TcpTestClient(const TcpTestClient&) = delete;
  TcpTestClient& operator=(const TcpTestClient&) = delete;

  void Send(std::string_view bytes);
  // Everything received until the server closes the connection. Throws std::runtime_error when
  // it is still open after `timeout`.
  std::string ReadUntilClosed(std::chrono::milliseconds timeout = ws::kDefaultTimeout);

 private:
  int fd_ = -1;
};

// True when a TCP connection to host:port is accepted now.
bool CanConnect(int port, const std::string& host = "127.0.0.1");
