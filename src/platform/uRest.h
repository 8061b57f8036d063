// HTTP requests to the sales back end: libcurl here, WinHTTP in windows/uRest.cpp.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

enum class TRequestParamType { rpGETorPOST, rpURLSEGMENT, rpREQUESTBODY, rpHTTPHEADER };

struct TParamRequest {
  std::string nome;
  std::string valor;
  TRequestParamType tipo = TRequestParamType::rpGETorPOST;
  bool encode = true;  // headers: whether the value is percent-encoded
};

using TArrayParamRequest = std::vector<TParamRequest>;

// What a reply may bring at most: a back end that sends more fails the exchange instead of filling
// the service's memory.
inline constexpr size_t kMaxReplyBody = 64 * 1024;
inline constexpr size_t kMaxReplyHeaders = 16 * 1024;
// "Request Error reply <part> larger than <limit> bytes".
inline std::string ReplyTooLargeError(const char* part, size_t limit) {
  return std::string("Request Error reply ") + part + " larger than " + std::to_string(limit) +
         " bytes";
}

struct TRestResponse {
  long StatusCode = 0;
  std::string StatusText;  // the reason phrase of the final status line
  std::string Content;     // the body as received
};

// The header Idempotency-Key with `key`, which a back end uses to take a payment posted again (a
// retry, a recovery after a crash) as the first post; none when `key` is empty.
inline TArrayParamRequest IdempotencyHeader(const std::string& key) {
  if (key.empty()) return {};
  return {{"Idempotency-Key", key, TRequestParamType::rpHTTPHEADER, false}};
}

// The time-out of one exchange: 60 s, or $CORVANE_HTTP_TIMEOUT_SECONDS when it names a whole
// number of seconds (tests: a back end that never answers, without a minute's wait).
inline long RequestTimeoutMs() {
  const char* setting = std::getenv("CORVANE_HTTP_TIMEOUT_SECONDS");
  const long seconds = setting != nullptr ? std::strtol(setting, nullptr, 10) : 0;
  return seconds > 0 && seconds <= 600 ? seconds * 1000 : 60000;
}

// One HTTP exchange: `Method` POST, PUT, GET, DELETE or PATCH; Accept "*/*", Accept-Charset
// "UTF-8, *;q=0.8", no user agent, redirects followed, a time-out (RequestTimeoutMs); a non-empty
// `Body` goes as application/json. Every status comes back as a response. Throws
// std::runtime_error("Request Error " + reason) when no exchange happens (name resolution,
// connection, TLS, time-out), or when the reply's body or headers exceed kMaxReplyBody or
// kMaxReplyHeaders (the rest is never read).
//
// Servers are verified against the system's certificate authorities, or, when $CORVANE_CA_BUNDLE
// names a PEM file, against the authorities in it (a back end with its own authority; tests).
TRestResponse ExecuteRequest(const std::string& Method, const std::string& URL,
                             const TArrayParamRequest& Params, const std::string& Body);
