// The TCP side of the TLS server: listening sockets, accepted sockets and waiting on them.
// Every descriptor is close-on-exec (the service starts other programs) and non-blocking; waits
// are explicit poll() calls, so that no wait ever spins. listening_sockets.cpp is what both systems
// share, tcp_socket.cpp the POSIX side, windows/tcp_socket.cpp the Winsock one; both hold sockets
// in an int (a 32-bit SOCKET on Windows).
#pragma once

// pollfd, POLLIN, POLLOUT.
#if defined(_WIN32)
#include <winsock2.h>
#else
#include <poll.h>
#endif

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Owns one file descriptor.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { Close(); }
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  int fd() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  void Close();

 private:
  int fd_ = -1;
};

struct ListeningSockets {
  std::vector<Socket> sockets;  // IPv4 first, then IPv6 where the system has it
  int port = 0;                 // the port listened on (the one chosen when 0 was asked for)
};

// What the listening functions throw when another socket holds the address and port.
struct PortInUse : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Listens on `port` on every IPv4 address and, where the system has IPv6, every IPv6 address;
// with `loopback_only`, on 127.0.0.1 and ::1 only. Port 0 takes a port chosen by the system
// (the same for both families). Throws std::runtime_error naming the port and the reason
// (PortInUse when another socket holds it).
ListeningSockets OpenListeningSockets(int port, bool loopback_only);

// Listens on `port` on the one numeric address `address` ("192.168.0.10", "fe80::1"). Throws
// std::runtime_error naming the address and the reason (one that is no address of this machine;
// PortInUse when another socket holds it).
ListeningSockets OpenListeningSocketsOn(int port, const std::string& address);

// The id of a process listening on TCP `port` (on any address); none when nothing listens there
// or the system does not say who does (on Linux, another user's process to a user without the
// rights to look at it; Wine's TCP table names no owner).
std::optional<int> ListeningProcess(int port);

// Next connection waiting on a listening socket, close-on-exec, or an empty Socket when none is
// waiting. Its sends and receives never block but ReceiveFromSocketWaiting's. `error` gets errno
// when accepting failed for a reason other than an empty queue.
Socket AcceptConnection(int listening_fd, int& error);

// The numeric address of the connection's peer ("192.168.0.5", "::1"; an IPv4 address the system
// reports mapped into IPv6 is given as IPv4), "" when it cannot be read.
std::string PeerAddress(int fd);
// True for 127.0.0.0/8 and ::1: a peer on this machine.
inline bool IsLoopbackAddress(const std::string& address) {
  return address.rfind("127.", 0) == 0 || address == "::1";
}

// TCP keep-alive on an accepted connection (idle 30 s, then a probe every 10 s, 3 probes), so a
// peer that vanished without closing ends a pending read with an error instead of never.
void EnableKeepAlive(int fd);

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT) or has failed/hung up: true. False
// when `timeout` passed first; no timeout waits as long as needed.
bool WaitForSocket(int fd, short events, std::optional<std::chrono::milliseconds> timeout);

// Ends both directions of a connection from any thread, waking a thread blocked on it.
void ShutdownSocket(int fd);

// The entry of PollSockets that watches `fd` for `events`.
inline pollfd PollEntry(int fd, short events) {
  pollfd entry{};
  entry.fd = static_cast<decltype(entry.fd)>(fd);
  entry.events = events;
  return entry;
}

// poll() over several sockets: how many are ready, 0 when `timeout` passed first, -1 when the wait
// failed (the reason in LastSocketError()). An interrupted wait is resumed.
int PollSockets(std::vector<pollfd>& sockets, std::optional<std::chrono::milliseconds> timeout);

// send() that never raises SIGPIPE, and recv(): the byte count, or -1 with the reason in
// LastSocketError().
long SendToSocket(int fd, const char* data, size_t size);
long ReceiveFromSocket(int fd, char* data, size_t size);
// ReceiveFromSocket, but first waiting as long as it takes for a byte (or the end, or a shutdown)
// on a socket from AcceptConnection: where the system can, in the receive itself, one call
// instead of a wait and a receive.
long ReceiveFromSocketWaiting(int fd, char* data, size_t size);

// The reason of the calling thread's last failed socket call (errno; WSAGetLastError on Windows),
// cleared to 0 by ClearSocketError.
int LastSocketError();
void ClearSocketError();
// True for the reasons that only say "not now": the call would have blocked or was interrupted.
bool IsWouldBlock(int error);
std::string SocketErrorText(int error);

// A self-pipe that wakes a thread waiting in poll() on read_fd().
class WakePipe {
 public:
  WakePipe();  // throws std::runtime_error
  int read_fd() const { return read_.fd(); }
  void Signal();  // from any thread; never blocks
  void Drain();

 private:
  Socket read_;
  Socket write_;
};
