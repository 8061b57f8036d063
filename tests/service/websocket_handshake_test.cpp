/*
 * Tests the server side of the opening handshake. GenerateSecWebSocketAccept derives the accept
 * value from a client key. WebSocketHandshake reads the request from a BufferedByteStream and
 * answers it. Answers are compared byte for byte, including the fixed CORS headers. A request
 * without a usable key gets a 400 answer and std::invalid_argument. Over-long lines and peers that
 * leave mid-request get no answer at all. Bytes that follow the request stay buffered for the
 * frame reader.
 */
#include "websocket_handshake.h"

#include <gtest/gtest.h>

#include <string>

#include "scripted_stream.h"
#include "websocket_test_client.h"

namespace {

// The accept value of the empty key.
constexpr char kEmptyKeyAccept[] = "Kfh9QIsMVZcl6xEPYxPHzW8SZ8w=";

// Runs one handshake and returns everything written. It also fails the test if the reply was split
// across more than one write.
std::string Answer(const std::string& request) {
  ScriptedStream scripted;
  scripted.Then(request);
  BufferedByteStream stream(scripted);
  WebSocketHandshake(stream);
  EXPECT_EQ(scripted.writes(), 1) << "the answer goes out in one write";
  return scripted.written();
}

TEST(SecWebSocketAccept, FollowsRfc6455) {
  const struct {
    std::string key;
    std::string accept;
  } cases[] = {
      {"dGhlIHNhbXBsZSBub25jZQ==", "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},
      {"x3JJHMbDL1EzLkh9GBhXDw==", "HSmrc0sMlYUkAGmm5OPpG2HaGWk="},
      {"", kEmptyKeyAccept},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GenerateSecWebSocketAccept(c.key), c.accept) << c.key;
    // The second call must match the first, so the result depends only on the key.
    EXPECT_EQ(GenerateSecWebSocketAccept(c.key), c.accept) << c.key << " (second time)";
  }
}

TEST(WebSocketHandshake, AnswersTheUpgradeRequest) {
  // Path, query, origin, subprotocol and extension headers are all present, yet the answer echoes
  // none of them. It names no subprotocol or extension and gives * as the allowed origin.
  const std::string browser_request =
      "GET /chat?x=1 HTTP/1.1\r\n"
      "Host: localhost:443\r\n"
      "Connection: Upgrade\r\n"
      "Pragma: no-cache\r\n"
      "Upgrade: websocket\r\n"
      "Origin: https://some.other.origin\r\n"
      "Sec-WebSocket-Version: 13\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
      "Sec-WebSocket-Protocol: chat, superchat\r\n"
      "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits\r\n"
      "\r\n";
  EXPECT_EQ(Answer(browser_request),
            "HTTP/1.1 101 Switching Protocols\r\n"
            "Upgrade: websocket\r\n"
            "Connection: Upgrade\r\n"
            "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"
            "Access-Control-Allow-Origin: *\r\n"
            "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
            "Access-Control-Allow-Headers: Content-Type\r\n"
            "Access-Control-Allow-Credentials: true\r\n"
            "\r\n");
}

// Header names are case-insensitive in HTTP: clients that write them in lower case (Node's
// WebSocket) connect. A request with no usable key is refused as RFC 6455 asks.
TEST(WebSocketHandshake, TakesTheKeyWhateverTheCaseOfItsName) {
  // The refusal is a 400 with an empty body that asks for the connection to close.
  const std::string kBadRequest =
      "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  const struct {
    const char* name;
    std::string headers;
    std::string answer;
  } cases[] = {
      {"canonical name", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n",
       ws::ExpectedUpgradeResponse()},
      {"lower-case name", "sec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\n",
       ws::ExpectedUpgradeResponse()},
      {"upper-case name", "SEC-WEBSOCKET-KEY: dGhlIHNhbXBsZSBub25jZQ==\r\n",
       ws::ExpectedUpgradeResponse()},
      {"no blank after the colon", "Sec-WebSocket-Key:dGhlIHNhbXBsZSBub25jZQ==\r\n",
       ws::ExpectedUpgradeResponse()},
      {"blanks and tabs around the key", "Sec-WebSocket-Key: \t dGhlIHNhbXBsZSBub25jZQ== \t\r\n",
       ws::ExpectedUpgradeResponse()},
      {"LF line ends", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\n",
       ws::ExpectedUpgradeResponse()},
      {"the last key line wins",
       "Sec-WebSocket-Key: x3JJHMbDL1EzLkh9GBhXDw==\r\nSec-WebSocket-Key: "
       "dGhlIHNhbXBsZSBub25jZQ==\r\n",
       ws::ExpectedUpgradeResponse()},
      {"bytes outside ASCII read as '?'", "Sec-WebSocket-Key: k\xC3\xA9\r\n",
       ws::ExpectedUpgradeResponse("1fF3jQfjZn7X/HpK8zExcWukZpo=")},
      // No key line at all: what is not the header's name is not the header.
      {"no key line", "Host: x\r\n", kBadRequest},
      {"empty key", "Sec-WebSocket-Key:   \r\n", kBadRequest},
      {"blank before the colon", "Sec-WebSocket-Key : dGhlIHNhbXBsZSBub25jZQ==\r\n", kBadRequest},
      {"indented name", " Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n", kBadRequest},
  };
  for (const auto& c : cases) {
    ScriptedStream scripted;
    scripted.Then("GET / HTTP/1.1\r\n" + c.headers + "\r\n");
    BufferedByteStream stream(scripted);
    // Refused requests must throw std::invalid_argument, but only after the 400 has been written.
    if (c.answer == kBadRequest) {
      EXPECT_THROW(WebSocketHandshake(stream), std::invalid_argument) << c.name;
    } else {
      EXPECT_NO_THROW(WebSocketHandshake(stream)) << c.name;
    }
    EXPECT_EQ(scripted.written(), c.answer) << c.name;
  }
}

TEST(WebSocketHandshake, AcceptsLinesUpToTheLimit) {
  // "X: " takes three characters, so with substr(3) the header line is exactly 16384 characters
  // before its line end. Both CRLF and LF are accepted, so the line end does not count toward the
  // limit.
  const std::string longest(kMaxHandshakeLineLength, 'h');
  EXPECT_EQ(kMaxHandshakeLineLength, 16384u);
  for (const std::string& end : {std::string("\r\n"), std::string("\n")}) {
    EXPECT_EQ(Answer("GET / HTTP/1.1\r\nX: " + longest.substr(3) + end +
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n"),
              ws::ExpectedUpgradeResponse());
  }
}

TEST(WebSocketHandshake, RefusesALongerLineWithoutAnswering) {
  // One character over the limit is refused whichever way the line ends, or if it never ends.
  // Nothing is written, not even a 400.
  const std::string too_long(kMaxHandshakeLineLength + 1, 'h');
  for (const std::string& request :
       {"GET / HTTP/1.1\r\n" + too_long + "\r\n\r\n", "GET / HTTP/1.1\r\n" + too_long + "\n\r\n",
        // No line end at all: refused as soon as the line is known to be too long.
        "GET / HTTP/1.1\r\n" + too_long + "h"}) {
    ScriptedStream scripted;
    scripted.Then(request);
    BufferedByteStream stream(scripted);
    EXPECT_THROW(WebSocketHandshake(stream), std::length_error);
    EXPECT_EQ(scripted.written(), "");
  }
}

TEST(WebSocketHandshake, PeerLeavingMidRequestFailsWithoutAnswer) {
  ScriptedStream scripted;
  // The request stops inside the key line when the peer closes. That is a ConnectionError, not a
  // refusal.
  scripted.Then("GET / HTTP/1.1\r\nSec-WebSocket-Key: dGhl").ThenClose();
  BufferedByteStream stream(scripted);
  EXPECT_THROW(WebSocketHandshake(stream), ConnectionError);
  EXPECT_EQ(scripted.written(), "");
}

TEST(WebSocketHandshake, KeepsBytesThatFollowTheRequest) {
  ScriptedStream scripted;
  const std::string frame = ws::MakeFrame(ws::kText, "early");
  // The first frame arrives in the same chunk as the request.
  scripted.Then(ws::UpgradeRequest() + frame);
  BufferedByteStream stream(scripted);
  WebSocketHandshake(stream);
  EXPECT_EQ(scripted.written(), ws::ExpectedUpgradeResponse());
  // The buffered bytes equal the frame exactly, so the handshake consumed the request up to its
  // blank line and nothing more.
  std::string rest(stream.Buffered(), '\0');
  stream.ReadExact(rest.data(), rest.size(), std::nullopt);
  EXPECT_EQ(rest, frame);
}

}  // namespace
