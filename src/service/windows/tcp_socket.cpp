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

[[noreturn]] void ThrowListenError(const char* family, int port, int error) {
  throw std::runtime_error("Cannot listen on port " + std::to_string(port) + " (" + family +
                           "): " + SocketErrorText(error));
}

void SetOption(SOCKET socket, int level, int name, int value) {
  setsockopt(socket, level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

// Empty when the family does not exist on this system; throws for any other failure.
Socket Listen(int family, const sockaddr* address, int address_size, int port) {
  const char* family_name = family == AF_INET ? "IPv4" : "IPv6";
  const SOCKET raw = NewSocket(family);
  if (raw == INVALID_SOCKET) {
    if (family == AF_INET6 && WSAGetLastError() == WSAEAFNOSUPPORT) return {};
    ThrowListenError(family_name, port, WSAGetLastError());
  }
  Socket socket(AsInt(raw));
  // Windows' SO_REUSEADDR would let another program take a port in use; exclusive use refuses
  // that, and a listener of an earlier run that has closed still frees the port at once.
  SetOption(raw, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
  if (family == AF_INET6) SetOption(raw, IPPROTO_IPV6, IPV6_V6ONLY, 1);
  if (::bind(raw, address, address_size) != 0) {
    const int error = WSAGetLastError();
    if (family == AF_INET6 && (error == WSAEADDRNOTAVAIL || error == WSAEAFNOSUPPORT)) return {};
    ThrowListenError(family_name, port, error);
  }
  if (::listen(raw, SOMAXCONN) != 0) ThrowListenError(family_name, port, WSAGetLastError());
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

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void Socket::Close() {
  if (fd_ >= 0) {
    ForgetSocket(fd_);
    closesocket(AsSocket(fd_));
  }
  fd_ = -1;
}

ListeningSockets OpenListeningSockets(int port, bool loopback_only) {
  ListeningSockets result;
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(static_cast<u_short>(port));
  v4.sin_addr.s_addr = htonl(loopback_only ? INADDR_LOOPBACK : INADDR_ANY);
  result.sockets.push_back(Listen(AF_INET, reinterpret_cast<sockaddr*>(&v4), sizeof v4, port));

  result.port = port;
  if (port == 0) {
    int size = sizeof v4;
    getsockname(AsSocket(result.sockets[0].fd()), reinterpret_cast<sockaddr*>(&v4), &size);
    result.port = ntohs(v4.sin_port);
  }

  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(static_cast<u_short>(result.port));
  v6.sin6_addr = loopback_only ? in6addr_loopback : in6addr_any;
  Socket v6_socket = Listen(AF_INET6, reinterpret_cast<sockaddr*>(&v6), sizeof v6, result.port);
  if (v6_socket.IsOpen()) result.sockets.push_back(std::move(v6_socket));
  return result;
}

ListeningSockets OpenListeningSocketsOn(int port, const std::string& address) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    throw std::runtime_error("Cannot listen on " + address + ": not a numeric address");
  }
  sockaddr_storage bound{};
  const auto size = static_cast<int>(found->ai_addrlen);
  std::memcpy(&bound, found->ai_addr, found->ai_addrlen);
  const int family = found->ai_family;
  ::freeaddrinfo(found);
  // The port sits at the same place in both families' addresses.
  reinterpret_cast<sockaddr_in*>(&bound)->sin_port = htons(static_cast<u_short>(port));
  ListeningSockets result;
  Socket socket = Listen(family, reinterpret_cast<sockaddr*>(&bound), size, port);
  if (!socket.IsOpen()) throw std::runtime_error("Cannot listen on " + address + ": unavailable");
  result.port = port;
  if (port == 0) {
    int length = sizeof bound;
    getsockname(AsSocket(socket.fd()), reinterpret_cast<sockaddr*>(&bound), &length);
    result.port = ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  }
  result.sockets.push_back(std::move(socket));
  return result;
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

std::string PeerAddress(int fd) {
  sockaddr_storage address{};
  int size = sizeof address;
  if (::getpeername(AsSocket(fd), reinterpret_cast<sockaddr*>(&address), &size) != 0) return "";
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
