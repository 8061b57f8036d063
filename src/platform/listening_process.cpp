// Who listens on a port, from what Linux says under /proc: the listening sockets of the port in
// the kernel's TCP tables, then the process holding one of them among its open descriptors.
#include <charconv>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tcp_socket.h"

namespace {

constexpr char kListening[] = "0A";  // TCP_LISTEN in the tables' "st" column

// "socket:[<inode>]" of every socket listening on `port`, as a descriptor's link names it.
std::set<std::string> SocketsListeningOn(int port) {
  std::set<std::string> sockets;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the column titles
    while (std::getline(in, line)) {
      // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      const size_t colon = local.rfind(':');
      int local_port = -1;
      if (colon == std::string::npos || state != kListening) continue;
      std::from_chars(local.data() + colon + 1, local.data() + local.size(), local_port, 16);
      if (local_port == port && !inode.empty() && inode != "0") {
        sockets.insert("socket:[" + inode + "]");
      }
    }
  }
  return sockets;
}

}  // namespace

std::optional<int> ListeningProcess(int port) {
  const std::set<std::string> sockets = SocketsListeningOn(port);
  if (sockets.empty()) return std::nullopt;
  std::error_code error;
  for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = process.path().filename().string();
    int pid = 0;
    const auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (parsed != std::errc() || end != name.data() + name.size()) continue;
    // Another user's descriptors stay closed to a user without the rights: skipped.
    std::error_code unreadable;
    for (const auto& descriptor :
         std::filesystem::directory_iterator(process.path() / "fd", unreadable)) {
      std::error_code gone;
      const auto target = std::filesystem::read_symlink(descriptor.path(), gone);
      if (!gone && sockets.count(target.string()) != 0) return pid;
    }
  }
  return std::nullopt;
}
