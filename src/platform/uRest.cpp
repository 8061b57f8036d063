#include "uRest.h"

#include <curl/curl.h>
#include <fcntl.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "request_assembly.h"

namespace {

void InitializeCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The TLS sessions of every request, in one cache for the process: a callback to a back end met
// before resumes its session instead of a full handshake (no certificate chain sent and checked,
// no private-key operation on the back end, and with TLS 1.2 one round trip less). libcurl keeps a
// session for the host, port and TLS settings it was made with (the trusted authorities among
// them), and asks the share to lock around its use, from any thread.
class SharedTlsSessions {
 public:
  SharedTlsSessions() : share_(curl_share_init()) {
    if (share_ == nullptr) return;
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  // Null when libcurl could not make one: each request then has its own.
  CURLSH* Handle() const { return share_; }

 private:
  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<SharedTlsSessions*>(self)->MutexOf(data).lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<SharedTlsSessions*>(self)->MutexOf(data).unlock();
  }
  std::mutex& MutexOf(curl_lock_data data) {
    return mutexes_[static_cast<size_t>(data) % CURL_LOCK_DATA_LAST];
  }

  CURLSH* share_;
  std::mutex mutexes_[CURL_LOCK_DATA_LAST];
};

CURLSH* TlsSessionShare() {
  // Never destroyed: a request may still run on some thread while the process exits.
  static const auto* const sessions = new SharedTlsSessions;
  return sessions->Handle();
}

// This thread's client, kept between its requests with the connections they leave open: a request
// to a back end the thread spoke to a moment ago goes over the same connection, with no new TCP and
// TLS set-up, while the back end keeps it open. One per thread, as libcurl lets no two threads
// share a connection; the thread's end closes its connections.
CURL* ThisThreadsClient() {
  thread_local const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> client(curl_easy_init(),
                                                                                curl_easy_cleanup);
  if (!client) throw std::runtime_error("Request Error cannot create an HTTP client");
  return client.get();
}

// Clears a request's options from the client when the request ends, so that the client kept for
// the next one holds no pointer into this one.
class RequestOptions {
 public:
  explicit RequestOptions(CURL* client) : client_(client) {}
  ~RequestOptions() { curl_easy_reset(client_); }
  RequestOptions(const RequestOptions&) = delete;
  RequestOptions& operator=(const RequestOptions&) = delete;

 private:
  CURL* client_;
};

// Every socket libcurl opens is closed in the commands the service starts (a printer's): a
// connection kept open between requests would otherwise live on in them.
int CloseOnExec(void*, curl_socket_t socket, curlsocktype) {
  const int flags = fcntl(socket, F_GETFD);
  if (flags < 0 || fcntl(socket, F_SETFD, flags | FD_CLOEXEC) != 0) return CURL_SOCKOPT_ERROR;
  return CURL_SOCKOPT_OK;
}

// The reply as it arrives, within its bounds; `too_large` names the part that went beyond them.
struct ReplyReader {
  TRestResponse& response;
  size_t header_bytes = 0;  // of the current response (a redirect brings several)
  const char* too_large = nullptr;
};

size_t AppendBody(char* data, size_t size, size_t count, void* target) {
  auto& reader = *static_cast<ReplyReader*>(target);
  if (reader.response.Content.size() + size * count > kMaxReplyBody) {
    reader.too_large = "body";
    return 0;  // libcurl stops the transfer
  }
  reader.response.Content.append(data, size * count);
  return size * count;
}

// Keeps the reason phrase of the last status line (a redirect brings several).
size_t ReadHeaderLine(char* data, size_t size, size_t count, void* target) {
  auto& reader = *static_cast<ReplyReader*>(target);
  std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    reader.header_bytes = 0;
    const size_t code = line.find(' ');
    const size_t reason = code == std::string::npos ? code : line.find(' ', code + 1);
    std::string text = reason == std::string::npos ? "" : line.substr(reason + 1);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
    reader.response.StatusText = text;
  }
  reader.header_bytes += size * count;
  if (reader.header_bytes > kMaxReplyHeaders) {
    reader.too_large = "headers";
    return 0;
  }
  return size * count;
}

}  // namespace

TRestResponse ExecuteRequest(const std::string& Method, const std::string& URL,
                             const TArrayParamRequest& Params, const std::string& Body) {
  InitializeCurlOnce();
  CURL* c = ThisThreadsClient();
  const RequestOptions clear_when_done(c);

  const AssembledRequest request = AssembleRequest(URL, Params, !Body.empty());
  // No user agent at all, and no "Expect: 100-continue" wait before the body.
  curl_slist* raw_headers = curl_slist_append(nullptr, "User-Agent:");
  raw_headers = curl_slist_append(raw_headers, "Expect:");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(raw_headers,
                                                                      curl_slist_free_all);
  for (const std::string& line : request.headers) {
    headers.reset(curl_slist_append(headers.release(), line.c_str()));
  }
  if (!Body.empty()) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, Body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(Body.size()));
  }

  TRestResponse response;
  ReplyReader reader{response};
  char error[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, Method.c_str());
  if (Method == "GET") curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, RequestTimeoutMs());
  // HTTP/1.1, as the Windows client speaks: HTTP/2 has no reason phrase, and a failed callback's
  // log line would lose it.
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Outbound calls go over HTTP(S) only, and a redirect never leaves HTTPS: libcurl would as
  // readily write a callback to a gopher, dict or file URL a token names.
  std::string scheme = request.url.substr(0, request.url.find(':'));
  for (char& letter : scheme)
    letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  const bool secure = scheme == "https";
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // TLS 1.2 at least, said here: the service reads no OpenSSL configuration that would say it.
  curl_easy_setopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, CloseOnExec);
  if (CURLSH* share = TlsSessionShare()) curl_easy_setopt(c, CURLOPT_SHARE, share);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, AppendBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reader);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, ReadHeaderLine);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &reader);
  if (const char* bundle = std::getenv("CORVANE_CA_BUNDLE"); bundle != nullptr && *bundle) {
    curl_easy_setopt(c, CURLOPT_CAINFO, bundle);
  }

  const CURLcode result = curl_easy_perform(c);
  if (reader.too_large != nullptr) {
    const bool body = std::string(reader.too_large) == "body";
    throw std::runtime_error(
        ReplyTooLargeError(reader.too_large, body ? kMaxReplyBody : kMaxReplyHeaders));
  }
  if (result != CURLE_OK) {
    throw std::runtime_error(std::string("Request Error ") +
                             (error[0] != '\0' ? error : curl_easy_strerror(result)));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.StatusCode);
  return response;
}
