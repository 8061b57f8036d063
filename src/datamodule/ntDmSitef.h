// The TEF data module: owns the TEF component, the session list and the sale context, and carries
// every request handler.
#pragma once

#include <filesystem>

#include "client_channel.h"
#include "date_time.h"
#include "regional_settings.h"

// What the data module needs from the process around it.
struct DataModuleEnvironment {
  std::filesystem::path base_dir;
  const platform::Clock* clock = &platform::SystemClock::Instance();
  platform::RegionalSettings regional = platform::RegionalSettings::Brazilian();
};

class TDmSitef : public ConnectionEvents {
 public:
  // The creation handler: fixes the TEF engine's log path for the life of the process.
  explicit TDmSitef(DataModuleEnvironment environment);
  TDmSitef(const TDmSitef&) = delete;
  TDmSitef& operator=(const TDmSitef&) = delete;

  const DataModuleEnvironment& Environment() const { return fEnvironment; }
  // The TEF engine's log file, named after the day the data module was created.
  const std::filesystem::path& TefLogPath() const { return fTefLogPath; }

  // ConnectionEvents. Until the router exists a message is echoed back as it came.
  void MessageReceived(ClientChannel& channel, const std::string& message) override;
  void AfterMessage() override {}
  void ConnectionClosed() override {}

 private:
  DataModuleEnvironment fEnvironment;
  std::filesystem::path fTefLogPath;
};
