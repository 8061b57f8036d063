/*
 * Tests WebSocketConnection over a scripted stream. The cases cover the handshake that moves a
 * client from csHandshake to csConnected, the pending check that waits without consuming bytes,
 * and frames that arrived together. They also cover the logging of conversion failures through the
 * callback given at construction, and the sending of text frames. Fixture declares the stream and
 * the log before the connection, so both exist when the connection is built on them.
 */
#include "websocket_connection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripted_stream.h"
#include "websocket_test_client.h"

namespace {

using namespace std::chrono_literals;

struct Fixture {
  ScriptedStream scripted;
  std::vector<std::string> log;
  WebSocketConnection connection{scripted,
                                 [this](const std::string& line) { log.push_back(line); }};
};

TEST(WebSocketConnection, HandshakeMovesTheStateToConnected) {
  Fixture f;
  f.scripted.Then(ws::UpgradeRequest());
  EXPECT_EQ(f.connection.ClientData().State, TClientState::csHandshake);
  f.connection.WebSocketHandshake();
  EXPECT_EQ(f.connection.ClientData().State, TClientState::csConnected);
  EXPECT_EQ(f.scripted.written(), ws::ExpectedUpgradeResponse());
}

TEST(WebSocketConnection, FailedHandshakeKeepsTheState) {
  Fixture f;
  // The request ends without its blank line before the peer closes, so the handshake throws and
  // the state stays csHandshake.
  f.scripted.Then("GET / HTTP/1.1\r\n").ThenClose();
  EXPECT_THROW(f.connection.WebSocketHandshake(), ConnectionError);
  EXPECT_EQ(f.connection.ClientData().State, TClientState::csHandshake);
}

TEST(WebSocketConnection, DataPendingWaitsForBytesWithoutConsumingThem) {
  const struct {
    const char* name;
    std::chrono::milliseconds arrives_after;
    std::chrono::milliseconds timeout;
    bool pending;
  } cases[] = {
      {"already there", 0ms, 0ms, true},
      {"arrives within the wait", 90ms, 100ms, true},
      {"arrives after the wait", 150ms, 100ms, false},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.scripted.Then(ws::MakeFrame(ws::kText, "cancel"), c.arrives_after);
    // The check returns true only when the frame arrives within the timeout. In every case the
    // frame is still decoded afterwards, so the check consumed nothing.
    EXPECT_EQ(f.connection.ClientDataPending(c.timeout), c.pending) << c.name;
    EXPECT_EQ(f.connection.DecodeWebSocketFrame(), "cancel") << c.name;
  }
}

TEST(WebSocketConnection, BytesReadAheadCountAsPending) {
  Fixture f;
  // Both frames arrive in one chunk. After the first decode, the second is already in the
  // connection's buffer and must count as pending with a zero wait.
  f.scripted.Then(ws::MakeFrame(ws::kText, "one") + ws::MakeFrame(ws::kText, "two"));
  EXPECT_EQ(f.connection.DecodeWebSocketFrame(), "one");
  EXPECT_TRUE(f.connection.ClientDataPending(0ms));
  EXPECT_EQ(f.connection.DecodeWebSocketFrame(), "two");
  EXPECT_FALSE(f.connection.ClientDataPending(0ms));
}

TEST(WebSocketConnection, LogsConversionFailuresThroughItsLog) {
  Fixture f;
  f.scripted.Then(ws::MakeFrame(ws::kText, "\xFF"));
  // An invalid payload decodes to an empty string and sends exactly one line to the connection's
  // log callback.
  EXPECT_EQ(f.connection.DecodeWebSocketFrame(), "");
  EXPECT_EQ(f.log, std::vector<std::string>{"Erro na conversão: The message is not valid UTF-8"});
}

TEST(WebSocketConnection, SendsTextFrames) {
  Fixture f;
  f.connection.SendClientMessage("olá");
  // The length is 4 because "olá" takes four bytes in UTF-8.
  EXPECT_EQ(f.scripted.written(), "\x81\x04olá");
}

}  // namespace
