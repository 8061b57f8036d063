// The demo sales back end: the web server behind the reference cashier page. It serves the page,
// issues the session tokens the page presents to the payment service, receives the service's
// callbacks with approved results and shows what it received.
//
// Routes (every JSON answer is compact and pure ASCII):
//   GET    /                       redirect to /demo.html (the query is kept)
//   GET    /<file>                 the files of the web root
//   GET    /api/config             {"service_url":…,"decimal_separator":…}
//   POST   /api/session-token      {"token":…,"sale_id":N}: a token for the next sale, signed with
//                                  the shared key (HS384); claims: secctional_code, ip_address,
//                                  store_code, additional_parameters, operator, sale_id (one more
//                                  for every token), company_id, callback_url (this server).
//                                  With the body {"sale_id":N}, a token for that sale, one issued
//                                  before (a page reloaded in the middle of it goes on with it):
//                                  404 {"message":…} for a sale never issued, 400 for a body that
//                                  is not a JSON object or a sale_id that is no whole number
//   POST   <callback path>v1/sales/tef/callback/<token>
//                                  the service's callback: 201 {"data":<payment id>} when the token
//                                  verifies with the shared key and the body is a JSON object; 401
//                                  {"message":…} for a token that does not verify, 400 for a body
//                                  that is not a JSON object. Only accepted callbacks are kept.
//   GET    /api/callbacks          {"callbacks":[{"payment_id":N,"received_at":"…Z","body":{…}}]}
//                                  with each body exactly as received
//   DELETE /api/callbacks          forgets them (204)
//   GET    /callbacks              the same as an HTML page
//   GET    /qrcode.svg?text=…      the text as a QR code image (400 without text)
//
// Thread safety: the server calls the handlers on its worker threads; the object's state is
// guarded by one mutex. The object must outlive the server it is registered on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "demo_settings.h"

namespace httplib {
class Server;
}

struct DemoBackEndOptions {
  std::string public_url;               // how the service reaches this server, e.g.
                                        // "https://localhost:8444/"; the callback_url claim
  std::string service_url;              // the payment service, e.g. "wss://localhost:8443/"
  std::string decimal_separator = ",";  // of the service's amounts, told to the page
  std::filesystem::path web_root;       // the folder with demo.html
};

struct ReceivedCallback {
  std::int64_t payment_id = 0;
  std::string received_at;  // UTC, yyyy-mm-ddThh:nn:ssZ
  std::string body;         // the request body as received
};

class DemoBackEnd {
 public:
  DemoBackEnd(DemoSettings settings, DemoBackEndOptions options);

  // Adds every route above to `server`. Throws std::runtime_error when the web root is not a
  // folder.
  void Register(httplib::Server& server);

  // The reply of POST /api/session-token without a sale.
  std::string IssueSessionToken();
  // The reply for `sale_id`, or nullopt when this back end has not issued that sale.
  std::optional<std::string> IssueSessionToken(std::int64_t sale_id);
  std::vector<ReceivedCallback> Callbacks() const;

 private:
  // The status and body of the answer to POST /api/session-token with `body`.
  std::pair<int, std::string> AnswerSessionToken(const std::string& body);
  std::string SignedSessionToken(std::int64_t sale_id) const;
  // The status and body of the answer to a callback.
  std::pair<int, std::string> ReceiveCallback(const std::string& token, const std::string& body);
  std::string CallbacksJson() const;
  std::string CallbacksPage() const;

  const DemoSettings settings_;
  const DemoBackEndOptions options_;
  mutable std::mutex mutex_;
  std::int64_t next_sale_id_;
  std::int64_t next_payment_id_ = 1;
  std::vector<ReceivedCallback> callbacks_;
};

// The path part of a URL, ending with "/": "https://h:1/api" gives "/api/", "https://h:1" "/".
std::string UrlPathWithSlash(const std::string& url);
