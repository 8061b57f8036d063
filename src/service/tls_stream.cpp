#include "tls_stream.h"

#include <openssl/err.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "files.h"
#include "tcp_socket.h"

namespace {

// The first error queued is the cause; later ones only tell where it surfaced.
std::string TlsError() {
  const unsigned long code = ERR_peek_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  return reason != nullptr ? reason : "unknown TLS error";
}

// A socket BIO whose writes use MSG_NOSIGNAL: a peer that has gone makes a write fail with
// EPIPE instead of killing the process, whatever thread writes.
TlsSocketStream::Socket& SocketOf(BIO* bio) {
  return *static_cast<TlsSocketStream::Socket*>(BIO_get_data(bio));
}

int BioWrite(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  const long written = SendToSocket(SocketOf(bio).fd, data, static_cast<size_t>(size));
  if (written < 0 && IsWouldBlock(LastSocketError())) BIO_set_retry_write(bio);
  return static_cast<int>(written);
}

int BioRead(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  const TlsSocketStream::Socket& socket = SocketOf(bio);
  const long got = socket.wait_in_receive
                       ? ReceiveFromSocketWaiting(socket.fd, data, static_cast<size_t>(size))
                       : ReceiveFromSocket(socket.fd, data, static_cast<size_t>(size));
  if (got < 0 && IsWouldBlock(LastSocketError())) BIO_set_retry_read(bio);
  return static_cast<int>(got);
}

long BioControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int BioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

BIO_METHOD* SocketMethod() {
  static BIO_METHOD* const method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "socket, no SIGPIPE");
    if (m == nullptr) return m;
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    BIO_meth_set_ctrl(m, BioControl);
    BIO_meth_set_create(m, BioCreate);
    return m;
  }();
  return method;
}

std::string DescribeFailure(int ssl_error) {
  switch (ssl_error) {
    case SSL_ERROR_ZERO_RETURN:
      return "The peer closed the connection";
    case SSL_ERROR_SYSCALL:
      return LastSocketError() != 0 ? SocketErrorText(LastSocketError())
                                    : "The peer closed the connection";
    default:
      return TlsError();
  }
}

int RefusePassPhrase(char*, int, int, void*) { return 0; }

// Forward secrecy and authenticated encryption only: the ECDHE suites of Mozilla's
// "intermediate" profile for TLS 1.2, the client's order of preference among them.
constexpr char kCipherList[] =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";
constexpr char kGroupList[] = "X25519:P-256:P-384";

}  // namespace

bool StartTlsWithoutConfigurationFile() {
  return OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
}

TlsServerContext::TlsServerContext(const std::filesystem::path& base_dir) {
  std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> ctx(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (!ctx) throw std::runtime_error("Cannot create the TLS context: " + TlsError());
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx.get(), TLS1_2_VERSION);
  // Set here rather than left to the system's OpenSSL configuration, which differs by machine.
  SSL_CTX_set_security_level(ctx.get(), 2);
  if (SSL_CTX_set_cipher_list(ctx.get(), kCipherList) != 1 ||
      SSL_CTX_set1_groups_list(ctx.get(), kGroupList) != 1) {
    throw std::runtime_error("Cannot set the TLS ciphers: " + TlsError());
  }
  // No renegotiation at all, client-initiated or not; no TLS compression.
  SSL_CTX_set_options(ctx.get(), SSL_OP_NO_RENEGOTIATION | SSL_OP_NO_COMPRESSION);
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  // One receive takes a whole record, header and body, and whatever follows it: every read asks
  // OpenSSL first and waits on the socket only when it wants more.
  SSL_CTX_set_read_ahead(ctx.get(), 1);
  // An idle connection holds no record buffers: a page may keep many open.
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_RELEASE_BUFFERS);
  // The key is stored unencrypted; never ask a terminal for a pass phrase.
  SSL_CTX_set_default_passwd_cb(ctx.get(), RefusePassPhrase);

  const auto folder = base_dir / "Certificado";
  const auto certificate = folder / "server_cert.pem";
  const auto key = folder / "server_key.pem";
  const auto ca = folder / "ca_cert.pem";
  // Reading each file first names a missing or unreadable one plainly.
  for (const auto& file : {certificate, key, ca}) platform::ReadWholeFile(file);
  const auto fail = [](const char* what, const std::filesystem::path& file) {
    throw std::runtime_error(std::string(what) + " " + file.string() + ": " + TlsError());
  };
  if (SSL_CTX_use_certificate_chain_file(ctx.get(), certificate.string().c_str()) != 1) {
    fail("Cannot use the certificate", certificate);
  }
  if (SSL_CTX_use_PrivateKey_file(ctx.get(), key.string().c_str(), SSL_FILETYPE_PEM) != 1) {
    fail("Cannot use the private key", key);
  }
  if (SSL_CTX_load_verify_locations(ctx.get(), ca.string().c_str(), nullptr) != 1) {
    fail("Cannot use the CA certificate", ca);
  }
  // A certificate file without its chain gets one here, once, from the CA certificate, instead
  // of OpenSSL building it again at every handshake. A self-signed root is left out: a browser
  // trusts it because it is installed, never because it was sent, and every client would parse
  // it for nothing. An intermediate is sent. A chain that cannot be completed leaves what was
  // found, as the handshakes did before.
  STACK_OF(X509)* chain = nullptr;
  if (SSL_CTX_get0_chain_certs(ctx.get(), &chain) == 1 && sk_X509_num(chain) <= 0) {
    SSL_CTX_build_cert_chain(ctx.get(), SSL_BUILD_CHAIN_FLAG_NO_ROOT |
                                            SSL_BUILD_CHAIN_FLAG_IGNORE_ERROR |
                                            SSL_BUILD_CHAIN_FLAG_CLEAR_ERROR);
  }
  ctx_ = ctx.release();
}

TlsServerContext::~TlsServerContext() { SSL_CTX_free(ctx_); }

TlsSocketStream::TlsSocketStream(const TlsServerContext& context, int fd) : socket_{fd, false} {
  BIO_METHOD* method = SocketMethod();
  BIO* bio = method != nullptr ? BIO_new(method) : nullptr;
  ssl_ = SSL_new(context.get());
  if (bio == nullptr || ssl_ == nullptr) {
    BIO_free(bio);
    SSL_free(ssl_);
    throw ConnectionError("Cannot create the TLS connection: " + TlsError());
  }
  BIO_set_data(bio, &socket_);
  SSL_set_bio(ssl_, bio, bio);
  SSL_set_accept_state(ssl_);
}

TlsSocketStream::~TlsSocketStream() { SSL_free(ssl_); }

template <typename Call>
bool TlsSocketStream::Complete(Call call, std::optional<std::chrono::milliseconds> timeout,
                               int& result) {
  using Clock = std::chrono::steady_clock;
  // OpenSSL allows no more I/O on a session after a fatal error.
  if (failed_) throw ConnectionError("The connection has already failed");
  const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
  for (;;) {
    ERR_clear_error();
    ClearSocketError();
    result = call();
    if (result > 0) return true;
    const int error = SSL_get_error(ssl_, result);
    short events = 0;
    if (error == SSL_ERROR_WANT_READ) {
      events = POLLIN;
    } else if (error == SSL_ERROR_WANT_WRITE) {
      events = POLLOUT;
    } else {
      // A fatal error ends the session, close alert included; the peer's own close alert
      // (ZERO_RETURN) still leaves ours to send.
      failed_ = error != SSL_ERROR_ZERO_RETURN;
      throw ConnectionError(DescribeFailure(error));
    }
    std::optional<std::chrono::milliseconds> left;
    if (timeout) {
      left = std::max(std::chrono::milliseconds(0),
                      std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
    }
    if (!WaitForSocket(socket_.fd, events, left)) return false;
  }
}

void TlsSocketStream::Accept() {
  int result = 0;
  Complete([this] { return SSL_accept(ssl_); }, std::nullopt, result);
  established_ = true;
}

size_t TlsSocketStream::ReadSome(char* buffer, size_t size,
                                 std::optional<std::chrono::milliseconds> timeout) {
  const int want = static_cast<int>(std::min<size_t>(size, INT_MAX));
  int result = 0;
  // A connection mostly waits for the browser's next message: wait for it first, rather than
  // after a receive that finds nothing, unless OpenSSL already holds bytes read ahead. Without a
  // time limit the wait is the receive itself.
  if (!timeout && !failed_ && SSL_has_pending(ssl_) == 0) {
    socket_.wait_in_receive = true;
    struct Restore {
      bool& flag;
      ~Restore() { flag = false; }
    } restore{socket_.wait_in_receive};
    Complete([&] { return SSL_read(ssl_, buffer, want); }, std::nullopt, result);
    return static_cast<size_t>(result);
  }
  if (!failed_ && SSL_has_pending(ssl_) == 0) {
    const auto start = std::chrono::steady_clock::now();
    if (!WaitForSocket(socket_.fd, POLLIN, timeout)) return 0;
    if (timeout) {
      *timeout -= std::min(*timeout, std::chrono::ceil<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start));
    }
  }
  if (!Complete([&] { return SSL_read(ssl_, buffer, want); }, timeout, result)) return 0;
  return static_cast<size_t>(result);
}

void TlsSocketStream::WriteAll(std::string_view bytes) {
  constexpr size_t kLargestWrite = size_t{1} << 30;
  while (!bytes.empty()) {
    const int piece = static_cast<int>(std::min(bytes.size(), kLargestWrite));
    int result = 0;
    Complete([&] { return SSL_write(ssl_, bytes.data(), piece); }, std::nullopt, result);
    bytes.remove_prefix(static_cast<size_t>(result));
  }
}

void TlsSocketStream::Close() {
  if (established_ && !failed_) SSL_shutdown(ssl_);
}
