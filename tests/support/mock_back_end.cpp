/*
 * Runs a loopback HTTP or HTTPS server on one background thread that records each request and
 * answers it from a queue of scripted responses. The constructors open the listening sockets and
 * start Serve, which polls a wake pipe, the listeners and any kept-open connections, and hands
 * each readable connection to Answer. Answer parses one request, takes the next scripted response
 * under the mutex, appends the request to the shared list and notifies waiters, then writes the
 * response and reports whether the connection stays open. Test-thread calls change shared flags
 * under the mutex and signal the wake pipe so that the blocked poll notices them.
 */
#include "mock_back_end.h"

#include <openssl/ssl.h>

#include <cctype>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "test_sockets.h"

// Reads and writes one accepted connection, with or without TLS.
class MockConnection {
 public:
  // The socket is made blocking first, so that SSL_accept, reads and writes wait rather than fail.
  // The app data pointer lets the static SelectProtocol callback, which runs during SSL_accept,
  // find this connection. A failed handshake only clears ok_, and Serve then drops the connection
  // without answering.
  MockConnection(Socket socket, SSL_CTX* context) : socket_(std::move(socket)), fd_(socket_.fd()) {
    MakeBlocking(fd_);
    if (context != nullptr) {
      ssl_ = SSL_new(context);
      SSL_set_fd(ssl_, fd_);
      SSL_set_app_data(ssl_, this);
      if (SSL_accept(ssl_) != 1) ok_ = false;
    }
  }
  // Records what the client offers and speaks HTTP/1.1 when it is among it.
  static int SelectProtocol(SSL* ssl, const unsigned char** out, unsigned char* out_size,
                            const unsigned char* in, unsigned int in_size, void*) {
    auto* connection = static_cast<MockConnection*>(SSL_get_app_data(ssl));
    int answer = SSL_TLSEXT_ERR_NOACK;
    // The ALPN list is a run of length-prefixed names: the loop steps by 1 + length and stops at
    // an entry that would run past in_size. For example, {8,'h','t','t','p','/','1','.','1'} with
    // in_size 9 yields "http/1.1" and then stops at i = 9. Every name is recorded, even after a
    // match, and NOACK lets the handshake go on with no protocol chosen.
    for (unsigned int i = 0; i < in_size && i + 1 + in[i] <= in_size; i += 1u + in[i]) {
      const std::string protocol(reinterpret_cast<const char*>(in + i + 1), in[i]);
      connection->alpn_offered_.push_back(protocol);
      if (protocol == "http/1.1") {
        *out = in + i + 1;
        *out_size = in[i];
        answer = SSL_TLSEXT_ERR_OK;
      }
    }
    return answer;
  }
  const std::vector<std::string>& AlpnOffered() const { return alpn_offered_; }
  // Always false over plain HTTP, where ssl_ stays null.
  bool TlsResumed() const { return ssl_ != nullptr && SSL_session_reused(ssl_) == 1; }
  ~MockConnection() {
    if (ssl_ != nullptr) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
  }
  bool ok() const { return ok_; }
  int fd() const { return fd_; }
  size_t answered = 0;  // requests so far
  // Answer treats a result of 0 or less as the end of the connection, on either path.
  int Read(char* buffer, int size) {
    return ssl_ != nullptr
               ? SSL_read(ssl_, buffer, size)
               : static_cast<int>(ReceiveFromSocketWaiting(fd_, buffer, static_cast<size_t>(size)));
  }
  // False once the client can take no more.
  bool Write(const std::string& bytes) {
    // The socket is blocking, so one SSL_write either sends everything or fails. The plain path
    // loops over partial sends and waits for writability whenever a send would block.
    if (ssl_ != nullptr) {
      return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) > 0;
    }
    size_t done = 0;
    while (done < bytes.size()) {
      const long n = SendToSocket(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && IsWouldBlock(LastSocketError())) {
        WaitForSocket(fd_, POLLOUT, std::nullopt);
        continue;
      }
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  Socket socket_;
  int fd_;
  SSL* ssl_ = nullptr;
  bool ok_ = true;
  std::vector<std::string> alpn_offered_;
};

namespace {

// The header must start with the name, in any letter case, followed directly by ':'. For example,
// "content-length: 5" matches "Content-Length", while "Content-Length : 5" does not.
bool SameName(const std::string& header, const std::string& name) {
  if (header.size() < name.size() + 1 || header[name.size()] != ':') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(header[i])) !=
        std::tolower(static_cast<unsigned char>(name[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string MockRequest::Header(const std::string& name) const {
  for (const auto& header : headers) {
    if (SameName(header, name)) {
      // Only leading spaces are removed: "Host:  a " gives "a ".
      std::string value = header.substr(name.size() + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      return value;
    }
  }
  // An absent header and an empty value both give "".
  return "";
}

bool MockRequest::HasHeader(const std::string& name) const {
  for (const auto& header : headers) {
    if (SameName(header, name)) return true;
  }
  return false;
}

// port_ is initialised after listening_, so it holds the port actually bound when 0 was asked for.
// The thread starts in the body, once every member exists.
MockBackEnd::MockBackEnd(int port)
    : listening_(OpenListeningSockets(port, true)), port_(listening_.port) {
  thread_ = std::thread([this] { Serve(); });
}

// The delegated constructor has already started Serve, so the context is published under the
// mutex, and Serve re-reads it each round. If this body throws, the destructor runs, because the
// delegated constructor has already finished, and it stops and joins the thread.
MockBackEnd::MockBackEnd(const std::filesystem::path& certificate, const std::filesystem::path& key,
                         int newest_tls)
    : MockBackEnd() {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (SSL_CTX_use_certificate_chain_file(context, certificate.string().c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, key.string().c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(context);
    throw std::runtime_error("mock back end cannot load its certificate");
  }
  SSL_CTX_set_alpn_select_cb(context, &MockConnection::SelectProtocol, nullptr);
  // With 0, OpenSSL's default versions and security level stay; otherwise the versions from TLS
  // 1.0 up to newest_tls are allowed.
  if (newest_tls != 0) {
    SSL_CTX_set_security_level(context, 0);  // TLS 1.1 is below every other level
    SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(context, newest_tls);
  }
  std::lock_guard lock(mutex_);
  ssl_context_ = context;
}

// Serve sees stopping_ at the top of its next round, after the wake ends its poll. It returns and
// frees its connections, and only after the join is the context freed.
MockBackEnd::~MockBackEnd() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.Signal();
  thread_.join();
  if (ssl_context_ != nullptr) SSL_CTX_free(static_cast<SSL_CTX*>(ssl_context_));
}

std::string MockBackEnd::BaseUrl() const {
  return (ssl_context_ != nullptr ? "https://localhost:" : "http://127.0.0.1:") +
         std::to_string(port_);
}

void MockBackEnd::Script(MockResponse response) {
  std::lock_guard lock(mutex_);
  script_.push_back(std::move(response));
}

std::vector<MockRequest> MockBackEnd::WaitForRequests(size_t count) {
  std::unique_lock lock(mutex_);
  // The result may hold fewer than `count` requests when the 20 s run out, so callers check its
  // size.
  arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return requests_.size() >= count; });
  return requests_;
}

std::vector<MockRequest> MockBackEnd::Requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void MockBackEnd::KeepConnectionsOpen() {
  std::lock_guard lock(mutex_);
  keep_open_ = true;
}

// The mutex is released while waiting. Serve clears the flag only after destroying every kept
// connection, so the call returns after they are closed.
void MockBackEnd::CloseOpenConnections() {
  std::unique_lock lock(mutex_);
  close_open_ = true;
  wake_.Signal();
  arrived_.wait(lock, [&] { return !close_open_; });
}

void MockBackEnd::Serve() {
  std::vector<std::unique_ptr<MockConnection>> open;  // kept after an answer
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      if (close_open_) {
        open.clear();
        close_open_ = false;
        arrived_.notify_all();
      }
    }
    // The poll set is laid out as index 0 for the wake pipe, then one entry per listener, then one
    // per kept connection in order. With 2 listeners and 3 kept connections, index 3 maps to
    // open[0].
    std::vector<pollfd> waiting{PollEntry(wake_.read_fd(), POLLIN)};
    for (const Socket& listener : listening_.sockets) {
      waiting.push_back(PollEntry(listener.fd(), POLLIN));
    }
    for (const auto& connection : open) waiting.push_back(PollEntry(connection->fd(), POLLIN));
    // No timeout: only a wake, a new connection, or data or a hangup on a kept connection ends the
    // wait.
    if (PollSockets(waiting, std::nullopt) < 0) return;
    // The rest of the round is skipped so that the flags are checked first; pending connections
    // are polled again next round.
    if (waiting[0].revents != 0) {
      wake_.Drain();
      continue;
    }
    SSL_CTX* context;
    {
      std::lock_guard lock(mutex_);
      context = static_cast<SSL_CTX*>(ssl_context_);
    }
    std::vector<std::unique_ptr<MockConnection>> still_open;
    // open is rebuilt each round: idle connections carry over unchanged, while readable ones and
    // newly accepted ones are answered at once and kept only when Answer returns true. A hangup
    // counts as readable, so Answer's failed read then drops that connection.
    for (size_t i = 1; i < waiting.size(); ++i) {
      std::unique_ptr<MockConnection> connection;
      if (i <= listening_.sockets.size()) {
        if (waiting[i].revents == 0) continue;
        int error = 0;
        Socket accepted = AcceptConnection(static_cast<int>(waiting[i].fd), error);
        if (!accepted.IsOpen()) continue;
        connection = std::make_unique<MockConnection>(std::move(accepted), context);
        if (!connection->ok()) continue;
      } else {
        connection = std::move(open[i - 1 - listening_.sockets.size()]);
        if (waiting[i].revents == 0) {
          still_open.push_back(std::move(connection));
          continue;
        }
      }
      if (Answer(*connection)) still_open.push_back(std::move(connection));
    }
    open = std::move(still_open);
  }
}

bool MockBackEnd::Answer(MockConnection& connection) {
  std::string data;
  char buffer[4096];
  size_t header_end;
  // Bytes read past the blank line already belong to the body. A connection that closes before the
  // head is complete records nothing.
  while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
    const int n = connection.Read(buffer, sizeof buffer);
    if (n <= 0) return false;
    data.append(buffer, static_cast<size_t>(n));
  }
  MockRequest request;
  request.alpn_offered = connection.AlpnOffered();
  request.tls_resumed = connection.TlsResumed();
  // Counts per connection, so the first request on each connection gets 1.
  request.order_on_connection = ++connection.answered;
  std::istringstream head(data.substr(0, header_end));
  std::string line;
  std::getline(head, line);
  std::istringstream request_line(line);
  // For example, "POST /pay HTTP/1.1" gives method "POST" and target "/pay"; the version is
  // ignored.
  request_line >> request.method >> request.target;
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    request.headers.push_back(line);
  }
  const std::string length_text = request.Header("Content-Length");
  // Without Content-Length, no further body is awaited, although bytes already read after the head
  // are kept.
  const size_t length = length_text.empty() ? 0 : std::stoul(length_text);
  request.body = data.substr(header_end + 4);
  while (request.body.size() < length) {
    const int n = connection.Read(buffer, sizeof buffer);
    // A connection closed early leaves the body short, and the request is still recorded.
    if (n <= 0) break;
    request.body.append(buffer, static_cast<size_t>(n));
  }

  MockResponse response;
  bool keep_open;
  {
    std::lock_guard lock(mutex_);
    // With the script empty, the default response is used: 200 OK, JSON type, empty body.
    if (!script_.empty()) {
      response = script_.front();
      script_.pop_front();
    }
    // The comparison is exact, so a header of "Close" still keeps the connection open.
    keep_open = keep_open_ && request.Header("Connection") != "close";
    requests_.push_back(request);
  }
  arrived_.notify_all();
  std::ostringstream out;
  out << "HTTP/1.1 " << response.status << " " << response.reason << "\r\n"
      << "Content-Type: " << response.content_type << "\r\n"
      << "Content-Length: " << response.body.size() << "\r\n";
  for (const auto& header : response.extra_headers) out << header << "\r\n";
  out << (keep_open ? "\r\n" : "Connection: close\r\n\r\n");
  // When dripping, the head goes in one write, then each body byte follows its own sleep; the
  // first failed write ends the answer and drops the connection.
  if (response.drip.count() <= 0) {
    if (!connection.Write(out.str() + response.body)) return false;
  } else {
    if (!connection.Write(out.str())) return false;
    for (const char byte : response.body) {
      std::this_thread::sleep_for(response.drip);
      if (!connection.Write(std::string(1, byte))) return false;
    }
  }
  return keep_open;
}
