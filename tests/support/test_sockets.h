// Socket helpers of the test programs, alike on POSIX and Winsock, beside the service's own socket
// layer (tcp_socket.h).
#pragma once

#include <chrono>
#include <string>

// Makes a socket of the socket layer (non-blocking there) blocking, for code that reads and writes
// in plain steps.
void MakeBlocking(int fd);

// A TCP port on the loopback interface that nothing listens on right now.
int FreeTcpPort();

// A blocking TCP connection to `host` (a name or a numeric address) and `port`, or -1 with `error`
// set when it is refused or fails. On POSIX, SIGPIPE is ignored from the first call on: a test
// writing to a closed connection gets an error instead of its end.
int ConnectTcp(const std::string& host, int port, std::string& error);
void CloseTcp(int fd);

// An IPv4 address of this machine other than loopback, "" when it has none (and on Windows, where
// the tests that need one do not run).
std::string OwnNetworkAddress();

// How long a read or a write of a blocking socket may wait (at least 1 ms).
void SetReceiveTimeout(int fd, std::chrono::milliseconds timeout);
void SetSendTimeout(int fd, std::chrono::milliseconds timeout);
