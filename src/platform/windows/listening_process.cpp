// Who listens on a port, from the system's TCP tables with their owning processes.
#include <winsock2.h>
// winsock2.h first: the IP helper's headers need its types.
#include <iphlpapi.h>
#include <ws2tcpip.h>

#include <vector>

#include "tcp_socket.h"

namespace {

// The owner of a listener on `port` in the table of `family`; 0 when none.
template <typename Table>
DWORD OwnerIn(ULONG family, int port) {
  ULONG size = 0;
  std::vector<char> buffer;
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  // The table may grow between the call that sizes it and the one that fills it.
  while (result == ERROR_INSUFFICIENT_BUFFER) {
    buffer.resize(size > 0 ? size : sizeof(Table));
    size = static_cast<ULONG>(buffer.size());
    result =
        GetExtendedTcpTable(buffer.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
  }
  if (result != NO_ERROR) return 0;
  const auto* table = reinterpret_cast<const Table*>(buffer.data());
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    if (ntohs(static_cast<u_short>(table->table[i].dwLocalPort)) == port) {
      return table->table[i].dwOwningPid;
    }
  }
  return 0;
}

}  // namespace

std::optional<int> ListeningProcess(int port) {
  DWORD owner = OwnerIn<MIB_TCPTABLE_OWNER_PID>(AF_INET, port);
  if (owner == 0) owner = OwnerIn<MIB_TCP6TABLE_OWNER_PID>(AF_INET6, port);
  if (owner == 0) return std::nullopt;
  return static_cast<int>(owner);
}
