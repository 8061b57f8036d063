#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mock_back_end.h"
#include "scoped_env.h"
#include "tcp_socket.h"
#include "temp_dir.h"
#include "test_certificates.h"
#include "test_sockets.h"

#ifdef _WIN32
#include <windows.h>  // after the sockets' headers
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#endif
#include "uRest.h"

namespace {

TEST(ExecuteRequest, PostsJsonWithTheFixedHeaders) {
  MockBackEnd back_end;
  back_end.Script({201, "Created", R"({"data":4711})"});
  const TRestResponse response =
      ExecuteRequest("POST", back_end.BaseUrl() + "/v1/sales/tef/callback/abc", {},
                     R"({"type":"result","text":"ação"})");
  EXPECT_EQ(response.StatusCode, 201);
  EXPECT_EQ(response.StatusText, "Created");
  EXPECT_EQ(response.Content, R"({"data":4711})");

  const auto requests = back_end.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const MockRequest& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/v1/sales/tef/callback/abc");
  EXPECT_EQ(request.Header("Accept"), "*/*");
  EXPECT_EQ(request.Header("Accept-Charset"), "UTF-8, *;q=0.8");
  EXPECT_EQ(request.Header("Content-Type"), "application/json");
  EXPECT_FALSE(request.HasHeader("User-Agent"));
  EXPECT_EQ(request.body, R"({"type":"result","text":"ação"})");
}

TEST(ExecuteRequest, EveryStatusComesBackAsAResponse) {
  MockBackEnd back_end;
  back_end.Script({500, "Internal Server Error", "<html>oops</html>", "text/html"});
  back_end.Script({204, "No Content", ""});
  const auto failed = ExecuteRequest("POST", back_end.BaseUrl() + "/x", {}, "{}");
  EXPECT_EQ(failed.StatusCode, 500);
  EXPECT_EQ(failed.StatusText, "Internal Server Error");
  EXPECT_EQ(failed.Content, "<html>oops</html>");
  const auto empty = ExecuteRequest("POST", back_end.BaseUrl() + "/x", {}, "{}");
  EXPECT_EQ(empty.StatusCode, 204);
  EXPECT_EQ(empty.Content, "");
}

TEST(ExecuteRequest, FollowsRedirectsKeepingThePost) {
  MockBackEnd back_end;
  back_end.Script({307, "Temporary Redirect", "", "text/plain", {"Location: /moved"}});
  back_end.Script({200, "OK", R"({"data":"15"})"});
  const auto response = ExecuteRequest("POST", back_end.BaseUrl() + "/first", {}, R"({"a":1})");
  EXPECT_EQ(response.StatusCode, 200);
  const auto requests = back_end.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].target, "/moved");
  EXPECT_EQ(requests[1].body, R"({"a":1})");
}

TEST(ExecuteRequest, AddsHeadersSegmentsAndQueryParameters) {
  MockBackEnd back_end;
  const TArrayParamRequest params = {
      {"X-Raw", "a b/c", TRequestParamType::rpHTTPHEADER, false},
      {"X-Encoded", "a b", TRequestParamType::rpHTTPHEADER, true},
      {"id", "7/8", TRequestParamType::rpURLSEGMENT, true},
      {"q", "x y", TRequestParamType::rpGETorPOST, true},
      {"ignored", "body", TRequestParamType::rpREQUESTBODY, true},
  };
  ExecuteRequest("GET", back_end.BaseUrl() + "/items/{id}", params, "");
  const auto requests = back_end.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/items/7%2F8?q=x%20y");
  EXPECT_EQ(requests[0].Header("X-Raw"), "a b/c");
  EXPECT_EQ(requests[0].Header("X-Encoded"), "a%20b");
  EXPECT_FALSE(requests[0].HasHeader("Content-Type"));
}

// With CORVANE_CA_BUNDLE, an HTTPS server is trusted when an authority of the bundle signed its
// certificate; any other never receives the request's body (under Wine, whose WinHTTP cannot be
// stopped between the handshake and the headers, the request line and headers reach it).
TEST(ExecuteRequest, HttpsTrustsTheAuthoritiesOfTheBundle) {
  TempDir trusted, other;
  WriteTestCertificates(trusted.path());
  WriteTestCertificates(other.path());
  MockBackEnd back_end(trusted / "server_cert.pem", trusted / "server_key.pem");
  back_end.Script({201, "Created", R"({"data":1})"});
  const std::string url = back_end.BaseUrl() + "/sales";
  {
    ScopedEnv bundle("CORVANE_CA_BUNDLE", (trusted / "ca_cert.pem").string());
    EXPECT_EQ(ExecuteRequest("POST", url, {}, R"({"a":1})").StatusCode, 201);
  }
  {
    ScopedEnv bundle("CORVANE_CA_BUNDLE", (other / "ca_cert.pem").string());
    try {
      ExecuteRequest("POST", url, {}, R"({"a":2})");
      ADD_FAILURE() << "a server of another authority was trusted";
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()).rfind("Request Error ", 0), 0u) << error.what();
    }
  }
  const std::vector<MockRequest> requests = back_end.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].body, R"({"a":1})");
  for (size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(requests[i].body, "");
#ifndef _WIN32
  EXPECT_EQ(requests.size(), 1u);
#endif
}

// A second request to an HTTPS back end resumes the first one's TLS session, from another thread
// too; one that trusts other authorities never does (it fails at the handshake).
TEST(ExecuteRequest, HttpsResumesTheTlsSessionOfAnEarlierRequest) {
  TempDir trusted, other;
  WriteTestCertificates(trusted.path());
  WriteTestCertificates(other.path());
  MockBackEnd back_end(trusted / "server_cert.pem", trusted / "server_key.pem");
  const std::string url = back_end.BaseUrl() + "/sales";
  {
    ScopedEnv bundle("CORVANE_CA_BUNDLE", (trusted / "ca_cert.pem").string());
    EXPECT_EQ(ExecuteRequest("POST", url, {}, "{}").StatusCode, 200);
    EXPECT_EQ(ExecuteRequest("POST", url, {}, "{}").StatusCode, 200);
    std::thread([&] { EXPECT_EQ(ExecuteRequest("POST", url, {}, "{}").StatusCode, 200); }).join();
  }
  {
    ScopedEnv bundle("CORVANE_CA_BUNDLE", (other / "ca_cert.pem").string());
    EXPECT_THROW(ExecuteRequest("POST", url, {}, "{}"), std::runtime_error);
  }
  const std::vector<MockRequest> requests = back_end.Requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_FALSE(requests[0].tls_resumed);
#ifndef _WIN32  // WinHTTP keeps sessions as the system's TLS library does
  EXPECT_EQ(requests.size(), 3u);
  EXPECT_TRUE(requests[1].tls_resumed);
  EXPECT_TRUE(requests[2].tls_resumed);
#endif
}

// A request after another to a back end that keeps its connections open goes over the first one's
// connection (WinHTTP, under Wine, makes a new one). Once the back end has closed it, as it does
// with an idle one, the next request makes a new connection and reaches the back end once.
TEST(ExecuteRequest, ARequestGoesOverTheConnectionTheBackEndKeptOpen) {
  for (const bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "https" : "http");
    TempDir folder;
    WriteTestCertificates(folder.path());
    ScopedEnv bundle("CORVANE_CA_BUNDLE", (folder / "ca_cert.pem").string());
    auto back_end = secure ? std::make_unique<MockBackEnd>(folder / "server_cert.pem",
                                                           folder / "server_key.pem")
                           : std::make_unique<MockBackEnd>();
    back_end->KeepConnectionsOpen();
    const std::string url = back_end->BaseUrl() + "/sales";
    EXPECT_EQ(ExecuteRequest("POST", url, {}, "1").StatusCode, 200);
    EXPECT_EQ(ExecuteRequest("POST", url, {}, "2").StatusCode, 200);
    back_end->CloseOpenConnections();
    EXPECT_EQ(ExecuteRequest("POST", url, {}, "3").StatusCode, 200);
    const std::vector<MockRequest> requests = back_end->Requests();
    ASSERT_EQ(requests.size(), 3u);
    for (size_t i = 0; i < requests.size(); ++i) {
      EXPECT_EQ(requests[i].body, std::to_string(i + 1));
    }
    EXPECT_EQ(requests[0].order_on_connection, 1u);
#ifndef _WIN32
    EXPECT_EQ(requests[1].order_on_connection, 2u);
#endif
    EXPECT_EQ(requests[2].order_on_connection, 1u);
  }
}

#ifndef _WIN32
// A connection kept open between requests must not live on in a command the service starts (a
// printer's), which would hold it open after the service has let it go.
TEST(ExecuteRequest, AConnectionKeptOpenIsClosedOnExec) {
  MockBackEnd back_end;
  back_end.KeepConnectionsOpen();
  ExecuteRequest("POST", back_end.BaseUrl() + "/sales", {}, "{}");
  int connections = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) continue;
    const int port = peer.ss_family == AF_INET
                         ? ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port)
                         : ntohs(reinterpret_cast<sockaddr_in6*>(&peer)->sin6_port);
    if (port != back_end.Port()) continue;
    ++connections;
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "socket " << fd;
  }
  EXPECT_EQ(connections, 1);
}
#endif

// HTTP/2 has no reason phrase: a back end that offers it would leave a failed callback's log line
// with "500 - ". The request offers HTTP/1.1 alone (WinHTTP, under Wine, offers nothing).
TEST(ExecuteRequest, HttpsOffersTheBackEndHttp11Alone) {
  TempDir folder;
  WriteTestCertificates(folder.path());
  MockBackEnd back_end(folder / "server_cert.pem", folder / "server_key.pem");
  back_end.Script({500, "Internal Server Error", "{}"});
  ScopedEnv bundle("CORVANE_CA_BUNDLE", (folder / "ca_cert.pem").string());
  const TRestResponse response = ExecuteRequest("POST", back_end.BaseUrl() + "/sales", {}, "{}");
  EXPECT_EQ(response.StatusCode, 500);
  EXPECT_EQ(response.StatusText, "Internal Server Error");
  const std::vector<MockRequest> requests = back_end.Requests();
  ASSERT_EQ(requests.size(), 1u);
#ifdef _WIN32
  if (requests[0].alpn_offered.empty()) return;
#endif
  EXPECT_EQ(requests[0].alpn_offered, std::vector<std::string>{"http/1.1"});
}

// Only HTTP and HTTPS are spoken: a gopher or dict URL in a token would write its path to the port
// it names, a file URL would read a local file and pass for a delivered callback.
TEST(ExecuteRequest, AnyOtherSchemeIsRefusedBeforeAnyConnection) {
  ListeningSockets listener = OpenListeningSockets(0, true);
  const std::string address = "127.0.0.1:" + std::to_string(listener.port);
  TempDir folder;
  WriteTextFile(folder / "secret.txt", "secret");
  for (const std::string& url :
       {"gopher://" + address + "/_SET%20pwned%201%0D%0A", "dict://" + address + "/info",
        "ftp://" + address + "/x", "file://" + (folder / "secret.txt").generic_string()}) {
    try {
      const TRestResponse response = ExecuteRequest("POST", url, {}, "{}");
      ADD_FAILURE() << url << " answered " << response.StatusCode << ": " << response.Content;
    } catch (const std::runtime_error& error) {
      EXPECT_EQ(std::string(error.what()).rfind("Request Error ", 0), 0u) << error.what();
    }
  }
  std::vector<pollfd> waiting;
  for (const Socket& socket : listener.sockets) waiting.push_back(PollEntry(socket.fd(), POLLIN));
  EXPECT_EQ(PollSockets(waiting, std::chrono::milliseconds(0)), 0) << "a connection was made";
}

// A redirect leaves neither HTTP(S) nor TLS: from HTTPS only to HTTPS.
TEST(ExecuteRequest, ARedirectNeverDropsTlsNorLeavesHttp) {
  TempDir folder;
  WriteTestCertificates(folder.path());
  WriteTextFile(folder / "secret.txt", "secret");
  MockBackEnd secure(folder / "server_cert.pem", folder / "server_key.pem");
  MockBackEnd plain;
  secure.Script({307,
                 "Temporary Redirect",
                 "",
                 "text/plain",
                 {"Location: " + plain.BaseUrl() + "/downgraded"}});
  plain.Script({307,
                "Temporary Redirect",
                "",
                "text/plain",
                {"Location: file://" + (folder / "secret.txt").generic_string()}});
  ScopedEnv bundle("CORVANE_CA_BUNDLE", (folder / "ca_cert.pem").string());
  EXPECT_THROW(ExecuteRequest("POST", secure.BaseUrl() + "/sales", {}, "{}"), std::runtime_error);
  EXPECT_EQ(secure.Requests().size(), 1u);
  EXPECT_TRUE(plain.Requests().empty()) << plain.Requests()[0].target;
  EXPECT_THROW(ExecuteRequest("POST", plain.BaseUrl() + "/sales", {}, "{}"), std::runtime_error);
  EXPECT_EQ(plain.Requests().size(), 1u);
}

TEST(ExecuteRequest, AFailedExchangeRaisesARequestError) {
  const std::string url = "http://127.0.0.1:" + std::to_string(FreeTcpPort()) + "/x";
  try {
    ExecuteRequest("POST", url, {}, "{}");
    FAIL();
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Request Error ", 0), 0u) << error.what();
    EXPECT_NE(std::string(error.what()).find("onnect"), std::string::npos) << error.what();
  }
}

// Wine's WinHTTP keeps only the start of a very long header line and takes the reply: its memory
// stays bounded, but there is no refusal to see.
bool UnderWine() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
  return false;
#endif
}

// A reply is read within its bounds: a back end that answers more fails the exchange (and the
// callback) instead of filling the service's memory.
TEST(ExecuteRequest, AReplyBeyondItsBoundsIsARequestError) {
  MockBackEnd back_end;
  back_end.Script({200, "OK", std::string(kMaxReplyBody, 'a'), "text/plain"});
  back_end.Script({200, "OK", std::string(kMaxReplyBody + 1, 'a'), "text/plain"});
  back_end.Script(
      {200, "OK", "{}", "application/json", {"X-Padding: " + std::string(kMaxReplyHeaders, 'p')}});
  EXPECT_EQ(ExecuteRequest("POST", back_end.BaseUrl() + "/x", {}, "{}").Content.size(),
            kMaxReplyBody);
  const auto message = [&] {
    try {
      ExecuteRequest("POST", back_end.BaseUrl() + "/x", {}, "{}");
    } catch (const std::runtime_error& error) {
      return std::string(error.what());
    }
    return std::string("no error");
  };
  EXPECT_EQ(message(), "Request Error reply body larger than 65536 bytes");
  const std::string headers = message();
  if (!UnderWine()) {
    EXPECT_EQ(headers.rfind("Request Error ", 0), 0u) << headers;  // the system's own words
  }
}

}  // namespace
