// The router: the route table, the session check and the error envelope. Every browser message
// passes here on its connection's worker thread; the handler of its route runs to its end with the
// replies going back to that connection.
#pragma once

#include <optional>
#include <string>

#include "TSessionList.h"
#include "client_channel.h"
#include "date_time.h"
#include "json.h"

class ConnectionLink;
class TDmSitef;

// The text of the first member `name` (exact case): a string's characters, a number's text as
// written, "true"/"false"/"null", empty for an object or an array. Throws
// std::runtime_error("Campo <name> nao encontrado.") when there is none.
std::string GetRequiredField(const json::Object& object, const std::string& name);
// {"type":"error","message":<pMsg>} as the service writes it.
std::string BuildErrorMessage(const std::string& pMsg);

// A request's JSON object: the one the router parsed when `content` is the message it is routing
// on this thread, so that a handler does not parse it again; parsed here otherwise (a handler
// called from elsewhere). False when the text is no JSON object.
class RequestObject {
 public:
  explicit RequestObject(const std::string& content);
  explicit operator bool() const { return object_ != nullptr; }
  const json::Object& operator*() const { return *object_; }
  const json::Object* operator->() const { return object_; }

 private:
  std::optional<json::Object> own_;
  const json::Object* object_ = nullptr;
};

class Router {
 public:
  Router(TDmSitef& handlers, TSessionList& sessions, const platform::Clock& clock,
         const ConnectionLink& link)
      : handlers_(handlers), sessions_(sessions), clock_(clock), link_(link) {}

  // Routes one message: parses it, checks the session of session-bound routes and runs the
  // route's handler to its end. Replies go to `channel`, the connection the message came from.
  // Throws std::runtime_error once that connection is lost: the endpoint then ends it.
  void Route(const std::string& content, ClientChannel& channel);

 private:
  void RouteRequest(const std::string& content, ClientChannel& channel);
  // The session check of a request: a copy of its live session, or nothing after the error reply.
  std::optional<TSession> ValidateSession(const json::Object& request);

  TDmSitef& handlers_;
  TSessionList& sessions_;
  const platform::Clock& clock_;
  const ConnectionLink& link_;
};
