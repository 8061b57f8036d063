// Any text routed as a browser message: a reply or silence, never a crash.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "ntDmSitef.h"

namespace {

class SilentChannel : public ClientChannel {
 public:
  void SendClientMessage(const std::string&) override {}
  std::string DecodeWebSocketFrame() override { throw std::runtime_error("closed"); }
  bool ClientDataPending(std::chrono::milliseconds) override { return false; }
};

TDmSitef& DataModule() {
  static platform::ProfileFile config("/nonexistent/SvcCorvaneSiTef.ini");
  static TDmSitef dm([] {
    DataModuleEnvironment environment;
    environment.base_dir = std::filesystem::temp_directory_path() / "corvane-router-fuzz";
    environment.config = &config;
    return environment;
  }());
  return dm;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SilentChannel channel;
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    DataModule().RouteTargeting(text, channel);
  } catch (const std::runtime_error&) {
    // Only a failed connection may leave the router, and this one never fails on a send.
    std::abort();
  }
  return 0;
}
