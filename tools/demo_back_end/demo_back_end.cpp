/*
 * Implements the demo back end's routes on an httplib server. Register mounts the web root and
 * binds each route to a lambda that calls a member function returning a status and a body. Session
 * tokens draw sale numbers from one counter, next_sale_id_. Accepted callbacks are appended to
 * callbacks_ with numbers from next_payment_id_, and both counters and the list are touched only
 * under mutex_. Handlers run on server threads, so each reader copies the list under the lock and
 * builds its JSON or HTML from that copy.
 */
#include "demo_back_end.h"

#include <httplib.h>

#include <chrono>
#include <ctime>
#include <iostream>
#include <stdexcept>

#include "integers.h"
#include "json.h"
#include "jwt.h"
#include "qr_svg.h"

namespace {

constexpr const char* kJson = "application/json";

// Current time in UTC as yyyy-mm-ddThh:mm:ssZ, which is 20 characters and fits the 32-byte buffer.
// gmtime_r is the POSIX form that fills the caller's struct, which matters because handlers run
// concurrently.
std::string UtcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The body of every error answer, {"message": text}, written through the JSON writer so quotes and
// accented letters in text come out escaped.
std::string Message(const std::string& text) {
  return json::Object().Add("message", text).ToString();
}

// Escapes the four characters that matter in element text and in double-quoted attributes. Every
// other byte, including each byte of a multi-byte UTF-8 letter, is copied unchanged.
std::string HtmlEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Every value of the members called `name`, in order, joined by " / ".
std::string AllValues(const json::Object& object, const std::string& name) {
  // With a transaction entry naming operation as "cancellation" and then "debit", this gives
  // "cancellation / debit". When no member matches, it gives an empty text.
  std::string joined;
  for (const json::Member& member : object) {
    if (member.name != name) continue;
    if (!joined.empty()) joined += " / ";
    joined += member.value.Text();
  }
  return joined;
}

// Set on generated answers so a browser asks again instead of reusing an old token, configuration
// or callback list.
void NoStore(httplib::Response& response) { response.set_header("Cache-Control", "no-store"); }

}  // namespace

std::string UrlPathWithSlash(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t host = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t path = url.find('/', host);
  std::string result = path == std::string::npos ? "/" : url.substr(path);
  if (result.back() != '/') result += '/';
  return result;
}

// next_sale_id_ is initialised from settings_, which works because settings_ is declared before it
// in the class. The first token issued carries first_sale_id.
DemoBackEnd::DemoBackEnd(DemoSettings settings, DemoBackEndOptions options)
    : settings_(std::move(settings)),
      options_(std::move(options)),
      next_sale_id_(settings_.first_sale_id) {}

// The number is taken and advanced under the lock, so two concurrent requests never get the same
// sale. Signing happens after the lock is released.
std::string DemoBackEnd::IssueSessionToken() {
  std::int64_t sale_id = 0;
  {
    const std::lock_guard lock(mutex_);
    sale_id = next_sale_id_++;
  }
  std::cout << "demo-back-end: session token for sale " << sale_id << std::endl;
  return SignedSessionToken(sale_id);
}

// Only sales already handed out are accepted: first_sale_id <= sale_id < next_sale_id_. With
// first_sale_id 10 and two tokens issued, next_sale_id_ is 12, so 10 and 11 are signed again while
// 9 and 12 give nullopt. The counter is not moved.
std::optional<std::string> DemoBackEnd::IssueSessionToken(std::int64_t sale_id) {
  {
    const std::lock_guard lock(mutex_);
    if (sale_id < settings_.first_sale_id || sale_id >= next_sale_id_) return std::nullopt;
  }
  std::cout << "demo-back-end: session token for sale " << sale_id << ", issued before"
            << std::endl;
  return SignedSessionToken(sale_id);
}

// The claims go in a fixed order that the signed JSON keeps, and sale_id and company_id stay
// numbers. callback_url is the public URL, the same URL Register builds the callback route from.
std::string DemoBackEnd::SignedSessionToken(std::int64_t sale_id) const {
  json::Object claims;
  claims.Add("secctional_code", settings_.secctional_code)
      .Add("ip_address", settings_.ip_address)
      .Add("store_code", settings_.store_code)
      .Add("additional_parameters", settings_.additional_parameters)
      .Add("operator", settings_.operator_name)
      .Add("sale_id", sale_id)
      .Add("company_id", settings_.company_id)
      .Add("callback_url", options_.public_url);
  const std::string token = GenerateJWT(kSharedSecretKey, std::move(claims));
  return json::Object().Add("token", token).Add("sale_id", sale_id).ToString();
}

// The case is picked from the body. An empty or whitespace-only body, or an object without
// sale_id, issues a new sale. An object with a whole-number sale_id reissues that sale.
std::pair<int, std::string> DemoBackEnd::AnswerSessionToken(const std::string& body) {
  if (body.find_first_not_of(" \t\r\n") == std::string::npos) return {200, IssueSessionToken()};
  const std::optional<json::Object> request = json::ParseObject(body);
  if (!request) return {400, Message("O corpo da requisição não é um objeto JSON.")};
  const json::Value* sale = request->Find("sale_id");
  if (sale == nullptr) return {200, IssueSessionToken()};
  std::int64_t sale_id = 0;
  // sale_id must be a JSON number whose text parses as a 64-bit integer. "10" is a string and 10.0
  // does not parse, so both give 400, and so does null.
  if (sale->GetKind() != json::Value::Kind::kNumber ||
      !platform::TryParseInteger64(sale->Text(), sale_id)) {
    return {400, Message("sale_id não é um número de venda.")};
  }
  std::optional<std::string> reply = IssueSessionToken(sale_id);
  if (!reply) return {404, Message("Venda " + std::to_string(sale_id) + " desconhecida.")};
  return {200, std::move(*reply)};
}

std::vector<ReceivedCallback> DemoBackEnd::Callbacks() const {
  const std::lock_guard lock(mutex_);
  return callbacks_;
}

std::pair<int, std::string> DemoBackEnd::ReceiveCallback(const std::string& token,
                                                         const std::string& body) {
  std::optional<TJWTToken> verified;
  try {
    // Only the signature with the shared key decides here; the claims are not read, so a token
    // this key signed without any claims is accepted.
    verified = VerifyJWT(kSharedSecretKey, token);
  } catch (const std::exception&) {
    verified.reset();  // not three segments: as unreadable as any other bad token
  }
  if (!verified || !verified->verified) {
    std::cout << "demo-back-end: callback refused: the token does not verify" << std::endl;
    return {401, Message("Token inválido.")};
  }
  // This is checked after the token, so a bad token gets 401 even when the body is also bad. The
  // parsed object is discarded and the raw body is stored, so every stored body is text that
  // parsed as a JSON object.
  if (!json::ParseObject(body)) {
    std::cout << "demo-back-end: callback refused: the body is not a JSON object" << std::endl;
    return {400, Message("O corpo da requisição não é um objeto JSON.")};
  }
  // The timestamp is taken outside the lock. The payment id is assigned together with the push
  // inside it, so ids follow list order. Ids start at 1 and keep rising across DELETE
  // /api/callbacks, which clears only the list.
  ReceivedCallback callback{.payment_id = 0, .received_at = UtcNow(), .body = body};
  {
    const std::lock_guard lock(mutex_);
    callback.payment_id = next_payment_id_++;
    callbacks_.push_back(callback);
  }
  std::cout << "demo-back-end: callback received, payment id " << callback.payment_id << ": "
            << body << std::endl;
  return {201, json::Object().Add("data", callback.payment_id).ToString()};
}

std::string DemoBackEnd::CallbacksJson() const {
  json::Array list;
  // Callbacks() copies the list under the lock, so this loop runs without holding mutex_.
  for (const ReceivedCallback& callback : Callbacks()) {
    list.Add(json::Object()
                 .Add("payment_id", callback.payment_id)
                 .Add("received_at", callback.received_at)
                 .Add("body", json::Raw{callback.body}));  // kept only when it parsed
  }
  return json::Object().Add("callbacks", std::move(list)).ToString();
}

// Builds one table row per callback from the first entry of transaction_data only. A missing
// status, array, entry or field leaves its cell empty.
std::string DemoBackEnd::CallbacksPage() const {
  std::string rows;
  for (const ReceivedCallback& callback : Callbacks()) {
    const std::optional<json::Object> body = json::ParseObject(callback.body);
    // body is dereferenced directly because ReceiveCallback stores only bodies that parsed as JSON
    // objects.
    const json::Value* status = body->Find("status");
    const json::Value* data = body->Find("transaction_data");
    const json::Array* entries = data != nullptr ? data->AsArray() : nullptr;
    const json::Object* first =
        entries != nullptr && entries->Size() > 0 ? (*entries)[0].AsObject() : nullptr;
    const auto field = [first](const char* name) {
      const json::Value* value = first != nullptr ? first->Find(name) : nullptr;
      return value != nullptr ? HtmlEscaped(value->Text()) : std::string();
    };
    // Everything taken from a body is HTML-escaped. The payment id and received_at are produced by
    // this server and go in as they are.
    rows += "<tr data-testid=\"callback\" data-payment-id=\"" +
            std::to_string(callback.payment_id) + "\"><td>" + std::to_string(callback.payment_id) +
            "</td><td>" + callback.received_at + "</td><td>" +
            (status != nullptr ? HtmlEscaped(status->Text()) : "") + "</td><td>" +
            field("sale_id") + "</td><td>" +
            (first != nullptr ? HtmlEscaped(AllValues(*first, "operation")) : "") + "</td><td>" +
            field("transaction_value") + "</td><td>" + field("number_of_installments") +
            "</td><td>" + field("nsu_code") + "</td><td><details><summary>JSON</summary><pre>" +
            HtmlEscaped(callback.body) + "</pre></details></td></tr>\n";
  }
  // The page reloads itself every 5 seconds. The placeholder row spans the 9 header columns.
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta http-equiv=\"refresh\" content=\"5\"><title>Callbacks received</title>"
         "<link rel=\"stylesheet\" href=\"/demo.css\"></head><body class=\"callbacks\">"
         "<h1>Callbacks received by the demo sales back end</h1>"
         "<p><a href=\"/demo.html\">Back to the cashier page</a> · "
         "<a href=\"/api/callbacks\">as JSON</a></p>"
         "<table><thead><tr><th>Payment id</th><th>Received (UTC)</th><th>Status</th>"
         "<th>Sale</th><th>Operation</th><th>Value</th><th>Instalments</th><th>NSU</th>"
         "<th>Body</th></tr></thead><tbody>\n" +
         (rows.empty() ? "<tr><td colspan=\"9\">None yet.</td></tr>\n" : rows) +
         "</tbody></table></body></html>\n";
}

void DemoBackEnd::Register(httplib::Server& server) {
  // set_mount_point fails when the folder does not exist, so a wrong web root stops start-up
  // instead of every file answering 404.
  if (!server.set_mount_point("/", options_.web_root.string())) {
    throw std::runtime_error("web root " + options_.web_root.string() + " is not a folder");
  }
  server.Get("/", [](const httplib::Request& request, httplib::Response& response) {
    std::string target = "/demo.html";
    const size_t query = request.target.find('?');
    if (query != std::string::npos) target += request.target.substr(query);
    response.set_redirect(target);
  });
  server.Get("/api/config", [this](const httplib::Request&, httplib::Response& response) {
    NoStore(response);
    response.set_content(json::Object()
                             .Add("service_url", options_.service_url)
                             .Add("decimal_separator", options_.decimal_separator)
                             .ToString(),
                         kJson);
  });
  server.Post("/api/session-token",
              [this](const httplib::Request& request, httplib::Response& response) {
                NoStore(response);
                const auto [status, body] = AnswerSessionToken(request.body);
                response.status = status;
                response.set_content(body, kJson);
              });
  server.Post(UrlPathWithSlash(options_.public_url) + "v1/sales/tef/callback/([^/]*)",
              [this](const httplib::Request& request, httplib::Response& response) {
                const auto [status, body] = ReceiveCallback(request.matches[1], request.body);
                response.status = status;
                response.set_content(body, kJson);
              });
  server.Get("/api/callbacks", [this](const httplib::Request&, httplib::Response& response) {
    NoStore(response);
    response.set_content(CallbacksJson(), kJson);
  });
  // Clears under the same lock that ReceiveCallback uses; next_payment_id_ is left as it is.
  server.Delete("/api/callbacks", [this](const httplib::Request&, httplib::Response& response) {
    const std::lock_guard lock(mutex_);
    callbacks_.clear();
    response.status = 204;
  });
  server.Get("/callbacks", [this](const httplib::Request&, httplib::Response& response) {
    NoStore(response);
    response.set_content(CallbacksPage(), "text/html; charset=utf-8");
  });
  // An absent text parameter reads as empty and is refused before encoding. A text too long for
  // any QR code makes QrCodeSvg throw, and that also becomes a 400 carrying the exception's
  // message.
  server.Get("/qrcode.svg", [](const httplib::Request& request, httplib::Response& response) {
    const std::string text = request.get_param_value("text");
    if (text.empty()) {
      response.status = 400;
      response.set_content(Message("Parâmetro text não informado."), kJson);
      return;
    }
    try {
      response.set_content(QrCodeSvg(text), "image/svg+xml");
    } catch (const std::exception& error) {
      response.status = 400;
      response.set_content(Message(error.what()), kJson);
    }
  });
}
