// The TLS WebSocket server end to end, in process: a real listener on a loopback port, real TLS
// clients, and a recording stand-in for the data module.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <winsock2.h>
// winsock2.h first: ws2tcpip.h needs its types.
#include <ws2tcpip.h>
// windows.h by now: the tool-help header needs its types.
#include <tlhelp32.h>
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "TServerThread.h"
#include "system_reasons.h"
#include "tcp_socket.h"
#include "temp_dir.h"
#include "test_certificates.h"
#include "test_sockets.h"
#include "websocket_test_client.h"

namespace {

using namespace std::chrono_literals;

// Stands in for the data module: records the events, and answers each message as `on_message`
// says (an echo by default).
class RecordingEvents : public ConnectionEvents {
 public:
  // Default handler: echoes each message back on the same channel. Tests replace it before
  // Listen(), because worker threads call it and changing it while a server runs would race with
  // them.
  std::function<void(ClientChannel&, const std::string&)> on_message =
      [](ClientChannel& channel, const std::string& message) {
        channel.SendClientMessage(message);
      };

  // The message is recorded and waiters are woken before the handler runs, so WaitForMessages sees
  // a message even while a handler blocks on it (the "hold" and "wait" tests rely on this).
  void MessageReceived(ClientChannel& channel, const std::string& message) override {
    {
      std::lock_guard lock(mutex_);
      messages_.push_back(message);
    }
    changed_.notify_all();
    // Called outside the lock, so a handler that waits for a release or for the next frame never
    // keeps the test thread out of Messages() or Closed().
    on_message(channel, message);
  }
  // Only counted, with no notify: nothing waits on this count, and it is read only through
  // AfterMessageCount().
  void AfterMessage() override {
    std::lock_guard lock(mutex_);
    ++after_message_;
  }
  // Runs once per connection the server ends, including connections that never finished TLS or the
  // upgrade, as the refusal and slow-connection tests count them.
  void ConnectionClosed() override {
    {
      std::lock_guard lock(mutex_);
      ++closed_;
    }
    changed_.notify_all();
  }

  // True once `count` messages have arrived.
  bool WaitForMessages(size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate is checked under the lock before any wait, so a count already reached returns
    // true at once; false means ws::kDefaultTimeout passed first.
    return changed_.wait_for(lock, ws::kDefaultTimeout, [&] { return messages_.size() >= count; });
  }
  // True once `count` connections have closed.
  bool WaitForClosed(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, ws::kDefaultTimeout, [&] { return closed_ >= count; });
  }
  // This and the getters below return snapshots taken under the lock; a vector is copied so
  // callers never touch the live one.
  int Closed() {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  int AfterMessageCount() {
    std::lock_guard lock(mutex_);
    return after_message_;
  }
  std::vector<std::string> Messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
  int after_message_ = 0;
  int closed_ = 0;
};

// Collects the server's log lines so tests can compare them exactly, including their order.
class LogRecorder {
 public:
  // The function captures this, so the recorder must outlive every server given it; ServerTest
  // declares log_ before server_, and the loop below declares its recorder before its server.
  LogFunction Function() {
    return [this](const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    };
  }
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class ServerTest : public ::testing::Test {
 protected:
  // Each test gets fresh certificates in the temp directory, which servers read through
  // settings.base_dir; the failure cases below break these files one by one.
  void SetUp() override { WriteTestCertificates(dir_ / "Certificado"); }

  // Port 0 lets the system choose a free port, read back through Port(); loopback_only keeps the
  // listener off the network.
  TServerThread& NewServer(int port = 0, FrameReaderLimits limits = {}) {
    ServerSettings settings;
    settings.base_dir = dir_.path();
    settings.port = port;
    settings.loopback_only = true;
    settings.limits = limits;
    return NewServer(settings);
  }
  TServerThread& NewServer(const ServerSettings& settings) {
    // Assigning server_ destroys any earlier server first, so a test can restart a server with
    // other settings or certificates.
    server_ = std::make_unique<TServerThread>(settings, events_, log_.Function());
    server_->Start();
    return *server_;
  }
  // A listening server.
  void Listen(FrameReaderLimits limits = {}) {
    // ASSERT_TRUE inside a void helper only leaves the helper, so the calling test goes on and its
    // later expectations fail as well. The log lines are printed to show why listening failed.
    ASSERT_TRUE(NewServer(0, limits).WaitUntilListening())
        << ::testing::PrintToString(log_.Lines());
    port_ = server_->Port();
  }
  // A listening server with connection limits of its own.
  void ListenWith(std::chrono::milliseconds handshake_deadline, size_t max_connections) {
    // Same as NewServer(port, limits), but with the handshake deadline and connection cap set,
    // which the two-argument form leaves at their defaults.
    ServerSettings settings;
    settings.base_dir = dir_.path();
    settings.port = 0;
    settings.loopback_only = true;
    settings.handshake_deadline = handshake_deadline;
    settings.max_connections = max_connections;
    ASSERT_TRUE(NewServer(settings).WaitUntilListening()) << ::testing::PrintToString(log_.Lines());
    port_ = server_->Port();
  }
  // A client past the WebSocket upgrade.
  std::unique_ptr<WebSocketTestClient> Upgraded() {
    // EXPECT rather than ASSERT, so a failed upgrade is reported and the client is still returned
    // to the caller.
    auto client = std::make_unique<WebSocketTestClient>(port_);
    EXPECT_EQ(client->Upgrade(), ws::ExpectedUpgradeResponse());
    return client;
  }

  TempDir dir_;
  RecordingEvents events_;
  LogRecorder log_;
  // Declared after dir_, events_ and log_, so it is destroyed first and its workers never outlive
  // the events, the log or the certificate folder they use.
  std::unique_ptr<TServerThread> server_;
  int port_ = 0;
};

TEST_F(ServerTest, ServesTls12AndTheWebSocketUpgrade) {
  Listen();
  EXPECT_TRUE(server_->Active());
  WebSocketTestClient client(port_);
  // The server negotiates TLS 1.2 with a default client.
  EXPECT_EQ(client.TlsVersion(), "TLSv1.2");
  EXPECT_EQ(client.Upgrade(), ws::ExpectedUpgradeResponse());
  client.SendRaw("\x81\x85\x37\xfa\x21\x3d\x7f\x9f\x4d\x51\x58");  // RFC 6455 masked "Hello"
  EXPECT_EQ(client.ReadText(), "Hello");
  EXPECT_EQ(events_.Messages(), std::vector<std::string>{"Hello"});
  // A normal exchange writes nothing to the log.
  EXPECT_TRUE(log_.Lines().empty());
}

// What a browser needs to reach the root it has installed, and nothing it cannot use: an
// intermediate is sent, a self-signed root never is.
TEST_F(ServerTest, SendsTheCertificateChainWithoutTheRoot) {
  const struct {
    const char* name;
    std::optional<TestChain> chain;
    std::vector<std::string> sent;
  } cases[] = {
      {"issued by the root in ca_cert.pem", std::nullopt, {"localhost"}},
      {"issued by the intermediate in ca_cert.pem",
       TestChain::kIntermediateAsCa,
       {"localhost", "Corvane test intermediate"}},
      {"the intermediate in server_cert.pem",
       TestChain::kIntermediateInCertFile,
       {"localhost", "Corvane test intermediate"}},
      {"ca_cert.pem unrelated", TestChain::kUnrelatedCa, {"localhost"}},
  };
  for (const auto& c : cases) {
    // The first case keeps the certificates SetUp wrote; each later case overwrites them before
    // its listener starts.
    if (c.chain) WriteTestCertificates(dir_ / "Certificado", *c.chain);
    Listen();
    // Two handshakes per chain check that a second connection to the same listener is sent the
    // same chain as the first.
    for (int handshake = 0; handshake < 2; ++handshake) {
      WebSocketTestClient client(port_);
      EXPECT_EQ(client.ServerCertificateNames(), c.sent) << c.name;
      EXPECT_EQ(client.Upgrade(), ws::ExpectedUpgradeResponse()) << c.name;
    }
    // Stops the listener before the next case rewrites the certificates; the next Listen() starts
    // a new one on a new port.
    server_.reset();
  }
}

TEST_F(ServerTest, ListensOnIpv6WhereTheSystemHasIt) {
  // Binding a throwaway socket to the IPv6 loopback tells whether this machine has one; without it
  // the test is skipped rather than failed.
  Socket probe(static_cast<int>(::socket(AF_INET6, SOCK_STREAM, 0)));
  sockaddr_in6 loopback{};
  loopback.sin6_family = AF_INET6;
  loopback.sin6_addr = in6addr_loopback;
  if (!probe.IsOpen() ||
      ::bind(probe.fd(), reinterpret_cast<sockaddr*>(&loopback), sizeof loopback) != 0) {
    GTEST_SKIP() << "no IPv6 loopback on this machine";
  }
  Listen();
  WebSocketTestClient client(port_, {}, "::1");
  EXPECT_EQ(client.Upgrade(), ws::ExpectedUpgradeResponse());
}

TEST_F(ServerTest, AcceptsTls12FromAClientOfferingSeveralVersions) {
  Listen();
  // The client offers a range from TLS 1.0 to 1.3, and the server picks 1.2 from within it.
  WebSocketTestClient client(port_, {TLS1_VERSION, TLS1_3_VERSION});
  EXPECT_EQ(client.TlsVersion(), "TLSv1.2");
}

TEST_F(ServerTest, RefusesClientsWithoutTls12) {
  Listen();
  const struct {
    const char* name;
    TlsVersions versions;
  } cases[] = {{"TLS 1.0 only", {TLS1_VERSION, TLS1_VERSION}},
               {"TLS 1.1 only", {TLS1_1_VERSION, TLS1_1_VERSION}},
               {"TLS 1.3 only", {TLS1_3_VERSION, TLS1_3_VERSION}}};
  // Each refused handshake still ends in a disconnect event, so the expected count grows by one
  // per case: 1, 2, then 3.
  int closed = 0;
  for (const auto& c : cases) {
    try {
      WebSocketTestClient client(port_, c.versions);
      ADD_FAILURE() << c.name << " was accepted with " << client.TlsVersion();
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()), "TLS handshake failed: tlsv1 alert protocol version")
          << c.name;
    }
    EXPECT_TRUE(events_.WaitForClosed(++closed)) << c.name;
  }
  // After three refused handshakes, a normal client still gets through the upgrade.
  auto client = Upgraded();  // the server goes on
  EXPECT_TRUE(events_.Messages().empty());
}

// An HTTP upgrade request sent without TLS: the server closes without any HTTP answer, and no
// message is ever handled.
TEST_F(ServerTest, PlainTcpNeverReachesTheWebSocketHandshake) {
  Listen();
  TcpTestClient client(port_);
  client.Send(ws::UpgradeRequest());
  const std::string answer = client.ReadUntilClosed();
  EXPECT_EQ(answer.find("HTTP/1.1"), std::string::npos) << answer;
  EXPECT_TRUE(events_.WaitForClosed(1));
  EXPECT_EQ(events_.AfterMessageCount(), 0);
}

TEST_F(ServerTest, DeliversMessagesThatArriveTogetherInOrder) {
  Listen();
  auto client = Upgraded();
  // Four frames in a single write: a text frame, a gzip-compressed binary frame that comes back as
  // its JSON text, and a text message split into "th" and "ird" that is joined into "third".
  client->SendRaw(ws::MakeFrame(ws::kText, "answer") +
                  ws::MakeFrame(ws::kBinary, ws::Gzip(R"({"route":"/transaction/cancel"})")) +
                  ws::MakeFrame(ws::kText, "th", ws::NotFinal()) +
                  ws::MakeFrame(ws::kContinuation, "ird"));
  EXPECT_EQ(client->ReadText(), "answer");
  EXPECT_EQ(client->ReadText(), R"({"route":"/transaction/cancel"})");
  EXPECT_EQ(client->ReadText(), "third");
}

TEST_F(ServerTest, ReadsAPayloadThatArrivesInPiecesWithPauses) {
  Listen();
  auto client = Upgraded();
  // 20000 bytes needs the 16-bit extended length. With the 4-byte mask, the header is 2 + 2 + 4 =
  // 8 bytes, and the frame is 20008.
  const std::string text(20000, 'q');
  const std::string frame = ws::MakeFrame(ws::kText, text);
  // The cuts fall after the first header byte, at the end of the 8-byte header, inside the
  // payload, and at the frame's end.
  for (const auto& [from, to] : {std::pair{0, 1}, {1, 8}, {8, 9000}, {9000, 20008}}) {
    client->SendRaw(frame.substr(from, to - from));
    // The pauses are the point: longer than the old 100 ms cut-off.
    std::this_thread::sleep_for(150ms);
  }
  EXPECT_EQ(client->ReadText(), text);
}

TEST_F(ServerTest, CarriesLargeMessagesBothWays) {
  Listen();
  auto client = Upgraded();
  std::string text;
  // Builds at least 1 MiB (1 << 20 = 1048576 bytes) of text, with multi-byte UTF-8 characters in
  // every line.
  for (int i = 0; text.size() < (1u << 20); ++i) text += "linha " + std::to_string(i) + " ção\n";
  client->SendText(text);
  const ws::ServerFrame frame = client->ReadFrame();
  // A payload above 65535 bytes uses the 64-bit length, and server frames carry no mask, so the
  // header is 2 + 8 = 10 bytes.
  EXPECT_EQ(frame.header.size(), 10u);
  EXPECT_EQ(frame.payload, text);
}

TEST_F(ServerTest, SendsNoControlFramesBack) {
  Listen();
  auto client = Upgraded();
  client->SendFrame(ws::kClose, "\x03\xe8");
  client->SendFrame(ws::kPing, "ping payload");
  client->SendText("after");
  // Had the server answered the close or the ping, those frames would come first.
  EXPECT_EQ(client->ReadText(), "ping payload");
  EXPECT_EQ(client->ReadText(), "after");
  // A close frame from the client did not end the connection: no disconnect event has run.
  EXPECT_EQ(events_.Closed(), 0);
}

TEST_F(ServerTest, ServesSimultaneousClientsEachOnItsOwnConnection) {
  // "read-next" makes the handler wait for the next message of its own connection.
  events_.on_message = [](ClientChannel& channel, const std::string& message) {
    channel.SendClientMessage(message == "read-next" ? "next: " + channel.DecodeWebSocketFrame()
                                                     : message);
  };
  Listen();
  auto first = Upgraded();
  auto second = Upgraded();
  first->SendText("read-next");
  second->SendText("from the second");
  EXPECT_EQ(second->ReadText(), "from the second");
  first->SendText("from the first");
  EXPECT_EQ(first->ReadText(), "next: from the first");
}

TEST_F(ServerTest, DataPendingSeesTheNextMessageDuringAHandler) {
  events_.on_message = [](ClientChannel& channel, const std::string& message) {
    if (message != "poll") return;
    // Polls with a zero wait: in the first round nothing has arrived yet. The second wait lasts
    // until "cancel" comes, and that frame is then decoded inside the handler.
    channel.SendClientMessage(channel.ClientDataPending(0ms) ? "early" : "nothing yet");
    if (channel.ClientDataPending(ws::kDefaultTimeout)) {
      channel.SendClientMessage("read: " + channel.DecodeWebSocketFrame());
    }
  };
  Listen();
  auto client = Upgraded();
  client->SendText("poll");
  EXPECT_EQ(client->ReadText(), "nothing yet");
  client->SendText("cancel");
  EXPECT_EQ(client->ReadText(), "read: cancel");

  // Both frames arrive in one write, so "together" is already buffered when the handler polls, and
  // the zero-wait poll answers "early".
  client->SendRaw(ws::MakeFrame(ws::kText, "poll") + ws::MakeFrame(ws::kText, "together"));
  EXPECT_EQ(client->ReadText(), "early");
  EXPECT_EQ(client->ReadText(), "read: together");
}

TEST_F(ServerTest, ClientVanishingMidFrameEndsItsWorker) {
  Listen();
  auto client = Upgraded();
  // Only the first nine bytes of the frame are sent, then the client drops the connection: no
  // message is delivered, but the disconnect event still runs.
  client->SendRaw(ws::MakeFrame(ws::kText, "never finished").substr(0, 9));
  client->Abort();
  EXPECT_TRUE(events_.WaitForClosed(1));
  EXPECT_TRUE(events_.Messages().empty());
}

TEST_F(ServerTest, StalledFrameClosesTheConnection) {
  FrameReaderLimits limits;
  // A 200 ms stall limit. The four bytes sent stop partway through the frame's header, so the
  // server sees a stall, closes the connection and sends nothing.
  limits.stall_limit = 200ms;
  Listen(limits);
  auto client = Upgraded();
  client->SendRaw(ws::MakeFrame(ws::kText, "stalled").substr(0, 4));
  EXPECT_EQ(client->ReadUntilClosed(), "");
  EXPECT_TRUE(events_.WaitForClosed(1));
}

TEST_F(ServerTest, OverlongMessageClosesTheConnectionWithALogLine) {
  Listen();
  auto client = Upgraded();
  // The raw header declares a payload far above the server's limit. The server closes without
  // waiting for the payload, and its log line reports the size it read and the limit.
  client->SendRaw(std::string("\x82\xFF\x00\x00\x00\x00\x80\x00\x00\x00\x01\x02\x03\x04", 14));
  EXPECT_EQ(client->ReadUntilClosed(), "");
  EXPECT_TRUE(events_.WaitForClosed(1));
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{"Conexão encerrada: mensagem WebSocket de "
                                                   "2147483648 bytes, acima do limite de "
                                                   "67108864 bytes."});
}

TEST_F(ServerTest, ConnectionsThatDoNotUpgradeInTimeAreClosed) {
  // A 1 s deadline for TLS and the upgrade, and a cap high enough not to interfere. Three
  // connections stall at different points: before TLS, after TLS, and partway through the HTTP
  // request.
  ListenWith(1s, 256);
  auto upgraded = Upgraded();
  TcpTestClient silent_tcp(port_);
  WebSocketTestClient silent_after_tls(port_);
  WebSocketTestClient half_request(port_);
  half_request.SendRaw("GET / HTTP/1.1\r\nHost: localhost\r\n");

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(silent_tcp.ReadUntilClosed(), "");
  EXPECT_EQ(silent_after_tls.ReadUntilClosed(), "");
  EXPECT_EQ(half_request.ReadUntilClosed(), "");
  std::cout << "slow connections closed after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - started)
                   .count()
            << " ms (deadline 1000 ms)\n";
  EXPECT_TRUE(events_.WaitForClosed(3));
  // Only the upgraded connection remains; the three slow ones each wrote the same log line once.
  EXPECT_TRUE(server_->WaitForConnections(1, ws::kDefaultTimeout));
  // The upgraded connection, accepted before them, has outlived its deadline and still waits.
  upgraded->SendText("still open");
  EXPECT_EQ(upgraded->ReadText(), "still open");
  EXPECT_EQ(log_.Lines(),
            std::vector<std::string>(
                3, "Conexão encerrada: TLS e WebSocket não estabelecidos em 1000 ms."));
}

// A full server makes room for a new connection by ending the one idle longest of those running
// no request: connections that hold a place and say nothing cannot lock the till out.
TEST_F(ServerTest, AFullServerEndsTheConnectionIdleLongestToMakeRoom) {
  // A cap of two connections with a long handshake deadline, so only the cap decides who is ended.
  ListenWith(30s, 2);
  auto first = Upgraded();
  auto second = Upgraded();
  first->SendText("awake");
  EXPECT_EQ(first->ReadText(), "awake");  // the second is now the one idle longest
  auto third = Upgraded();
  // The third connection made the cap be exceeded, and the second connection, idle longest, is the
  // one closed; the first and third go on being served.
  EXPECT_EQ(second->ReadUntilClosed(), "");
  EXPECT_TRUE(events_.WaitForClosed(1));
  for (auto* client : {first.get(), third.get()}) {
    client->SendText("served");
    EXPECT_EQ(client->ReadText(), "served");
  }
  EXPECT_EQ(log_.Lines(), std::vector<std::string>{
                              "Conexão de 127.0.0.1 encerrada para dar lugar a uma nova: ociosa "
                              "há 0 s, com 2 conexões abertas, o limite."});
}

// A connection inside a request is never ended to make room: with every place running one, a
// new connection is refused before any TLS byte, logged once, until places free up.
TEST_F(ServerTest, ConnectionsBeyondTheCapAreRefusedWhenEveryOneIsBusy) {
  // A shared future can be copied into the handler and waited on by both workers; one set_value
  // releases them together.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  events_.on_message = [released](ClientChannel& channel, const std::string& message) {
    if (message == "hold") released.wait();
    channel.SendClientMessage(message);
  };
  ListenWith(30s, 2);
  auto first = Upgraded();
  auto second = Upgraded();
  first->SendText("hold");
  second->SendText("hold");
  // Both handlers must be holding before the new connections arrive; otherwise an idle connection
  // could be ended to make room instead of the newcomer being refused.
  ASSERT_TRUE(events_.WaitForMessages(2));
  // Two refusals but one log line: the first refusal logs and says later ones will not be logged;
  // the count of two appears in lines[2] once connections are accepted again.
  for (int i = 0; i < 2; ++i) {
    TcpTestClient refused(port_);
    refused.Send(ws::UpgradeRequest());
    EXPECT_EQ(refused.ReadUntilClosed(), "") << "refusal " << i;
  }
  EXPECT_EQ(events_.Closed(), 0) << "a refused connection never reaches a worker";
  release.set_value();
  EXPECT_EQ(first->ReadText(), "hold");
  EXPECT_EQ(second->ReadText(), "hold");

  // Both idle now: the next connection takes the place of one of them.
  auto third = Upgraded();
  third->SendText("admitted");
  EXPECT_EQ(third->ReadText(), "admitted");
  const std::vector<std::string> lines = log_.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "Conexão recusada: 2 conexões abertas, o limite do servidor, todas atendendo um "
            "pedido. As próximas recusas não serão registradas uma a uma.");
  EXPECT_EQ(lines[1].rfind("Conexão de 127.0.0.1 encerrada para dar lugar a uma nova:", 0), 0u)
      << lines[1];
  EXPECT_EQ(lines[2], "Conexões aceitas novamente; 2 recusada(s) por excesso de conexões.");
}

#if !defined(_WIN32)
// One address of the network holds a few places at most; this machine's own browser is not
// counted against it.
TEST_F(ServerTest, AnAddressOfTheNetworkHoldsAFewConnectionsAtMost) {
  // A network address of this machine, so connections from it are not loopback; without one the
  // test is skipped.
  const std::string address = OwnNetworkAddress();
  if (address.empty()) GTEST_SKIP() << "this machine has no address but loopback";
  ServerSettings settings;
  settings.base_dir = dir_.path();
  settings.port = 0;
  // Listens beyond loopback (loopback_only is not set), with at most two connections per address.
  settings.max_connections_per_address = 2;
  ASSERT_TRUE(NewServer(settings).WaitUntilListening()) << ::testing::PrintToString(log_.Lines());
  port_ = server_->Port();
  TcpTestClient held[] = {TcpTestClient(port_, address), TcpTestClient(port_, address)};
  // Waits until the server counts both held connections, so the third is surely judged against the
  // full limit.
  ASSERT_TRUE(server_->WaitForConnections(2, ws::kDefaultTimeout));
  TcpTestClient refused(port_, address);
  // The third connection from the same address is closed without any data, within five seconds.
  EXPECT_EQ(refused.ReadUntilClosed(5s), "");
  // A loopback client is still served, and its acceptance is what logs the line reporting one
  // refusal.
  auto local = Upgraded();
  local->SendText("served");
  EXPECT_EQ(local->ReadText(), "served");
  const std::vector<std::string> expected = {
      "Conexão recusada: o endereço " + address +
          " já tem 2 conexões abertas, o limite por endereço. As próximas recusas não serão "
          "registradas uma a uma.",
      "Conexões aceitas novamente; 1 recusada(s) por excesso de conexões."};
  EXPECT_EQ(log_.Lines(), expected);
}

// A listener told one address of the network listens there alone, not on loopback.
TEST_F(ServerTest, ListensOnTheOneAddressItIsGiven) {
  const std::string address = OwnNetworkAddress();
  if (address.empty()) GTEST_SKIP() << "this machine has no address but loopback";
  ServerSettings settings;
  settings.base_dir = dir_.path();
  settings.port = 0;
  settings.listen_address = address;
  ASSERT_TRUE(NewServer(settings).WaitUntilListening()) << ::testing::PrintToString(log_.Lines());
  port_ = server_->Port();
  std::string error;
  // Connecting over loopback must fail, since the listener is bound only to the given address; a
  // socket that did connect is closed so it does not leak.
  const int fd = ConnectTcp("127.0.0.1", port_, error);
  EXPECT_LT(fd, 0) << "loopback was listened on too";
  if (fd >= 0) CloseTcp(fd);
  WebSocketTestClient client(port_, {}, address);
  EXPECT_EQ(client.Upgrade(), ws::ExpectedUpgradeResponse());

  // An address that is not this machine's: the listener says why and ends.
  settings.listen_address = "192.0.2.254";
  // NewServer replaces the working server. The new listener cannot bind, so WaitUntilListening is
  // false and its last log line names the failure.
  EXPECT_FALSE(NewServer(settings).WaitUntilListening());
  ASSERT_FALSE(log_.Lines().empty());
  EXPECT_EQ(log_.Lines().back().rfind("Falha ao ativar o servidor socket: Cannot listen", 0), 0u)
      << log_.Lines().back();
}
#endif

TEST_F(ServerTest, ThreadsOfClosedConnectionsAreReclaimed) {
  // Counts this process's threads: on Windows, entries of a thread snapshot owned by this process;
  // elsewhere, the entries of /proc/self/task.
  const auto threads = [] {
#if defined(_WIN32)
    long count = 0;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
      count += entry.th32OwnerProcessID == GetCurrentProcessId();
    }
    CloseHandle(snapshot);
    return count;
#else
    return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                         std::filesystem::directory_iterator());
#endif
  };
  Listen();
  const auto before = threads();
  for (int round = 0; round < 3; ++round) {
    std::vector<std::unique_ptr<WebSocketTestClient>> clients;
    for (int i = 0; i < 10; ++i) clients.push_back(Upgraded());
    for (auto& client : clients) {
      client->SendText("ping");
      EXPECT_EQ(client->ReadText(), "ping");
    }
    // Each open connection holds exactly one extra thread: ten clients, ten threads more than
    // before.
    EXPECT_EQ(threads(), before + 10);
    clients.clear();
    // Once the server reports no connections, the thread count must be back to its starting value,
    // in each of the three rounds (30 connections in all).
    ASSERT_TRUE(server_->WaitForConnections(0, ws::kDefaultTimeout)) << "round " << round;
    EXPECT_EQ(threads(), before) << "round " << round;
  }
  std::cout << "threads: " << before << " before, " << threads() << " after 30 connections\n";
}

TEST_F(ServerTest, OverlongHandshakeLineClosesWithoutAnswer) {
  Listen();
  WebSocketTestClient client(port_);
  // A header line longer than the server accepts: it closes without sending any HTTP response, and
  // the disconnect event still runs.
  client.SendRaw("GET / HTTP/1.1\r\nX: " + std::string(16382, 'x') + "\r\n\r\n");
  EXPECT_EQ(client.ReadUntilClosed(), "");
  EXPECT_TRUE(events_.WaitForClosed(1));
}

TEST_F(ServerTest, RandomBytesAfterTheHandshakeDisturbNoOtherClient) {
  Listen();
  auto calm = Upgraded();
  auto noisy = Upgraded();
  // A fixed seed makes the 64 KiB of noise the same on every run.
  std::mt19937 random(20261212);
  std::string noise(64 * 1024, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  try {
    noisy->SendRaw(noise);
  } catch (const std::runtime_error&) {
    // The noise may read as a frame too long to take in, and the server closes the connection.
  }
  calm->SendText("still here");
  EXPECT_EQ(calm->ReadText(), "still here");
  // Deactivation ends whatever is left, so both connections have run their disconnect event,
  // whether or not the noise ended the noisy one earlier.
  server_->Deactivate();
  EXPECT_EQ(events_.Closed(), 2);
}

TEST_F(ServerTest, DeactivationClosesEveryConnectionAndRunsItsDisconnectEvent) {
  events_.on_message = [](ClientChannel& channel, const std::string& message) {
    // A "wait" handler sits for up to an hour waiting for data that never comes; deactivation must
    // still end that connection.
    if (message == "wait") channel.ClientDataPending(std::chrono::hours(1));
    channel.SendClientMessage(message);
  };
  Listen();
  TcpTestClient before_tls(port_);
  WebSocketTestClient in_http_handshake(port_);
  in_http_handshake.SendRaw("GET / HTTP/1.1\r\nHost:");
  auto idle = Upgraded();
  auto mid_frame = Upgraded();
  mid_frame->SendRaw(ws::MakeFrame(ws::kText, "cut").substr(0, 3));
  auto in_handler = Upgraded();
  in_handler->SendText("wait");
  ASSERT_TRUE(events_.WaitForMessages(1));
  // Connections are accepted in turn: once this one is served, all of the above are too.
  auto last = Upgraded();
  last->SendText("echo");
  EXPECT_EQ(last->ReadText(), "echo");

  server_->Deactivate();
  // Six disconnect events: before TLS, inside the HTTP request, idle, mid-frame, inside a handler,
  // and the last client.
  EXPECT_EQ(events_.Closed(), 6);
  EXPECT_FALSE(server_->Active());
  // Only waits for the close; what a client without TLS receives is not checked.
  before_tls.ReadUntilClosed();
  for (WebSocketTestClient* client :
       {&in_http_handshake, idle.get(), mid_frame.get(), in_handler.get(), last.get()}) {
    EXPECT_EQ(client->ReadUntilClosed(), "");
  }
  // The listening socket is closed too, so new connections fail.
  EXPECT_FALSE(CanConnect(port_));
}

TEST_F(ServerTest, DeactivateIsHarmlessWhenNeverStartedOrRepeated) {
  ServerSettings settings;
  settings.base_dir = dir_.path();
  TServerThread never_started(settings, events_, log_.Function());
  // Deactivating a server that was never started changes nothing, and it never reports listening.
  never_started.Deactivate();
  EXPECT_FALSE(never_started.WaitUntilListening());

  Listen();
  server_->Deactivate();
  server_->Deactivate();
  // Deactivation is final: a later Start neither listens nor logs.
  server_->Start();  // a deactivated listener stays down
  EXPECT_FALSE(server_->WaitUntilListening());
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(ServerTest, ListenerThatCannotStartLogsOneLineAndEnds) {
  // Holds a port open with a listener of its own, so the "port taken" case has a port that is
  // really in use. Its number is read back through getsockname.
  ListeningSockets taken_sockets = OpenListeningSockets(0, true);
  const Socket& taken = taken_sockets.sockets.front();
  sockaddr_in address{};
  socklen_t size = sizeof address;
  getsockname(taken.fd(), reinterpret_cast<sockaddr*>(&address), &size);
  const int taken_port = ntohs(address.sin_port);

  const auto folder = dir_ / "Certificado";
  const std::string certificate = ReadTextFile(folder / "server_cert.pem");
  const std::string key = ReadTextFile(folder / "server_key.pem");
  // Each case breaks one thing and expects exactly this prefix plus the reason, as the only log
  // line.
  const std::string prefix = "Falha ao ativar o servidor socket: ";
  const struct {
    const char* name;
    std::function<void()> arrange;
    int port;
    std::string line;
  } cases[] = {
      {"port taken", [] {}, taken_port,
       prefix + "Cannot listen on port " + std::to_string(taken_port) +
           " (IPv4): " + AddressInUseReason()},
      {"certificate missing", [&] { std::filesystem::remove(folder / "server_cert.pem"); }, 0,
       prefix + "Cannot read " + (folder / "server_cert.pem").string() + ": " +
           FileNotFoundReason()},
      {"key missing", [&] { std::filesystem::remove(folder / "server_key.pem"); }, 0,
       prefix + "Cannot read " + (folder / "server_key.pem").string() + ": " +
           FileNotFoundReason()},
      {"CA missing", [&] { std::filesystem::remove(folder / "ca_cert.pem"); }, 0,
       prefix + "Cannot read " + (folder / "ca_cert.pem").string() + ": " + FileNotFoundReason()},
      {"certificate not PEM", [&] { WriteTextFile(folder / "server_cert.pem", "garbage"); }, 0,
       prefix + "Cannot use the certificate " + (folder / "server_cert.pem").string() +
           ": no start line"},
      {"key of another certificate",
       [&] {
         WriteTestCertificates(dir_ / "other");
         WriteTextFile(folder / "server_key.pem", ReadTextFile(dir_ / "other" / "server_key.pem"));
       },
       0,
       prefix + "Cannot use the private key " + (folder / "server_key.pem").string() +
           ": key values mismatch"},
  };
  for (const auto& c : cases) {
    // A fresh recorder per case, so each case's lines are compared alone; it is declared before
    // the server, so it outlives it.
    LogRecorder log;
    c.arrange();
    ServerSettings settings;
    settings.base_dir = dir_.path();
    settings.port = c.port;
    settings.loopback_only = true;
    TServerThread server(settings, events_, log.Function());
    server.Start();
    EXPECT_FALSE(server.WaitUntilListening()) << c.name;
    EXPECT_FALSE(server.Active()) << c.name;
    EXPECT_EQ(log.Lines(), std::vector<std::string>{c.line}) << c.name;
    // Stops the failed server before the files are restored for the next case.
    server.Deactivate();
    // Restores the certificate, key and CA that a case may have removed or replaced, before the
    // next case makes its own break.
    WriteTextFile(folder / "server_cert.pem", certificate);
    WriteTextFile(folder / "server_key.pem", key);
    WriteTestCertificates(folder);
  }
}

#if !defined(_WIN32)  // Windows has no SIGPIPE, and sets keep-alive times it cannot read back
// Runs in a child process with SIGPIPE at its default action, which would kill it.
void WriteAfterDeactivationWithDefaultSigpipe() {
  // Runs in the death-test child process. The exit codes 2, 3 and 4 tell apart the step that
  // failed; 0 means the disconnect event ran exactly once and no SIGPIPE killed the process.
  TempDir dir;
  WriteTestCertificates(dir / "Certificado");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  RecordingEvents events;
  events.on_message = [released](ClientChannel& channel, const std::string&) {
    released.wait();
    // As the data module's handlers do: a failed send is answered with an error reply, and that
    // second write meets a connection already known to be broken (EPIPE).
    try {
      channel.SendClientMessage("too late");
    } catch (const std::runtime_error&) {
      channel.SendClientMessage("error reply");
    }
  };
  ServerSettings settings;
  settings.base_dir = dir.path();
  settings.port = 0;
  settings.loopback_only = true;
  TServerThread server(settings, events, [](const std::string&) {});
  server.Start();
  if (!server.WaitUntilListening()) std::exit(2);
  WebSocketTestClient client(server.Port());
  client.Upgrade();
  client.SendText("hold");
  // Restored only after the client has connected and sent, so just the server's writes to the
  // broken connection could raise the signal.
  signal(SIGPIPE, SIG_DFL);  // the test client ignores it; the service does not
  if (!events.WaitForMessages(1)) std::exit(3);
  // Deactivation runs on its own thread while the handler still holds. The client first sees the
  // connection shut, then releases the handler, so its writes meet a closed socket; the join comes
  // after the release.
  std::thread stopper([&] { server.Deactivate(); });
  client.ReadUntilClosed();  // the server has shut the connection down
  release.set_value();
  stopper.join();
  std::exit(events.Closed() == 1 ? 0 : 4);
}

TEST(ServerDeathTest, WritingToAClosedConnectionRaisesNoSigpipe) {
  // The threadsafe style re-runs the test binary for the child, rather than forking a process that
  // already has server threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(WriteAfterDeactivationWithDefaultSigpipe(), ::testing::ExitedWithCode(0), "");
}

TEST(ClientSocket, KeepAliveProbesAVanishedPeer) {
  Socket socket(::socket(AF_INET, SOCK_STREAM, 0));
  // The values read back below mean a vanished peer is noticed after 30 s idle plus 3 unanswered
  // probes 10 s apart: about 60 s.
  EnableKeepAlive(socket.fd());
  const struct {
    int level;
    int option;
    const char* name;
    int value;
  } cases[] = {{SOL_SOCKET, SO_KEEPALIVE, "SO_KEEPALIVE", 1},
               {IPPROTO_TCP, TCP_KEEPIDLE, "TCP_KEEPIDLE", 30},
               {IPPROTO_TCP, TCP_KEEPINTVL, "TCP_KEEPINTVL", 10},
               {IPPROTO_TCP, TCP_KEEPCNT, "TCP_KEEPCNT", 3}};
  for (const auto& c : cases) {
    int value = -1;
    socklen_t size = sizeof value;
    ASSERT_EQ(getsockopt(socket.fd(), c.level, c.option, &value, &size), 0) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
}
#endif

}  // namespace
