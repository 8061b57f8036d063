/*
 * Wraps POSIX socket calls. Descriptors are opened close-on-exec, and the listening ones
 * non-blocking. Waits are poll() calls that resume after EINTR, and failures are left in errno for
 * LastSocketError to read. Accepted sockets stay blocking so that a reader can wait inside recv,
 * while the other sends and receives pass MSG_DONTWAIT. WakePipe's Signal writes a byte that wakes
 * a poll on read_fd, and Drain empties the pipe afterwards.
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

#include "socket_calls.h"

namespace socket_calls {

int OpenStream(int family) {
  return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

void ClaimAddress(int fd) { SetOption(fd, SOL_SOCKET, SO_REUSEADDR, 1); }

void SetOption(int fd, int level, int name, int value) {
  setsockopt(fd, level, name, &value, sizeof value);
}

int Bind(int fd, const sockaddr* address, SocketLength size) { return ::bind(fd, address, size); }

int Listen(int fd) { return ::listen(fd, SOMAXCONN); }

int LocalAddress(int fd, sockaddr* address, SocketLength* size) {
  return ::getsockname(fd, address, size);
}

int RemoteAddress(int fd, sockaddr* address, SocketLength* size) {
  return ::getpeername(fd, address, size);
}

bool IsFamilyMissing(int error) { return error == EAFNOSUPPORT || error == EPROTONOSUPPORT; }

bool IsAddressMissing(int error) { return error == EADDRNOTAVAIL; }

bool IsAddressInUse(int error) { return error == EADDRINUSE; }

}  // namespace socket_calls

void Socket::Close() {
  // Setting fd_ to -1 makes a second Close, or the destructor after it, do nothing.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Socket AcceptConnection(int listening_fd, int& error) {
  error = 0;
  for (;;) {
    // Blocking, so that ReceiveFromSocketWaiting can wait in the receive; every other send and
    // receive says MSG_DONTWAIT.
    const int fd = ::accept4(listening_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return Socket(fd);
    // EINTR retries at once. An empty queue on the non-blocking listener (EAGAIN or EWOULDBLOCK)
    // leaves error at 0 and returns an empty Socket.
    if (errno == EINTR) continue;
    // A connection that was reset while queued is simply gone.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED) error = errno;
    return {};
  }
}

void EnableKeepAlive(int fd) {
  using socket_calls::SetOption;
  SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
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
      // The time left is recomputed on every pass and rounded up. A wait resumed after EINTR keeps
      // the first deadline, 0.4 ms left becomes a 1 ms poll, and a deadline already past polls
      // with 0.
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
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

long SendToSocket(int fd, const char* data, size_t size) {
  // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE, which
  // by default ends the process.
  return ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

long ReceiveFromSocket(int fd, char* data, size_t size) {
  return ::recv(fd, data, size, MSG_DONTWAIT);
}

long ReceiveFromSocketWaiting(int fd, char* data, size_t size) { return ::recv(fd, data, size, 0); }

int LastSocketError() { return errno; }

void ClearSocketError() { errno = 0; }

bool IsWouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

std::string SocketErrorText(int error) { return std::strerror(error); }

WakePipe::WakePipe() {
  int fds[2];
  // Both ends are non-blocking. Signal cannot block on a full pipe, and Drain stops at EAGAIN once
  // the pipe is empty.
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
  // Reads until read returns 0 or -1, so several Signals before one Drain leave no byte to wake
  // the next poll falsely.
  while (::read(read_.fd(), bytes, sizeof bytes) > 0) {
  }
}
