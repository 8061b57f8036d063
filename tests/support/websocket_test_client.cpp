#include "websocket_test_client.h"

#include <openssl/err.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "tcp_socket.h"
#include "test_sockets.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string TlsReason() {
  const unsigned long code = ERR_peek_last_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  return reason != nullptr ? reason : "no TLS reason";
}

int ConnectOrThrow(const std::string& host, int port) {
  std::string error;
  const int fd = ConnectTcp(host, port, error);
  if (fd < 0) {
    throw std::runtime_error("cannot connect to " + host + ":" + std::to_string(port) + ": " +
                             error);
  }
  return fd;
}

std::chrono::milliseconds Left(Clock::time_point deadline) {
  return std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
}

}  // namespace

namespace ws {

std::string MakeFrame(int opcode, std::string_view payload, const FrameOptions& options) {
  std::string frame;
  frame.push_back(static_cast<char>((options.fin ? 0x80 : 0x00) | (opcode & 0x0F)));
  const unsigned char mask_bit = options.masked ? 0x80 : 0x00;
  const uint64_t n = payload.size();
  if (n <= 125) {
    frame.push_back(static_cast<char>(mask_bit | n));
  } else {
    const int length_bytes = n <= 0xFFFF ? 2 : 8;
    frame.push_back(static_cast<char>(mask_bit | (length_bytes == 2 ? 126 : 127)));
    for (int i = length_bytes - 1; i >= 0; --i) frame.push_back(static_cast<char>(n >> (8 * i)));
  }
  if (!options.masked) return frame.append(payload);
  frame.append(reinterpret_cast<const char*>(options.mask.data()), 4);
  for (size_t i = 0; i < payload.size(); ++i) {
    frame.push_back(static_cast<char>(payload[i] ^ options.mask[i % 4]));
  }
  return frame;
}

std::string Gzip(std::string_view data) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

std::string UpgradeRequest(std::string_view key, std::string_view extra_headers,
                           std::string_view path) {
  return std::string("GET ") + std::string(path) +
         " HTTP/1.1\r\n"
         "Host: localhost\r\n"
         "Upgrade: websocket\r\n"
         "Connection: Upgrade\r\n"
         "Sec-WebSocket-Key: " +
         std::string(key) +
         "\r\n"
         "Sec-WebSocket-Version: 13\r\n"
         "Origin: https://pdv.example\r\n" +
         std::string(extra_headers) + "\r\n";
}

std::string ExpectedUpgradeResponse(std::string_view accept) {
  return "HTTP/1.1 101 Switching Protocols\r\n"
         "Upgrade: websocket\r\n"
         "Connection: Upgrade\r\n"
         "Sec-WebSocket-Accept: " +
         std::string(accept) +
         "\r\n"
         "Access-Control-Allow-Origin: *\r\n"
         "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
         "Access-Control-Allow-Headers: Content-Type\r\n"
         "Access-Control-Allow-Credentials: true\r\n"
         "\r\n";
}

}  // namespace ws

WebSocketTestClient::WebSocketTestClient(int port, TlsVersions versions, const std::string& host) {
  fd_ = ConnectOrThrow(host, port);
  const auto fail = [this](const std::string& what) {
    const std::string reason = TlsReason();
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
    CloseTcp(fd_);
    throw std::runtime_error(what + ": " + reason);
  };
  ctx_ = SSL_CTX_new(TLS_client_method());
  ssl_ = ctx_ != nullptr ? SSL_new(ctx_) : nullptr;
  if (ssl_ == nullptr) fail("cannot create the TLS client");
  // Versions below TLS 1.2 are only offered at security level 0.
  if (versions.min < TLS1_2_VERSION) SSL_set_security_level(ssl_, 0);
  SSL_set_min_proto_version(ssl_, versions.min);
  SSL_set_max_proto_version(ssl_, versions.max);
  SSL_set_fd(ssl_, fd_);
  SetReceiveTimeout(fd_, ws::kDefaultTimeout);
  SetSendTimeout(fd_, ws::kDefaultTimeout);
  ERR_clear_error();
  if (SSL_connect(ssl_) != 1) fail("TLS handshake failed");
}

WebSocketTestClient::~WebSocketTestClient() {
  SSL_free(ssl_);
  SSL_CTX_free(ctx_);
  if (fd_ >= 0) CloseTcp(fd_);
}

std::string WebSocketTestClient::TlsVersion() const { return SSL_get_version(ssl_); }

std::vector<std::string> WebSocketTestClient::ServerCertificateNames() const {
  std::vector<std::string> names;
  STACK_OF(X509)* chain = SSL_get_peer_cert_chain(ssl_);
  for (int i = 0; i < sk_X509_num(chain); ++i) {
    char name[256] = "";
    X509_NAME_get_text_by_NID(X509_get_subject_name(sk_X509_value(chain, i)), NID_commonName, name,
                              sizeof name);
    names.emplace_back(name);
  }
  return names;
}

void WebSocketTestClient::SendRaw(std::string_view bytes) {
  if (bytes.empty()) return;
  ERR_clear_error();
  if (SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) <= 0) {
    throw std::runtime_error("TLS write failed: " + TlsReason());
  }
}

bool WebSocketTestClient::Fill(Clock::time_point deadline) {
  char buffer[16384];
  for (;;) {
    const auto left = Left(deadline);
    if (left.count() <= 0) return false;
    SetReceiveTimeout(fd_, left);
    ERR_clear_error();
    const int got = SSL_read(ssl_, buffer, sizeof buffer);
    if (got > 0) {
      pending_.append(buffer, static_cast<size_t>(got));
      return true;
    }
    const int error = SSL_get_error(ssl_, got);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      throw std::runtime_error("connection closed by the server");
    }
  }
}

std::string WebSocketTestClient::ReadExactly(size_t size, std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (pending_.size() < size) {
    if (!Fill(deadline)) throw std::runtime_error("timed out waiting for the server");
  }
  std::string bytes = pending_.substr(0, size);
  pending_.erase(0, size);
  return bytes;
}

std::string WebSocketTestClient::ReadUntil(std::string_view terminator,
                                           std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  size_t found;
  while ((found = pending_.find(terminator)) == std::string::npos) {
    if (!Fill(deadline)) throw std::runtime_error("timed out waiting for the server");
  }
  return ReadExactly(found + terminator.size(), timeout);
}

std::string WebSocketTestClient::ReadUntilClosed(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  try {
    while (Fill(deadline)) {
    }
  } catch (const std::runtime_error&) {
    return std::exchange(pending_, {});
  }
  throw std::runtime_error("the server kept the connection open");
}

std::string WebSocketTestClient::Upgrade(std::string_view key) {
  SendRaw(ws::UpgradeRequest(key));
  return ReadUntil("\r\n\r\n");
}

void WebSocketTestClient::SendFrame(int opcode, std::string_view payload,
                                    const ws::FrameOptions& options) {
  SendRaw(ws::MakeFrame(opcode, payload, options));
}

ws::ServerFrame WebSocketTestClient::ReadFrame(std::chrono::milliseconds timeout) {
  ws::ServerFrame frame;
  frame.header = ReadExactly(2, timeout);
  const auto b0 = static_cast<unsigned char>(frame.header[0]);
  const auto b1 = static_cast<unsigned char>(frame.header[1]);
  frame.fin = (b0 & 0x80) != 0;
  frame.opcode = b0 & 0x0F;
  frame.masked = (b1 & 0x80) != 0;
  uint64_t length = b1 & 0x7F;
  if (length >= 126) {
    const std::string extended = ReadExactly(length == 126 ? 2 : 8, timeout);
    frame.header += extended;
    length = 0;
    for (char c : extended) length = (length << 8) | static_cast<unsigned char>(c);
  }
  std::string mask;
  if (frame.masked) frame.header += mask = ReadExactly(4, timeout);
  frame.payload = ReadExactly(static_cast<size_t>(length), timeout);
  for (size_t i = 0; !mask.empty() && i < frame.payload.size(); ++i)
    frame.payload[i] ^= mask[i % 4];
  return frame;
}

std::string WebSocketTestClient::ReadText(std::chrono::milliseconds timeout) {
  const ws::ServerFrame frame = ReadFrame(timeout);
  if (!frame.fin || frame.opcode != ws::kText || frame.masked) {
    throw std::runtime_error("expected a final unmasked text frame, got opcode " +
                             std::to_string(frame.opcode));
  }
  return frame.payload;
}

void WebSocketTestClient::Abort() {
  if (fd_ >= 0) CloseTcp(fd_);
  fd_ = -1;
}

TcpTestClient::TcpTestClient(int port, const std::string& host) : fd_(ConnectOrThrow(host, port)) {}

TcpTestClient::~TcpTestClient() { CloseTcp(fd_); }

void TcpTestClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    const long sent = SendToSocket(fd_, bytes.data(), bytes.size());
    if (sent < 0 && IsWouldBlock(LastSocketError())) {
      WaitForSocket(fd_, POLLOUT, std::nullopt);
      continue;
    }
    if (sent <= 0) throw std::runtime_error("TCP send failed");
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
}

std::string TcpTestClient::ReadUntilClosed(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string received;
  for (;;) {
    const auto left = Left(deadline);
    if (left.count() <= 0 || !WaitForSocket(fd_, POLLIN, left)) {
      throw std::runtime_error("the server kept the connection open");
    }
    char buffer[4096];
    const long got = ReceiveFromSocket(fd_, buffer, sizeof buffer);
    if (got <= 0) return received;  // closed or reset
    received.append(buffer, static_cast<size_t>(got));
  }
}

bool CanConnect(int port, const std::string& host) {
  std::string error;
  const int fd = ConnectTcp(host, port, error);
  if (fd >= 0) CloseTcp(fd);
  return fd >= 0;
}
