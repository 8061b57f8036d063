// Socket helpers of the test programs, alike on POSIX and Winsock, over the service's own socket
// layer.
#pragma once

// Makes a socket of the socket layer (non-blocking there) blocking, for code that reads and writes
// in plain steps.
void MakeBlocking(int fd);

// A TCP port on the loopback interface that nothing listens on right now.
int FreeTcpPort();
