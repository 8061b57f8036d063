// One process per base folder: a second copy of the service started by hand on the folder of a
// running one (another port) would recover, confirm and post the first one's payments. It says so
// and ends, and the first one goes on serving.
#include <gtest/gtest.h>

#include "cashier.h"
#include "running_service.h"
#include "service_process.h"
#include "session_tokens.h"

namespace {

TEST(OneProcess, ASecondProcessOnTheSameFolderRefusesToRun) {
  RunningService first;
  const std::filesystem::path output = first.BaseDir() / "second-output.txt";
  ServiceProcess second(
      {"--base-dir", first.BaseDir().string(), "--port", std::to_string(FreeTcpPort())}, {},
      output);
  EXPECT_EQ(second.WaitForExit(), 3);
  const std::string expected = "Outro processo do servi\xC3\xA7o (pid " +
                               std::to_string(first.Process().pid()) + ") j\xC3\xA1 usa a pasta";
  if (!TestingTheWindowsBuild()) {  // Wine's process ids are its own
    EXPECT_NE(ReadTextFile(output).find(expected), std::string::npos) << ReadTextFile(output);
    EXPECT_NE(first.ServiceLog().find(expected), std::string::npos) << first.ServiceLog();
  } else {
    EXPECT_NE(first.ServiceLog().find("Outro processo do servi"), std::string::npos);
  }

  // The first one goes on, and the process started once it has ended takes the folder.
  for (int run = 0; run < 2; ++run) {
    auto client = first.Connect();
    client->SendText(VersionRequest());
    EXPECT_EQ(MessageType(client->ReadText()), "version");
    if (run == 0) first.Restart({});
  }
}

}  // namespace
