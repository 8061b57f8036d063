// TLS over an accepted socket (OpenSSL): the server's context with its certificate files, and
// the ByteStream of one connection.
#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>

#include "byte_stream.h"

// Starts OpenSSL without its configuration file, before anything else may start it with one.
// The file's place is fixed when OpenSSL is built, and for the Windows build it names a folder
// under the build machine's paths, which on a shop's machine any user may create: a file there
// could make a service running as SYSTEM load a library of that user's choosing. On Linux it
// keeps the service's TLS what this file says, whatever the machine's configuration. Returns false
// when OpenSSL cannot start (then nothing of TLS works).
bool StartTlsWithoutConfigurationFile();

// TLS 1.2 only (both the lowest and the highest version), server side, no client certificate
// asked for, and the three PEM files of the "Certificado" folder under the base directory.
// Ciphers: ECDHE key exchange with AES-GCM or ChaCha20-Poly1305; groups X25519, P-256, P-384;
// OpenSSL security level 2; no renegotiation, no compression.
class TlsServerContext {
 public:
  // Throws std::runtime_error naming the file and the reason when a file is missing, unreadable
  // or unusable (a key that needs a pass phrase, a key that does not match the certificate).
  explicit TlsServerContext(const std::filesystem::path& base_dir);
  ~TlsServerContext();
  TlsServerContext(const TlsServerContext&) = delete;
  TlsServerContext& operator=(const TlsServerContext&) = delete;

  SSL_CTX* get() const { return ctx_; }

 private:
  SSL_CTX* ctx_ = nullptr;
};

// One TLS connection on a non-blocking socket it does not own. Writes never raise SIGPIPE.
// Reads and writes come from one thread at a time; ShutdownSocket() on the descriptor from any
// other thread makes a blocked call fail.
class TlsSocketStream final : public ByteStream {
 public:
  TlsSocketStream(const TlsServerContext& context, int fd);
  ~TlsSocketStream() override;
  TlsSocketStream(const TlsSocketStream&) = delete;
  TlsSocketStream& operator=(const TlsSocketStream&) = delete;

  // Runs the TLS handshake as server, waiting as long as the client takes. Throws ConnectionError
  // when it fails (plain TCP, a protocol version other than TLS 1.2, a peer that left).
  void Accept();
  size_t ReadSome(char* buffer, size_t size,
                  std::optional<std::chrono::milliseconds> timeout) override;
  void WriteAll(std::string_view bytes) override;
  // Sends the TLS close alert when the session is still sound; never waits, never throws.
  void Close();

  // What the socket BIO reads and writes through.
  struct Socket {
    int fd;
    bool wait_in_receive;  // a receive waits for its first byte instead of failing at once
  };

 private:
  // Runs one TLS call until it completes, waiting on the socket while it wants to. False when
  // `timeout` passed first; throws ConnectionError when the call failed.
  template <typename Call>
  bool Complete(Call call, std::optional<std::chrono::milliseconds> timeout, int& result);

  SSL* ssl_ = nullptr;
  Socket socket_;
  bool established_ = false;
  bool failed_ = false;
};
