// A mock sales back end: an HTTP (or HTTPS) server on the loopback interface that records every
// request and answers each with the next scripted response.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tcp_socket.h"

struct MockRequest {
  std::string method;
  std::string target;                // path and query as sent
  std::vector<std::string> headers;  // "Name: value", as sent
  std::string body;
  // The application protocols the TLS client offered (ALPN), in its order; none over plain HTTP.
  std::vector<std::string> alpn_offered;
  // The TLS client resumed a session of an earlier connection instead of a full handshake.
  bool tls_resumed = false;
  // The request's place on its connection: 1 for the first, 2 for one sent over a connection kept
  // open after a request, and so on.
  size_t order_on_connection = 1;
  // The value of the first header called `name` (case-insensitive), or "" when absent.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
};

struct MockResponse {
  MockResponse() = default;
  MockResponse(int status, std::string reason, std::string body,
               std::string content_type = "application/json",
               std::vector<std::string> extra_headers = {})
      : status(status),
        reason(std::move(reason)),
        body(std::move(body)),
        content_type(std::move(content_type)),
        extra_headers(std::move(extra_headers)) {}

  int status = 200;
  std::string reason = "OK";
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::string> extra_headers;  // e.g. "Location: /elsewhere"
  // When above 0, the body is sent one byte at a time this far apart (a back end that drips its
  // answer), until it is all sent or the client has gone.
  std::chrono::milliseconds drip{0};
};

class MockConnection;

class MockBackEnd {
 public:
  // Plain HTTP, on `port` (0: a free one).
  explicit MockBackEnd(int port = 0);
  // HTTPS with this certificate and key (PEM); with `newest_tls` (such as TLS1_1_VERSION), no
  // version newer than that.
  MockBackEnd(const std::filesystem::path& certificate, const std::filesystem::path& key,
              int newest_tls = 0);
  ~MockBackEnd();
  MockBackEnd(const MockBackEnd&) = delete;
  MockBackEnd& operator=(const MockBackEnd&) = delete;

  // "http://127.0.0.1:<port>" or "https://localhost:<port>".
  std::string BaseUrl() const;
  int Port() const { return port_; }
  // Answers the next requests in order; after the script, 200 with an empty body.
  void Script(MockResponse response);
  // From now on, keeps a connection open after each answer, as a back end with keep-alive does,
  // unless the client says "Connection: close". Until this call, each answer says
  // "Connection: close" and closes its connection.
  void KeepConnectionsOpen();
  // Closes the connections kept open, as a back end does when they have been idle for a while, and
  // returns once they are closed.
  void CloseOpenConnections();
  // Waits up to 20 s for `count` requests; the ones received so far.
  std::vector<MockRequest> WaitForRequests(size_t count = 1);
  std::vector<MockRequest> Requests();

 private:
  void Serve();
  // Reads one request from `connection` and answers it; true when the connection stays open.
  bool Answer(MockConnection& connection);

  void* ssl_context_ = nullptr;
  ListeningSockets listening_;  // 127.0.0.1 and ::1
  int port_ = 0;
  WakePipe wake_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<MockResponse> script_;
  bool keep_open_ = false;
  bool close_open_ = false;  // CloseOpenConnections waits for the serving thread to clear it
  bool stopping_ = false;
  std::vector<MockRequest> requests_;
  std::thread thread_;
};
