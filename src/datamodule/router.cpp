#include "router.h"

#include <stdexcept>

#include "connection_link.h"
#include "ntDmSitef.h"

namespace {

// The message this thread is routing, as text and as parsed; see RequestObject.
thread_local const std::string* routed_content = nullptr;
thread_local const json::Object* routed_request = nullptr;

enum class SessionRule {
  kOpensOne,             // the route that starts sessions: no session to check, a token instead
  kNone,                 // served to anyone who can connect
  kRequired,             // a live session's "session_uuid" first
  kRequiredUnlessLocal,  // as kRequired, but served without a session to a peer on this machine
};

using Handler = void (TDmSitef::*)(const std::string& pContent, const TSession* pSession);

struct Route {
  const char* route;
  SessionRule session;
  Handler handler;  // nullptr: the session start, which has a handler of its own
};

// Compared in this order, exactly and case-sensitively. A route not in the table is checked for a
// session as the session-bound ones are, and then gets no reply.
constexpr Route kRoutes[] = {
    {"/session/start", SessionRule::kOpensOne, nullptr},
    {"/session/finish", SessionRule::kRequired, &TDmSitef::FinishSession},
    {"/initialize", SessionRule::kRequired, &TDmSitef::InitializeSiTef},
    {"/pinpad/status", SessionRule::kRequired, &TDmSitef::CheckPinpad},
    {"/version", SessionRule::kNone, &TDmSitef::CheckFileVersion},
    {"/transaction", SessionRule::kRequired, &TDmSitef::StartTransaction},
    {"/transaction/cancel", SessionRule::kRequired, &TDmSitef::CancelTransactionInProgress},
    {"/transaction/status", SessionRule::kRequired, &TDmSitef::TransactionStatus},
    {"/print", SessionRule::kNone, &TDmSitef::Print},
    {"/health", SessionRule::kRequiredUnlessLocal, &TDmSitef::CheckHealth},
};

bool NeedsSession(const Route* route, const ClientChannel& channel) {
  if (route == nullptr) return true;
  switch (route->session) {
    case SessionRule::kOpensOne:
    case SessionRule::kNone:
      return false;
    case SessionRule::kRequired:
      return true;
    case SessionRule::kRequiredUnlessLocal:
      return !channel.PeerOnThisMachine();
  }
  return true;
}

const Route* FindRoute(const std::string& route) {
  for (const Route& candidate : kRoutes) {
    if (route == candidate.route) return &candidate;
  }
  return nullptr;
}

}  // namespace

std::string GetRequiredField(const json::Object& object, const std::string& name) {
  const json::Value* value = object.Find(name);
  if (value == nullptr) throw std::runtime_error("Campo " + name + " nao encontrado.");
  return value->Text();
}

std::string BuildErrorMessage(const std::string& pMsg) {
  json::Object reply;
  reply.Add("type", "error").Add("message", pMsg);
  return reply.ToString();
}

RequestObject::RequestObject(const std::string& content) {
  if (routed_content == &content) {
    object_ = routed_request;
    return;
  }
  own_ = json::ParseObject(content);
  if (own_) object_ = &*own_;
}

void Router::Route(const std::string& content, ClientChannel& channel) {
  ConnectionLink::Scope scope(channel);
  RouteRequest(content, channel);
  // The handler ran to its end without the browser; the endpoint now ends the connection.
  if (!ConnectionLink::Connected()) throw std::runtime_error("Conexão perdida");
}

void Router::RouteRequest(const std::string& content, ClientChannel& channel) {
  const auto request = json::ParseObject(content);
  if (!request) return;
  struct Routing {
    Routing(const std::string& content, const json::Object& request) {
      routed_content = &content;
      routed_request = &request;
    }
    ~Routing() {
      routed_content = nullptr;
      routed_request = nullptr;
    }
  } routing(content, *request);
  try {
    const ::Route* route = FindRoute(GetRequiredField(*request, "route"));
    if (route != nullptr && route->session == SessionRule::kOpensOne) {
      try {
        handlers_.CreateSession(content, channel);
      } catch (const std::exception&) {
        link_.Send(BuildErrorMessage("Dados de sessão inválidos."));
      }
      return;
    }
    // A copy, whole for the whole handler: a finish on another connection meanwhile cannot free it.
    std::optional<TSession> session;
    if (NeedsSession(route, channel)) {
      session = ValidateSession(*request);
      if (!session) return;
    }
    if (route != nullptr) (handlers_.*route->handler)(content, session ? &*session : nullptr);
  } catch (const std::exception& error) {
    link_.Send(BuildErrorMessage(error.what()));
  }
}

std::optional<TSession> Router::ValidateSession(const json::Object& request) {
  std::string session_uuid;
  try {
    session_uuid = GetRequiredField(request, "session_uuid");
  } catch (const std::exception& error) {
    link_.Send(BuildErrorMessage(error.what()));
    return std::nullopt;
  }
  std::optional<TSession> session = sessions_.GetSession(session_uuid);
  if (!session) {
    link_.Send(BuildErrorMessage("Sessão inválida."));
    return std::nullopt;
  }
  if (platform::ToLocalDateTime(clock_.Now()) >= session->ExpirationDateTime()) {
    sessions_.DeleteItem(session_uuid);
    link_.Send(BuildErrorMessage("Sessão expirada."));
    return std::nullopt;
  }
  return session;
}
