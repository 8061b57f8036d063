// The TCP side of the TLS server over Winsock. Sockets are created without handle inheritance
// (the service starts other programs) and non-blocking; waits are WSAPoll calls.
#include "tcp_socket.h"

#include <mstcpip.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>

#include "socket_calls.h"
#include "wide_text.h"

namespace {

// Winsock is started once for the process and never stopped: sockets may live until exit.
void StartWinsock() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    const int error = WSAStartup(MAKEWORD(2, 2), &data);
    if (error != 0) throw std::runtime_error("Cannot start Winsock: " + SocketErrorText(error));
  });
}

SOCKET AsSocket(int fd) { return static_cast<SOCKET>(static_cast<unsigned int>(fd)); }
int AsInt(SOCKET socket) { return static_cast<int>(socket); }

bool SetNonBlocking(SOCKET socket) {
  u_long on = 1;
  return ioctlsocket(socket, FIONBIO, &on) == 0;
}

SOCKET NewSocket(int family) {
  StartWinsock();
  const SOCKET socket =
      WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (socket != INVALID_SOCKET && !SetNonBlocking(socket)) {
    const int error = WSAGetLastError();
    closesocket(socket);
    WSASetLastError(error);
    return INVALID_SOCKET;
  }
  return socket;
}

// A thread blocked in WSAPoll is not woken when another thread shuts its socket down (so Wine
// behaves, and Windows promises nothing either way), yet that is how the server ends a connection
// whose thread waits for the browser. So each wait on a socket also watches a wake pipe of that
// socket, which ShutdownSocket signals.
struct ShutdownWakes {
  std::mutex mutex;
  std::map<int, std::shared_ptr<WakePipe>> pipes;  // by socket, once a thread has waited on it
  std::set<int> shut;                              // shut down and not yet closed
};

ShutdownWakes& Wakes() {
  static auto* wakes = new ShutdownWakes;  // never destroyed: threads may wait until exit
  return *wakes;
}

// The wake pipe of `fd`, made at its first wait; none once `fd` is shut down.
std::shared_ptr<WakePipe> WakeOf(int fd) {
  ShutdownWakes& wakes = Wakes();
  {
    std::lock_guard lock(wakes.mutex);
    if (wakes.shut.count(fd) != 0) return nullptr;
    if (auto found = wakes.pipes.find(fd); found != wakes.pipes.end()) return found->second;
  }
  // Made outside the lock: its own sockets come and go through Socket::Close.
  auto made = std::make_shared<WakePipe>();
  std::lock_guard lock(wakes.mutex);
  if (wakes.shut.count(fd) != 0) return nullptr;
  auto& pipe = wakes.pipes[fd];
  if (!pipe) pipe = made;
  return pipe;
}

// Before its handle is closed: a later socket may get the same number.
void ForgetSocket(int fd) {
  ShutdownWakes& wakes = Wakes();
  std::shared_ptr<WakePipe> pipe;  // closed after the lock is released
  std::lock_guard lock(wakes.mutex);
  wakes.shut.erase(fd);
  if (auto found = wakes.pipes.find(fd); found != wakes.pipes.end()) {
    pipe = std::move(found->second);
    wakes.pipes.erase(found);
  }
}

bool PollOne(int fd, short events, std::optional<std::chrono::milliseconds> timeout) {
  std::vector<pollfd> entry{PollEntry(fd, events)};
  return PollSockets(entry, timeout) != 0;  // a failed wait: the next I/O call reports the failure
}

}  // namespace

namespace socket_calls {

int OpenStream(int family) {
  const SOCKET socket = NewSocket(family);
  return socket == INVALID_SOCKET ? -1 : AsInt(socket);
}

void ClaimAddress(int fd) { SetOption(fd, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1); }

void SetOption(int fd, int level, int name, int value) {
  setsockopt(AsSocket(fd), level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

int Bind(int fd, const sockaddr* address, SocketLength size) {
  return ::bind(AsSocket(fd), address, size) == 0 ? 0 : -1;
}

int Listen(int fd) { return ::listen(AsSocket(fd), SOMAXCONN) == 0 ? 0 : -1; }

int LocalAddress(int fd, sockaddr* address, SocketLength* size) {
  return ::getsockname(AsSocket(fd), address, size) == 0 ? 0 : -1;
}

int RemoteAddress(int fd, sockaddr* address, SocketLength* size) {
  return ::getpeername(AsSocket(fd), address, size) == 0 ? 0 : -1;
}

bool IsFamilyMissing(int error) { return error == WSAEAFNOSUPPORT; }

bool IsAddressMissing(int error) { return error == WSAEADDRNOTAVAIL; }

// A port another socket holds with SO_EXCLUSIVEADDRUSE, as this service and most servers do,
// refuses the bind with WSAEACCES.
bool IsAddressInUse(int error) { return error == WSAEADDRINUSE || error == WSAEACCES; }

}  // namespace socket_calls

void Socket::Close() {
  if (fd_ >= 0) {
    ForgetSocket(fd_);
    closesocket(AsSocket(fd_));
  }
  fd_ = -1;
}

Socket AcceptConnection(int listening_fd, int& error) {
  error = 0;
  for (;;) {
    // An accepted socket takes over the listening socket's non-blocking mode.
    const SOCKET accepted = ::accept(AsSocket(listening_fd), nullptr, nullptr);
    if (accepted != INVALID_SOCKET) {
      SetHandleInformation(reinterpret_cast<HANDLE>(accepted), HANDLE_FLAG_INHERIT, 0);
      return Socket(AsInt(accepted));
    }
    const int reason = WSAGetLastError();
    if (reason == WSAEINTR) continue;
    // A connection that was reset while queued is simply gone.
    if (reason != WSAEWOULDBLOCK && reason != WSAECONNRESET) error = reason;
    return {};
  }
}

void EnableKeepAlive(int fd) {
  // Idle 30 s, then a probe every 10 s, three probes as on Linux: a cashier's browser gone without
  // a word is found in a minute. The count can be set since Windows 10 1703 (TCP_KEEPCNT, 16);
  // before, Windows sends its own ten.
  tcp_keepalive settings{1, 30000, 10000};
  DWORD returned = 0;
  WSAIoctl(AsSocket(fd), SIO_KEEPALIVE_VALS, &settings, sizeof settings, nullptr, 0, &returned,
           nullptr, nullptr);
  constexpr int kKeepAliveCount = 16;  // TCP_KEEPCNT, which older headers lack
  const DWORD probes = 3;
  setsockopt(AsSocket(fd), IPPROTO_TCP, kKeepAliveCount, reinterpret_cast<const char*>(&probes),
             sizeof probes);
}

bool WaitForSocket(int fd, short events, std::optional<std::chrono::milliseconds> timeout) {
  std::shared_ptr<WakePipe> wake;
  try {
    wake = WakeOf(fd);
    if (!wake) return true;  // shut down: the next I/O call reports the end
  } catch (const std::runtime_error&) {
    return PollOne(fd, events, timeout);  // no wake pipe to be had: a plain wait
  }
  std::vector<pollfd> entries{PollEntry(fd, events), PollEntry(wake->read_fd(), POLLIN)};
  return PollSockets(entries, timeout) != 0;
}

void ShutdownSocket(int fd) {
  ::shutdown(AsSocket(fd), SD_BOTH);
  ShutdownWakes& wakes = Wakes();
  std::shared_ptr<WakePipe> pipe;
  {
    std::lock_guard lock(wakes.mutex);
    wakes.shut.insert(fd);
    if (auto found = wakes.pipes.find(fd); found != wakes.pipes.end()) pipe = found->second;
  }
  if (pipe) pipe->Signal();
}

int PollSockets(std::vector<pollfd>& sockets, std::optional<std::chrono::milliseconds> timeout) {
  for (auto& entry : sockets) entry.revents = 0;
  // WSAPoll refuses an entry that asks for nothing; such an entry is left out of the wait.
  std::vector<pollfd> asked;
  std::vector<size_t> positions;
  for (size_t i = 0; i < sockets.size(); ++i) {
    if (sockets[i].events == 0) continue;
    asked.push_back(sockets[i]);
    positions.push_back(i);
  }
  const INT wait_ms = timeout ? static_cast<INT>(timeout->count()) : -1;
  if (asked.empty()) {
    Sleep(wait_ms < 0 ? INFINITE : static_cast<DWORD>(wait_ms));
    return 0;
  }
  const int ready = WSAPoll(asked.data(), static_cast<ULONG>(asked.size()), wait_ms);
  if (ready == SOCKET_ERROR) return -1;
  for (size_t i = 0; i < asked.size(); ++i) sockets[positions[i]].revents = asked[i].revents;
  return ready;
}

long SendToSocket(int fd, const char* data, size_t size) {
  const int length = static_cast<int>(std::min<size_t>(size, 1u << 30));
  const int sent = ::send(AsSocket(fd), data, length, 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

long ReceiveFromSocket(int fd, char* data, size_t size) {
  const int length = static_cast<int>(std::min<size_t>(size, 1u << 30));
  const int got = ::recv(AsSocket(fd), data, length, 0);
  return got == SOCKET_ERROR ? -1 : got;
}

long ReceiveFromSocketWaiting(int fd, char* data, size_t size) {
  // The socket stays non-blocking here: a shutdown from another thread reaches a wait only
  // through its wake pipe.
  WaitForSocket(fd, POLLIN, std::nullopt);
  return ReceiveFromSocket(fd, data, size);
}

int LastSocketError() { return WSAGetLastError(); }

void ClearSocketError() { WSASetLastError(0); }

bool IsWouldBlock(int error) { return error == WSAEWOULDBLOCK || error == WSAEINTR; }

std::string SocketErrorText(int error) { return platform::SystemErrorText(error); }

// Windows has no pipes that poll() can watch: the wake-up channel is a loopback TCP connection.
WakePipe::WakePipe() {
  const auto fail = [](const char* what) {
    throw std::runtime_error(std::string("Cannot create a wake-up connection: ") + what + ": " +
                             SocketErrorText(WSAGetLastError()));
  };
  Socket listener(AsInt(NewSocket(AF_INET)));
  if (!listener.IsOpen()) fail("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  if (::bind(AsSocket(listener.fd()), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(AsSocket(listener.fd()), 1) != 0 ||
      getsockname(AsSocket(listener.fd()), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    fail("listen");
  }
  write_ = Socket(AsInt(NewSocket(AF_INET)));
  if (!write_.IsOpen()) fail("socket");
  if (::connect(AsSocket(write_.fd()), reinterpret_cast<sockaddr*>(&address), size) != 0 &&
      WSAGetLastError() != WSAEWOULDBLOCK) {
    fail("connect");
  }
  if (!PollOne(listener.fd(), POLLIN, std::chrono::seconds(10))) fail("accept");
  int error = 0;
  read_ = AcceptConnection(listener.fd(), error);
  if (!read_.IsOpen()) fail("accept");
}

void WakePipe::Signal() {
  const char byte = 1;
  // A full buffer already holds a wake-up.
  ::send(AsSocket(write_.fd()), &byte, 1, 0);
}

void WakePipe::Drain() {
  char bytes[64];
  while (::recv(AsSocket(read_.fd()), bytes, sizeof bytes, 0) > 0) {
  }
}
