// The few socket calls whose form differs between POSIX sockets and Winsock, for the code both
// share (listening_sockets.cpp). tcp_socket.cpp defines them for POSIX, windows/tcp_socket.cpp for
// Windows; sockets are held in an int on both.
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
// winsock2.h first: ws2tcpip.h needs its types.
#include <ws2tcpip.h>
using SocketLength = int;
#else
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
using SocketLength = socklen_t;
#endif

namespace socket_calls {

// A new stream socket of `family`, non-blocking and not inherited by child processes; -1 with the
// reason in LastSocketError().
int OpenStream(int family);
// Keeps every other program off the port this socket is bound to, while a listener of an earlier
// run whose connections linger in TIME_WAIT does not keep this one off: SO_REUSEADDR on POSIX,
// where it does just that; SO_EXCLUSIVEADDRUSE on Windows, whose SO_REUSEADDR would let another
// program take the port.
void ClaimAddress(int fd);
void SetOption(int fd, int level, int name, int value);
// 0, or -1 with the reason in LastSocketError().
int Bind(int fd, const sockaddr* address, SocketLength size);
int Listen(int fd);
int LocalAddress(int fd, sockaddr* address, SocketLength* size);
int RemoteAddress(int fd, sockaddr* address, SocketLength* size);
// The reasons that say this system has no such address family, or no such address (a machine
// without IPv6).
bool IsFamilyMissing(int error);
bool IsAddressMissing(int error);
// The reasons that say another socket holds the address and port.
bool IsAddressInUse(int error);

}  // namespace socket_calls
