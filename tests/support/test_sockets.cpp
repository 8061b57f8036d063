#include "test_sockets.h"

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <fcntl.h>
#endif

#include "tcp_socket.h"

void MakeBlocking(int fd) {
#if defined(_WIN32)
  u_long non_blocking = 0;
  ioctlsocket(static_cast<SOCKET>(static_cast<unsigned int>(fd)), FIONBIO, &non_blocking);
#else
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
#endif
}

int FreeTcpPort() { return OpenListeningSockets(0, true).port; }
