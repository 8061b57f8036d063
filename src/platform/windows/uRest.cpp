// The HTTP client on Windows: WinHTTP, the system's own, so the service needs no HTTP library.
#include "uRest.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h first: winhttp.h and wincrypt.h need its types.
#include <wincrypt.h>
#include <winhttp.h>
// OpenSSL after wincrypt.h: its headers undefine the names both define.
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "request_assembly.h"
#include "wide_text.h"

namespace {

using platform::Narrow;
using platform::Widen;

constexpr int kMaxRedirects = 30;

// WinHTTP's texts for its commonest errors, for a system without them (Wine).
std::string FallbackReason(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return "The operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "The server name or address could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "A connection with the server could not be established";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "The connection with the server was terminated abnormally";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "A security error occurred";
    default:
      return "error " + std::to_string(code);
  }
}

[[noreturn]] void ThrowRequestError(const std::string& what) {
  const DWORD code = GetLastError();
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                     FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&text), 0,
                 nullptr);
  std::string reason = text != nullptr ? Narrow(text) : "";
  if (text != nullptr) LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  if (reason.empty()) reason = FallbackReason(code);
  throw std::runtime_error("Request Error " + what + ": " + reason);
}

struct InternetHandle {
  HINTERNET handle;
  explicit InternetHandle(HINTERNET h) : handle(h) {}
  ~InternetHandle() {
    if (handle != nullptr) WinHttpCloseHandle(handle);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
};

// Every byte outside the unreserved characters as %XX, as URLs and encoded headers carry them.

struct Url {
  bool secure = false;
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // path and query
};

Url CrackUrl(const std::wstring& text) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(text.c_str(), static_cast<DWORD>(text.size()), 0, &parts)) {
    ThrowRequestError("invalid URL " + Narrow(text));
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) {
    throw std::runtime_error("Request Error unsupported protocol in " + Narrow(text));
  }
  Url url;
  url.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  url.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  url.port = parts.nPort;
  url.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  url.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (url.path.empty()) url.path = L"/";
  return url;
}

// The target of a redirect: absolute, or relative to the server of the request it answers.
std::wstring ResolveLocation(const std::wstring& current, const std::wstring& location) {
  if (location.find(L"://") != std::wstring::npos) return location;
  const size_t authority = current.find(L"://") + 3;
  const size_t path = current.find(L'/', authority);
  const std::wstring origin = current.substr(0, path);
  if (!location.empty() && location[0] == L'/') return origin + location;
  const std::wstring base = path == std::wstring::npos ? origin + L"/" : current;
  return base.substr(0, base.find_last_of(L'/', base.find(L'?')) + 1) + location;
}

std::wstring QueryHeader(HINTERNET request, DWORD which) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

// The authorities of $CORVANE_CA_BUNDLE, or empty when it names none.
std::string CaBundle() {
  const char* bundle = std::getenv("CORVANE_CA_BUNDLE");
  return bundle != nullptr ? bundle : "";
}

template <auto Free>
struct Freeing {
  template <typename T>
  void operator()(T* object) const {
    Free(object);
  }
};

void FreeCertificates(STACK_OF(X509) * certificates) { sk_X509_pop_free(certificates, X509_free); }

// True when the certificate the server of `request` presented (with the others it sent along)
// chains to an authority of the PEM file `bundle`.
bool SignedByBundle(HINTERNET request, const std::string& bundle) {
  PCCERT_CONTEXT presented = nullptr;
  DWORD size = sizeof presented;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &presented, &size) ||
      presented == nullptr) {
    return false;
  }
  std::unique_ptr<const CERT_CONTEXT, Freeing<CertFreeCertificateContext>> server_context(
      presented);
  const auto decode = [](PCCERT_CONTEXT context) {
    const unsigned char* bytes = context->pbCertEncoded;
    return d2i_X509(nullptr, &bytes, static_cast<long>(context->cbCertEncoded));
  };
  std::unique_ptr<X509, Freeing<X509_free>> server(decode(presented));
  std::unique_ptr<STACK_OF(X509), Freeing<FreeCertificates>> others(sk_X509_new_null());
  std::unique_ptr<X509_STORE, Freeing<X509_STORE_free>> authorities(X509_STORE_new());
  std::unique_ptr<X509_STORE_CTX, Freeing<X509_STORE_CTX_free>> check(X509_STORE_CTX_new());
  if (!server || !others || !authorities || !check ||
      X509_STORE_load_file(authorities.get(), bundle.c_str()) != 1) {
    return false;
  }
  for (PCCERT_CONTEXT sent = CertEnumCertificatesInStore(presented->hCertStore, nullptr);
       sent != nullptr; sent = CertEnumCertificatesInStore(presented->hCertStore, sent)) {
    if (X509* other = decode(sent); other != nullptr && !sk_X509_push(others.get(), other)) {
      X509_free(other);
    }
  }
  return X509_STORE_CTX_init(check.get(), authorities.get(), server.get(), others.get()) == 1 &&
         X509_verify_cert(check.get()) == 1;
}

// WinHTTP knows only the system's store: with a bundle of our own it is told to accept an unknown
// authority, and the chain is checked against the bundle once the TLS handshake is done, before
// the request is sent (WinHTTP still checks the name and the dates itself).
struct BundleCheck {
  std::string bundle;
  bool refused = false;
};

void CALLBACK RefuseServersOutsideTheBundle(HINTERNET request, DWORD_PTR context, DWORD status,
                                            void*, DWORD) {
  auto* check = reinterpret_cast<BundleCheck*>(context);
  if (status != WINHTTP_CALLBACK_STATUS_SENDING_REQUEST || check == nullptr) return;
  if (!SignedByBundle(request, check->bundle)) {
    check->refused = true;
    // Closing the request in this notification cancels the send (Wine's still lets the request
    // line and headers out; the body waits for this check either way).
    WinHttpCloseHandle(request);
  }
}

}  // namespace

TRestResponse ExecuteRequest(const std::string& Method, const std::string& URL,
                             const TArrayParamRequest& Params, const std::string& Body) {
  const AssembledRequest request = AssembleRequest(URL, Params, !Body.empty());
  std::wstring headers;
  for (const std::string& line : request.headers) headers += Widen(line) + L"\r\n";
  const std::string& url = request.url;

  // No user agent at all. The shop's proxy as the machine says it (its settings, or discovered),
  // which a service's account does not see through the default; before Windows 8.1, the proxy
  // configured for WinHTTP.
  InternetHandle session(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (session.handle == nullptr) {
    session.handle = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0);
  }
  if (session.handle == nullptr) ThrowRequestError("cannot create an HTTP client");
  // TLS 1.2 and later: Windows 7 offers only 1.0 unless told, and no back end should take that.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!WinHttpSetOption(session.handle, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                        sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;  // a system without TLS 1.3
    WinHttpSetOption(session.handle, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
  const int timeout = static_cast<int>(RequestTimeoutMs());
  WinHttpSetTimeouts(session.handle, timeout, timeout, timeout, timeout);
  // The time-out bounds the whole exchange, as libcurl's does: WinHTTP's bound each wait only, so
  // a back end dripping its reply a byte at a time would hold the callback for as long as it likes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);

  const std::wstring method = Widen(Method);
  std::wstring target = Widen(url);
  // Redirects are followed here, not by WinHTTP, so that a POST stays a POST with its body.
  const bool secure = CrackUrl(target).secure;
  for (int redirects = 0;; ++redirects) {
    const Url parts = CrackUrl(target);
    if (secure && !parts.secure) {
      throw std::runtime_error("Request Error redirect from HTTPS to " + Narrow(target) +
                               " refused");
    }
    InternetHandle connection(WinHttpConnect(session.handle, parts.host.c_str(), parts.port, 0));
    if (connection.handle == nullptr) ThrowRequestError("cannot connect to " + Narrow(parts.host));
    InternetHandle request(WinHttpOpenRequest(
        connection.handle, method.c_str(), parts.path.c_str(), nullptr, WINHTTP_NO_REFERER,
        WINHTTP_DEFAULT_ACCEPT_TYPES, parts.secure ? WINHTTP_FLAG_SECURE : 0));
    if (request.handle == nullptr) ThrowRequestError("cannot open the request");
    DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(request.handle, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects,
                     sizeof no_redirects);
    // Windows refuses headers past this. Wine keeps only the start of a long header line instead
    // (so it stays bounded too); the check of their size below covers any other way past it.
    DWORD header_limit = kMaxReplyHeaders;
    WinHttpSetOption(request.handle, WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &header_limit,
                     sizeof header_limit);
    BundleCheck check{parts.secure ? CaBundle() : std::string()};
    if (!check.bundle.empty()) {
      DWORD accept_unknown_authority = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
      WinHttpSetOption(request.handle, WINHTTP_OPTION_SECURITY_FLAGS, &accept_unknown_authority,
                       sizeof accept_unknown_authority);
      WinHttpSetStatusCallback(request.handle, RefuseServersOutsideTheBundle,
                               WINHTTP_CALLBACK_FLAG_SEND_REQUEST, 0);
    }
    // The body goes apart, after the check: where closing the request in the notification does
    // not cancel the send (Wine), only the request line and headers reach a refused server.
    const bool sent =
        WinHttpSendRequest(request.handle, headers.c_str(), static_cast<DWORD>(-1L),
                           WINHTTP_NO_REQUEST_DATA, 0, static_cast<DWORD>(Body.size()),
                           check.bundle.empty() ? 0 : reinterpret_cast<DWORD_PTR>(&check));
    if (check.refused) {
      request.handle = nullptr;  // closed by the check
      throw std::runtime_error("Request Error sending to " + Narrow(parts.host) +
                               ": the server's certificate is not signed by an authority of " +
                               check.bundle);
    }
    DWORD written = 0;
    if (!sent ||
        (!Body.empty() && (!WinHttpWriteData(request.handle, Body.data(),
                                             static_cast<DWORD>(Body.size()), &written) ||
                           written != Body.size())) ||
        !WinHttpReceiveResponse(request.handle, nullptr)) {
      ThrowRequestError("sending to " + Narrow(parts.host));
    }
    DWORD header_bytes = 0;  // of UTF-16 text, its terminator included
    WinHttpQueryHeaders(request.handle, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                        WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &header_bytes,
                        WINHTTP_NO_HEADER_INDEX);
    if (header_bytes / sizeof(wchar_t) > kMaxReplyHeaders + 1) {
      throw std::runtime_error(ReplyTooLargeError("headers", kMaxReplyHeaders));
    }

    DWORD status = 0;
    DWORD size = sizeof status;
    WinHttpQueryHeaders(request.handle, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    const bool redirect =
        status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    const std::wstring location =
        redirect ? QueryHeader(request.handle, WINHTTP_QUERY_LOCATION) : std::wstring();
    if (!location.empty() && redirects < kMaxRedirects) {
      target = ResolveLocation(target, location);
      continue;
    }

    TRestResponse response;
    response.StatusCode = static_cast<long>(status);
    response.StatusText = Narrow(QueryHeader(request.handle, WINHTTP_QUERY_STATUS_TEXT));
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) {
        throw std::runtime_error("Request Error reply from " + Narrow(parts.host) +
                                 " not complete within " + std::to_string(timeout) + " ms");
      }
      const int wait = static_cast<int>(left);
      WinHttpSetTimeouts(request.handle, wait, wait, wait, wait);
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(request.handle, &available)) {
        ThrowRequestError("reading from " + Narrow(parts.host));
      }
      if (available == 0) break;
      if (response.Content.size() + available > kMaxReplyBody) {
        throw std::runtime_error(ReplyTooLargeError("body", kMaxReplyBody));
      }
      const size_t start = response.Content.size();
      response.Content.resize(start + available);
      DWORD got = 0;
      if (!WinHttpReadData(request.handle, response.Content.data() + start, available, &got)) {
        ThrowRequestError("reading from " + Narrow(parts.host));
      }
      response.Content.resize(start + got);
    }
    return response;
  }
}
