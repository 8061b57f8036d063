#include "test_sockets.h"

#if defined(_WIN32)
#include <winsock2.h>
// winsock2.h first: ws2tcpip.h needs its types.
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#endif

#include <algorithm>
#include <mutex>

#include "tcp_socket.h"

namespace {

#if defined(_WIN32)
SOCKET AsSocket(int fd) { return static_cast<SOCKET>(static_cast<unsigned int>(fd)); }
#endif

void PrepareForConnections() {
  static std::once_flag once;
  std::call_once(once, [] {
#if defined(_WIN32)
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
#else
    std::signal(SIGPIPE, SIG_IGN);
#endif
  });
}

void SetTimeout(int fd, int option, std::chrono::milliseconds timeout) {
  const auto ms = std::max<long long>(timeout.count(), 1);
#if defined(_WIN32)
  const DWORD value = static_cast<DWORD>(ms);
  setsockopt(AsSocket(fd), SOL_SOCKET, option, reinterpret_cast<const char*>(&value), sizeof value);
#else
  timeval value{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  setsockopt(fd, SOL_SOCKET, option, &value, sizeof value);
#endif
}

}  // namespace

void MakeBlocking(int fd) {
#if defined(_WIN32)
  u_long non_blocking = 0;
  ioctlsocket(AsSocket(fd), FIONBIO, &non_blocking);
#else
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#endif
}

int FreeTcpPort() { return OpenListeningSockets(0, true).port; }

int ConnectTcp(const std::string& host, int port, std::string& error) {
  PrepareForConnections();
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* addresses = nullptr;
  const int status = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &addresses);
  if (status != 0) {
    error = gai_strerror(status);
    return -1;
  }
  int fd = -1;
  for (addrinfo* a = addresses; a != nullptr && fd < 0; a = a->ai_next) {
#if defined(_WIN32)
    const SOCKET s = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    fd = static_cast<int>(s);
    const bool connected = ::connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0;
#else
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    const bool connected = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
#endif
    if (!connected) {
      error = SocketErrorText(LastSocketError());
      CloseTcp(fd);
      fd = -1;
    }
  }
  freeaddrinfo(addresses);
  return fd;
}

void CloseTcp(int fd) {
#if defined(_WIN32)
  closesocket(AsSocket(fd));
#else
  ::close(fd);
#endif
}

void SetReceiveTimeout(int fd, std::chrono::milliseconds timeout) {
  SetTimeout(fd, SO_RCVTIMEO, timeout);
}

void SetSendTimeout(int fd, std::chrono::milliseconds timeout) {
  SetTimeout(fd, SO_SNDTIMEO, timeout);
}

std::string OwnNetworkAddress() {
#if defined(_WIN32)
  return "";
#else
  ifaddrs* addresses = nullptr;
  if (getifaddrs(&addresses) != 0) return "";
  std::string found;
  for (ifaddrs* a = addresses; a != nullptr && found.empty(); a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    if (std::string(text).rfind("127.", 0) != 0) found = text;
  }
  freeifaddrs(addresses);
  return found;
#endif
}
