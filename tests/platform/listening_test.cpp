// Who holds a port and a base folder, as the installation check asks it.
#include <gtest/gtest.h>

#include "folder_lock.h"
#include "tcp_socket.h"
#include "temp_dir.h"
#include "test_processes.h"

namespace {

TEST(Listening, APortHeldByAnotherSocketSaysSoAndNamesItsListener) {
  const ListeningSockets held = OpenListeningSockets(0, true);
  EXPECT_THROW(OpenListeningSockets(held.port, true), PortInUse);
  EXPECT_THROW(OpenListeningSocketsOn(held.port, "127.0.0.1"), PortInUse);
#ifdef _WIN32
  // Wine's TCP table gives no owner (on Windows it does).
  const std::optional<int> listener = ListeningProcess(held.port);
  EXPECT_TRUE(listener == std::nullopt || listener == ThisProcessId());
#else
  EXPECT_EQ(ListeningProcess(held.port), ThisProcessId());
#endif
}

TEST(Listening, AFolderLockNobodyHoldsIsNotTakenByAskingAboutIt) {
  TempDir dir;
  EXPECT_EQ(platform::FolderLockHolder(dir / "absent.lock"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir / "absent.lock"));
  WriteTextFile(dir / "free.lock", "1234\n");
  EXPECT_EQ(platform::FolderLockHolder(dir / "free.lock"), std::nullopt);
  EXPECT_EQ(ReadTextFile(dir / "free.lock"), "1234\n");
}

}  // namespace
