// Connections that meet on the service's shared state: a session finished by two connections at
// once while a third opens sessions.
#include <gtest/gtest.h>

#include "cashier.h"
#include "running_service.h"
#include "service_process.h"
#include "session_tokens.h"

namespace {

std::string Finish(const std::string& session) {
  return R"({"route":"/session/finish","type":"session","session_uuid":")" + session + "\"}";
}

TEST(TwoConnections, ASessionFinishedTwiceAtOnceWhileAnotherOpensNeverBreaksTheService) {
  SKIP_FOR_THE_WINDOWS_BUILD("a thousand rounds take too long under Wine");
  RunningService service;
  auto owner = service.Connect();
  auto other = service.Connect();
  auto bystander = service.Connect();
  const std::string token = SessionToken();
  const std::string finished =
      R"({"type":"session","status":"finished","message":"Sess\u00E3o finalizada com sucesso."})";
  const std::string invalid = R"({"type":"error","message":"Sess\u00E3o inv\u00E1lida."})";
  for (int round = 0; round < 1000; ++round) {
    SCOPED_TRACE(round);
    const std::string session = OpenSession(*owner, token);
    owner->SendText(Finish(session));
    other->SendText(Finish(session));
    bystander->SendText(SessionStartRequest(token));
    const std::string first = owner->ReadText();
    const std::string second = other->ReadText();
    ASSERT_TRUE(first == finished || first == invalid) << first;
    ASSERT_TRUE(second == finished || second == invalid) << second;
    ASSERT_TRUE(first == finished || second == finished);
    ASSERT_EQ(MessageType(bystander->ReadText()), "session");
  }
  // The session is gone for everyone, and the service answers as before.
  EXPECT_EQ(MessageType(service.Exchange(VersionRequest()).at(0)), "version");
}

}  // namespace
