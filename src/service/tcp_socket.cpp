/*
 * Wraps POSIX sockets for the service: listening on IPv4 and, where the system has it, a separate
 * IPv6-only socket on the same port; accepting connections; reading peer addresses; waiting and
 * polling with EINTR retried; non-blocking sends that never raise SIGPIPE. Socket owns a
 * descriptor and closes it, and a move hands the descriptor over. WakePipe gives a poll loop a
 * descriptor another thread can make readable to end its wait.
 */
#include "tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Gives, for instance, "Cannot listen on port 8443 (IPv6): Address already in use".
[[noreturn]] void ThrowListenError(const char* family, int port, int error) {
  throw std::runtime_error("Cannot listen on port " + std::to_string(port) + " (" + family +
                           "): " + std::strerror(error));
}

void SetOption(int fd, int level, int name, int value) {
  setsockopt(fd, level, name, &value, sizeof value);
}

// -1 when the family does not exist on this system; throws for any other failure.
Socket Listen(int family, const sockaddr* address, socklen_t address_size, int port) {
  const char* family_name = family == AF_INET ? "IPv4" : "IPv6";
  // The listener is non-blocking, so an accept after its connection has gone returns EAGAIN
  // instead of hanging.
  Socket socket(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.IsOpen()) {
    // An empty Socket lets the caller go on with IPv4 alone.
    if (family == AF_INET6 && (errno == EAFNOSUPPORT || errno == EPROTONOSUPPORT)) return {};
    ThrowListenError(family_name, port, errno);
  }
  // Connections of an earlier run left in TIME_WAIT must not keep a continued service off its
  // port; a port another program listens on is still refused.
  SetOption(socket.fd(), SOL_SOCKET, SO_REUSEADDR, 1);
  // IPv6-only, so this socket does not also claim the IPv4 port the first socket already holds.
  if (family == AF_INET6) SetOption(socket.fd(), IPPROTO_IPV6, IPV6_V6ONLY, 1);
  if (::bind(socket.fd(), address, address_size) != 0) {
    // EADDRNOTAVAIL covers a system without an IPv6 loopback address; that family is then left
    // out.
    if (family == AF_INET6 && (errno == EADDRNOTAVAIL || errno == EAFNOSUPPORT)) return {};
    ThrowListenError(family_name, port, errno);
  }
  if (::listen(socket.fd(), SOMAXCONN) != 0) ThrowListenError(family_name, port, errno);
  return socket;
}

}  // namespace

// The self-check keeps a self-move from closing the descriptor it would keep.
Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void Socket::Close() {
  if (fd_ >= 0) ::close(fd_);
  // Reset so a second Close, or the destructor, closes nothing.
  fd_ = -1;
}

ListeningSockets OpenListeningSockets(int port, bool loopback_only) {
  ListeningSockets result;
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(static_cast<uint16_t>(port));
  v4.sin_addr.s_addr = htonl(loopback_only ? INADDR_LOOPBACK : INADDR_ANY);
  result.sockets.push_back(Listen(AF_INET, reinterpret_cast<sockaddr*>(&v4), sizeof v4, port));

  result.port = port;
  // Port 0 lets the kernel choose; the number is read back so the IPv6 socket binds the same one.
  if (port == 0) {
    socklen_t size = sizeof v4;
    getsockname(result.sockets[0].fd(), reinterpret_cast<sockaddr*>(&v4), &size);
    result.port = ntohs(v4.sin_port);
  }

  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(static_cast<uint16_t>(result.port));
  v6.sin6_addr = loopback_only ? in6addr_loopback : in6addr_any;
  Socket v6_socket = Listen(AF_INET6, reinterpret_cast<sockaddr*>(&v6), sizeof v6, result.port);
  if (v6_socket.IsOpen()) result.sockets.push_back(std::move(v6_socket));
  return result;
}

ListeningSockets OpenListeningSocketsOn(int port, const std::string& address) {
  addrinfo hints{};
  // AI_NUMERICHOST: no name lookup, so "localhost" is refused and only literal addresses pass.
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    throw std::runtime_error("Cannot listen on " + address + ": not a numeric address");
  }
  sockaddr_storage bound{};
  const auto size = static_cast<socklen_t>(found->ai_addrlen);
  // Copied before freeaddrinfo releases the list it points into.
  std::memcpy(&bound, found->ai_addr, found->ai_addrlen);
  const int family = found->ai_family;
  ::freeaddrinfo(found);
  // The port sits at the same place in both families' addresses.
  reinterpret_cast<sockaddr_in*>(&bound)->sin_port = htons(static_cast<uint16_t>(port));
  ListeningSockets result;
  Socket socket = Listen(family, reinterpret_cast<sockaddr*>(&bound), size, port);
  // An IPv6 address the system lacks returns empty from Listen; with a single address asked for,
  // that is an error here.
  if (!socket.IsOpen()) throw std::runtime_error("Cannot listen on " + address + ": unavailable");
  result.port = port;
  if (port == 0) {
    socklen_t length = sizeof bound;
    getsockname(socket.fd(), reinterpret_cast<sockaddr*>(&bound), &length);
    result.port = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  }
  result.sockets.push_back(std::move(socket));
  return result;
}

Socket AcceptConnection(int listening_fd, int& error) {
  error = 0;
  for (;;) {
    // Blocking, so that ReceiveFromSocketWaiting can wait in the receive; every other send and
    // receive says MSG_DONTWAIT.
    const int fd = ::accept4(listening_fd, nullptr, nullptr, SOCK_CLOEXEC);
    // EINTR retries; EAGAIN and ECONNABORTED return an empty Socket with error 0, any other
    // failure leaves its errno in `error`.
    if (fd >= 0) return Socket(fd);
    if (errno == EINTR) continue;
    // A connection that was reset while queued is simply gone.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) error = errno;
    return {};
  }
}

std::string PeerAddress(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  // An empty string stands for an address that cannot be read.
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return "";
  char host[NI_MAXHOST] = {};
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), size, host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST) != 0) {
    return "";
  }
  std::string text = host;
  if (text.rfind("::ffff:", 0) == 0 && text.find('.') != std::string::npos) text.erase(0, 7);
  return text;
}

void EnableKeepAlive(int fd) {
  SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  // Probes start after 30 s idle and repeat every 10 s; three unanswered ones drop the connection,
  // about 60 s after the last traffic.
  SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, 30);
  SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, 10);
  SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, 3);
}

bool WaitForSocket(int fd, short events, std::optional<std::chrono::milliseconds> timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = timeout ? Clock::now() + *timeout : Clock::time_point::max();
  for (;;) {
    int wait_ms = -1;
    if (timeout) {
      // Recomputed on each pass so an EINTR retry does not extend the wait; ceil turns 0.4 ms left
      // into 1 ms, not an immediate 0.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      wait_ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, wait_ms);
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return true;  // the next I/O call reports the failure
  }
}

void ShutdownSocket(int fd) { ::shutdown(fd, SHUT_RDWR); }

int PollSockets(std::vector<pollfd>& sockets, std::optional<std::chrono::milliseconds> timeout) {
  for (;;) {
    const int ready =
        ::poll(sockets.data(), sockets.size(), timeout ? static_cast<int>(timeout->count()) : -1);
    // Only EINTR retries; any other failure returns -1 with errno set.
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

long SendToSocket(int fd, const char* data, size_t size) {
  // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE.
  return ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

long ReceiveFromSocket(int fd, char* data, size_t size) {
  return ::recv(fd, data, size, MSG_DONTWAIT);
}

long ReceiveFromSocketWaiting(int fd, char* data, size_t size) { return ::recv(fd, data, size, 0); }

int LastSocketError() { return errno; }

void ClearSocketError() { errno = 0; }

// EINTR counts as would-block, so callers simply try the call again.
bool IsWouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

std::string SocketErrorText(int error) { return std::strerror(error); }

WakePipe::WakePipe() {
  int fds[2];
  // Both ends non-blocking: Signal on a full pipe fails instead of blocking, and Drain stops with
  // EAGAIN once it is empty.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error(std::string("Cannot create a pipe: ") + std::strerror(errno));
  }
  read_ = Socket(fds[0]);
  write_ = Socket(fds[1]);
}

void WakePipe::Signal() {
  const char byte = 1;
  // A full pipe already holds a wake-up.
  [[maybe_unused]] const ssize_t ignored = ::write(write_.fd(), &byte, 1);
}

void WakePipe::Drain() {
  char bytes[64];
  // Reads until the pipe is empty, so one poll wake-up covers every Signal made before it.
  while (::read(read_.fd(), bytes, sizeof bytes) > 0) {
  }
}
