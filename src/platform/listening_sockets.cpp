// What POSIX and Windows share of the TCP side: listening, and the peer's address. The calls that
// differ go through socket_calls.h.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "socket_calls.h"
#include "tcp_socket.h"

namespace {

// An address-in-use failure becomes PortInUse, so callers can tell a taken port from other
// failures; every other error is a std::runtime_error with the same text.
[[noreturn]] void ThrowListenError(const char* family, int port, int error) {
  const std::string what = "Cannot listen on port " + std::to_string(port) + " (" + family +
                           "): " + SocketErrorText(error);
  if (socket_calls::IsAddressInUse(error)) throw PortInUse(what);
  throw std::runtime_error(what);
}

// Empty when the family does not exist on this system; throws for any other failure.
Socket Listen(int family, const sockaddr* address, SocketLength address_size, int port) {
  const char* family_name = family == AF_INET ? "IPv4" : "IPv6";
  Socket socket(socket_calls::OpenStream(family));
  if (!socket.IsOpen()) {
    const int error = LastSocketError();
    // Only IPv6 may be missing without failing: an IPv4 socket that cannot be opened always
    // throws.
    if (family == AF_INET6 && socket_calls::IsFamilyMissing(error)) return {};
    ThrowListenError(family_name, port, error);
  }
  socket_calls::ClaimAddress(socket.fd());
  // IPv6-only keeps this socket off the IPv4 side of the port, which the IPv4 socket opened first
  // already holds; a dual-stack bind would collide with it.
  if (family == AF_INET6) socket_calls::SetOption(socket.fd(), IPPROTO_IPV6, IPV6_V6ONLY, 1);
  if (socket_calls::Bind(socket.fd(), address, address_size) != 0) {
    const int error = LastSocketError();
    // A system with IPv6 but without this address, such as no IPv6 loopback, also counts as
    // missing rather than failing.
    if (family == AF_INET6 &&
        (socket_calls::IsAddressMissing(error) || socket_calls::IsFamilyMissing(error))) {
      return {};
    }
    ThrowListenError(family_name, port, error);
  }
  if (socket_calls::Listen(socket.fd()) != 0) {
    ThrowListenError(family_name, port, LastSocketError());
  }
  return socket;
}

// The port `socket` is bound to: the one the system chose when 0 was asked for.
int BoundPort(const Socket& socket) {
  sockaddr_storage address{};
  SocketLength size = sizeof address;
  socket_calls::LocalAddress(socket.fd(), reinterpret_cast<sockaddr*>(&address), &size);
  // The port sits at the same place in both families' addresses.
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    // The held descriptor is closed first; the self-check keeps a self-move from closing the
    // descriptor it keeps, and `other` is left at -1 so it owns nothing.
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

ListeningSockets OpenListeningSockets(int port, bool loopback_only) {
  ListeningSockets result;
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(static_cast<uint16_t>(port));
  v4.sin_addr.s_addr = htonl(loopback_only ? INADDR_LOOPBACK : INADDR_ANY);
  result.sockets.push_back(Listen(AF_INET, reinterpret_cast<sockaddr*>(&v4), sizeof v4, port));
  // With port 0 the system picks the IPv4 port, and the IPv6 socket is then bound to that same
  // number, so both families answer on one port; the IPv4 socket is always at index 0.
  result.port = port == 0 ? BoundPort(result.sockets[0]) : port;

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
  // AI_NUMERICHOST does no name lookup, so a host name is refused rather than resolved.
  hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    throw std::runtime_error("Cannot listen on " + address + ": not a numeric address");
  }
  sockaddr_storage bound{};
  const auto size = static_cast<SocketLength>(found->ai_addrlen);
  // The address is copied out before freeaddrinfo releases the list it lives in; only the first
  // entry is used.
  std::memcpy(&bound, found->ai_addr, found->ai_addrlen);
  const int family = found->ai_family;
  ::freeaddrinfo(found);
  // The port sits at the same place in both families' addresses.
  reinterpret_cast<sockaddr_in*>(&bound)->sin_port = htons(static_cast<uint16_t>(port));
  ListeningSockets result;
  Socket socket = Listen(family, reinterpret_cast<sockaddr*>(&bound), size, port);
  // Listen returns an empty socket only for a missing IPv6 address or family; with no other family
  // to fall back to here, that becomes an error.
  if (!socket.IsOpen()) throw std::runtime_error("Cannot listen on " + address + ": unavailable");
  result.port = port == 0 ? BoundPort(socket) : port;
  result.sockets.push_back(std::move(socket));
  return result;
}

std::string PeerAddress(int fd) {
  sockaddr_storage address{};
  SocketLength size = sizeof address;
  if (socket_calls::RemoteAddress(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return "";
  }
  char host[NI_MAXHOST] = {};
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), size, host, sizeof host, nullptr, 0,
                    NI_NUMERICHOST) != 0) {
    return "";
  }
  std::string text = host;
  // A peer reaching an IPv6 socket over IPv4 shows as an IPv4-mapped address; only the dotted part
  // after "::ffff:" is kept, so both families' peers read alike.
  if (text.rfind("::ffff:", 0) == 0 && text.find('.') != std::string::npos) text.erase(0, 7);
  return text;
}
