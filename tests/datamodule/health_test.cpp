/*
 * Tests the /health route of the data module through the channel the reply is sent on. A peer on
 * this machine needs no session. A peer on another machine needs a live session_uuid. The reply
 * combines the service version, injected service facts, the count of backup files in the TEF
 * folder and uptime taken from a fixed clock. While the engine is claimed, back_end_started comes
 * back null.
 */
#include <gtest/gtest.h>

#include "dm_test_peer.h"
#include "fake_client_channel.h"
#include "temp_dir.h"

namespace {

using Replies = std::vector<std::string>;

// A browser on this machine, or on another one.
class Channel : public FakeClientChannel {
 public:
  // local decides what PeerOnThisMachine reports and with it whether a session is demanded.
  explicit Channel(bool local) : local_(local) {}
  bool PeerOnThisMachine() const override { return local_; }

 private:
  bool local_;
};

const std::string kHealth = R"({"route":"/health","type":"health"})";

// The whole reply, before a session start named the library's folder; `state` from
// "back_end_started" on.
std::string HealthReply(const std::string& state) {
  // The version fields come from the build's version macros, joined with dots.
  return R"({"type":"health","service_version":")" + std::to_string(CORVANE_VERSION_MAJOR) + "." +
         std::to_string(CORVANE_VERSION_MINOR) + "." + std::to_string(CORVANE_VERSION_RELEASE) +
         "." + std::to_string(CORVANE_VERSION_BUILD) +
         R"(","library_version":"Vers\u00E3o n\u00E3o encontrada",)" + state + "}";
}

class HealthTest : public ::testing::Test {
 protected:
  HealthTest() {
    DataModuleEnvironment environment;
    environment.base_dir = dir_.path();
    environment.executable_path = CORVANE_SERVICE_EXE;
    environment.clock = &clock_;
    // facts_ is read at each request, so the later change to facts_ in a test shows up in the
    // reply.
    environment.service_facts = [this] { return facts_; };
    dm_ = std::make_unique<TDmSitef>(environment);
  }

  Replies Route(const std::string& message, Channel& channel) {
    dm_->RouteTargeting(message, channel);
    return channel.TakeSent();
  }

  TempDir dir_;
  platform::FixedClock clock_{platform::FromLocalParts({2026, 12, 9, 10, 0, 0})};
  ServiceFacts facts_{.connections = 3, .certificate_days_left = 29};
  Channel local_{true};
  Channel remote_{false};
  std::unique_ptr<TDmSitef> dm_;
};

TEST_F(HealthTest, ALocalPeerNeedsNoSessionAndGetsTheWholeState) {
  // The two .tef files give pending_backups 2; the .txt beside them is not counted.
  WriteTextFile(dir_ / "TEF" / "YrCliSiTef_CliSiTef_001.tef", "x");
  WriteTextFile(dir_ / "TEF" / "YrCliSiTef_CliSiTef_002.tef", "x");
  WriteTextFile(dir_ / "TEF" / "YrCliSiTef_CliSiTef_iniciada.txt", "x");  // not a backup
  // Moving the clock 95 seconds gives uptime_seconds 95.
  clock_.Set(clock_.Now() + std::chrono::seconds(95));
  EXPECT_EQ(Route(kHealth, local_),
            Replies{HealthReply(R"("back_end_started":false,"operation_running":false,)"
                                R"("connections":3,"pending_backups":2,"certificate_days_left":29,)"
                                R"("uptime_seconds":95)")});
}

TEST_F(HealthTest, AnotherMachineNeedsASession) {
  EXPECT_EQ(Route(kHealth, remote_),
            Replies{R"({"type":"error","message":"Campo session_uuid nao encontrado."})"});
  const std::string session = "0C5E1F6A-8B7D-4E21-9F3A-6D2B1C4E5F70";
  // The session's expiry is set just after the clock's current time, so it is still live for the
  // next request.
  dm_->SessionList().AddItem(session, platform::ToLocalDateTime(clock_.Now()) + 0.01, &remote_);
  const Replies replies =
      Route(R"({"route":"/health","type":"health","session_uuid":")" + session + "\"}", remote_);
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].rfind(R"({"type":"health",)", 0), 0u) << replies[0];
}

TEST_F(HealthTest, WhileAnOperationRunsTheLibraryIsNotAsked) {
  // A fresh module is not busy, so the claim succeeds.
  ASSERT_TRUE(TDmSitefTestPeer::ClaimEngine(*dm_));
  facts_ = {.connections = 1, .certificate_days_left = std::nullopt};
  // The clock has not moved, so uptime_seconds is 0, and the missing certificate days print as
  // null.
  EXPECT_EQ(Route(kHealth, local_),
            Replies{HealthReply(R"("back_end_started":null,"operation_running":true,)"
                                R"("connections":1,"pending_backups":0,)"
                                R"("certificate_days_left":null,"uptime_seconds":0)")});
}

TEST_F(HealthTest, AWrongTypeIsRefused) {
  EXPECT_EQ(Route(R"({"route":"/health","type":"status"})", local_),
            Replies{R"({"type":"error","message":"Campo type diferente de health."})"});
}

}  // namespace
