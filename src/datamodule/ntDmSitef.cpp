#include "ntDmSitef.h"

#include <stdexcept>

#include "file_version.h"
#include "files.h"
#include "tef_log.h"
#include "jwt.h"
#include "uRest.h"

namespace {

// The message this thread is routing, as text and as parsed; see RequestObject.
thread_local const std::string* routed_content = nullptr;
thread_local const json::Object* routed_request = nullptr;

// The connection whose message this thread is handling: every worker serves its own connection,
// so replies and reads during a handler (and during the TEF events it causes) reach that one.
// Lost once a send or a read on it failed: nothing is sent or read on it any more.
thread_local TDmSitef::CurrentConnection current_connection;
// Whether this worker's connection (a worker serves one connection for its whole life) has run a
// /transaction: only such a connection can leave something of its own in the engine to undo.
thread_local bool connection_ran_transaction = false;

using Handler = void (TDmSitef::*)(const std::string& pContent, const TSession* pSession);

struct Route {
  const char* route;
  Handler handler;  // nullptr: not served by this build, treated as an unknown route
};

// Compared in this order, exactly and case-sensitively, once the session check has passed.
constexpr Route kRoutes[] = {
    {"/session/finish", &TDmSitef::FinishSession},
    {"/initialize", &TDmSitef::InitializeSiTef},
    {"/pinpad/status", &TDmSitef::CheckPinpad},
    {"/version", &TDmSitef::CheckFileVersion},
    {"/transaction", &TDmSitef::StartTransaction},
    {"/transaction/cancel", &TDmSitef::CancelTransactionInProgress},
    {"/print", &TDmSitef::Print},
};

bool IsSessionFree(const std::string& route) { return route == "/version" || route == "/print"; }

constexpr const char* kVersionNotFound = "Versão não encontrada";

std::string Dotted(const std::optional<platform::FileVersion>& version) {
  if (!version) return kVersionNotFound;
  return std::to_string((*version)[0]) + "." + std::to_string((*version)[1]) + "." +
         std::to_string((*version)[2]) + "." + std::to_string((*version)[3]);
}

}  // namespace

TDmSitef::ConnectionScope::ConnectionScope(ClientChannel& channel) : previous_(current_connection) {
  current_connection = {&channel, false};
}

TDmSitef::ConnectionScope::~ConnectionScope() { current_connection = previous_; }

TDmSitef::TDmSitef(DataModuleEnvironment environment) : fEnvironment(std::move(environment)) {
  fTefLogPath =
      PrepareTefLogPath(fEnvironment.base_dir, platform::ToLocalDateTime(fEnvironment.clock->Now()),
                        fEnvironment.regional);
  TefEngineEnvironment engine;
  engine.clock = fEnvironment.clock;
  engine.sleeper = fEnvironment.sleeper;
  engine.regional_settings = fEnvironment.regional;
  engine.base_dir = fEnvironment.base_dir;
  engine.create_clisitef_back_end = fEnvironment.create_clisitef_back_end;
  fYrCliSiTef = std::make_unique<TYrCliSiTef>(nullptr, std::move(engine));
  fYrCliSiTef->SetName("YrCliSiTef");
  fYrCliSiTef->SetTelevenda(false);
  fYrCliSiTef->Identificacao().SetNomeAplicacao("Norvu XE2");
  fYrCliSiTef->Identificacao().SetVersaoAplicacao("1.0.12");
  fYrCliSiTef->Identificacao().SetSoftwareHouse("Velmora");
  fYrCliSiTef->Identificacao().SetRazaoSocial("Velmora transportes");
  fYrCliSiTef->SetEsperaSTS(7);
  fYrCliSiTef->SetArqLOG(fTefLogPath.string());
  WireEvents();
  fSharedKey = fEnvironment.config == nullptr
                   ? std::optional<std::string>(kSharedSecretKey)
                   : ReadSharedKey(*fEnvironment.config,
                                   [this](const std::string& line) { GravaLog(line); });
  // Said at start, when there are backups to recover: the first operation would refuse anyway.
  if (std::string reason;
      platform::SystemFileOperations::Instance().Exists(
          platform::Utf8Path(fYrCliSiTef->PathBackup())) &&
      !platform::FolderTakesFiles(platform::Utf8Path(fYrCliSiTef->PathBackup()), reason)) {
    GravaLog("Aviso: a pasta TEF não aceita gravação; as operações TEF serão recusadas: " + reason);
  }
  fOutbox = std::make_unique<CallbackOutbox>(
      fEnvironment.base_dir / "Callbacks", platform::SystemFileOperations::Instance(),
      [this](const Callback& callback) {
        const TRestResponse response = fEnvironment.http(
            "POST", callback.url, IdempotencyHeader(callback.idempotency_key), callback.body);
        GravaLog("Novo envio do registro da transação: " + std::to_string(response.StatusCode) +
                 " - " + response.StatusText);
        return response.StatusCode >= 200 && response.StatusCode <= 299;
      },
      [this](const std::string& line) { GravaLog(line); }, fEnvironment.callback_retry_delay);
}

TDmSitef::~TDmSitef() = default;

void TDmSitef::WireEvents() {
  // An event handler that calls `handler` on this module with the event's own arguments (in/out
  // parameters stay references).
  const auto bind = [this](auto handler) {
    return [this, handler](auto&&... arguments) {
      (this->*handler)(std::forward<decltype(arguments)>(arguments)...);
    };
  };
  TYrCliSiTef& component = *fYrCliSiTef;
  component.OnExibeMsg = bind(&TDmSitef::YrCliSiTefExibeMsg);
  component.OnAguardaResp = bind(&TDmSitef::YrCliSiTefAguardaResp);
  component.OnExibeMenu = bind(&TDmSitef::YrCliSiTefExibeMenu);
  component.OnObtemCampo = bind(&TDmSitef::YrCliSiTefObtemCampo);
  component.OnObtemCheque = bind(&TDmSitef::YrCliSiTefObtemCheque);
  component.OnObterSenha = bind(&TDmSitef::YrCliSiTefObterSenha);
  component.OnExibeQRCode = bind(&TDmSitef::YrCliSiTefExibeQRCode);
  component.OnComandaECF = bind(&TDmSitef::YrCliSiTefComandaECF);
  component.OnComandaImpressao = bind(&TDmSitef::YrCliSiTefComandaImpressao);
  component.OnComandaECFPagamento = bind(&TDmSitef::YrCliSiTefComandaECFPagamento);
  component.OnComandaECFAbreVinculado = bind(&TDmSitef::YrCliSiTefComandaECFAbreVinculado);
  component.OnComandaECFImprimeVia = bind(&TDmSitef::YrCliSiTefComandaECFImprimeVia);
  component.OnInfoECF = bind(&TDmSitef::YrCliSiTefInfoECF);
  component.OnDepoisConfirmarTransacoes = bind(&TDmSitef::YrCliSiTefDepoisConfirmarTransacoes);
  component.OnAntesCancelarTransacao = bind(&TDmSitef::YrCliSiTefAntesCancelarTransacao);
  component.OnDepoisCancelarTransacoes = bind(&TDmSitef::YrCliSiTefDepoisCancelarTransacoes);
  component.OnMudaEstadoReq = bind(&TDmSitef::YrCliSiTefMudaEstadoReq);
  component.OnMudaEstadoResp = bind(&TDmSitef::YrCliSiTefMudaEstadoResp);
  component.OnRestauraFocoAplicacao = bind(&TDmSitef::YrCliSiTefRestauraFocoAplicacao);
}

void TDmSitef::MessageReceived(ClientChannel& channel, const std::string& message) {
  RouteTargeting(message, channel);
}

void TDmSitef::NoteTransactionOnThisConnection() { connection_ran_transaction = true; }

void TDmSitef::ConnectionClosed() {
  // A connection that ran a transaction: what the component still holds unconfirmed is undone,
  // nobody is left to see its result; an operation of another connection finishes first. Every
  // other close leaves the engine alone, so that it never holds up another connection's request.
  if (!connection_ran_transaction) return;
  connection_ran_transaction = false;
  try {
    const auto engine = TakeEngine(nullptr);
    fYrCliSiTef->CancelarTransacoesPendentes();
  } catch (const std::exception& error) {
    GravaLog(std::string("Erro ao desfazer transações pendentes: ") + error.what());
  }
}

void TDmSitef::RouteTargeting(const std::string& pContent, ClientChannel& pIdContext) {
  ConnectionScope scope(pIdContext);
  RouteRequest(pContent, pIdContext);
  // The handler ran to its end without the browser; the endpoint now ends the connection.
  if (current_connection.lost) throw std::runtime_error("Conexão perdida");
}

RequestObject::RequestObject(const std::string& content) {
  if (routed_content == &content) {
    object_ = routed_request;
    return;
  }
  own_ = json::ParseObject(content);
  if (own_) object_ = &*own_;
}

void TDmSitef::RouteRequest(const std::string& pContent, ClientChannel& pIdContext) {
  const auto request = json::ParseObject(pContent);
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
  } routing(pContent, *request);
  try {
    const std::string route = GetRequiredField(*request, "route");
    if (route == "/session/start") {
      try {
        CreateSession(pContent, pIdContext);
      } catch (const std::exception&) {
        SendClientMessage(BuildErrorMessage("Dados de sessão inválidos."));
      }
      return;
    }
    // Held for the whole handler: a finish on another connection meanwhile cannot free it.
    std::shared_ptr<const TSession> session;
    if (!IsSessionFree(route) && !ValidateSession(pContent, session)) return;
    for (const Route& candidate : kRoutes) {
      if (route != candidate.route) continue;
      if (candidate.handler != nullptr) (this->*candidate.handler)(pContent, session.get());
      return;
    }
  } catch (const std::exception& error) {
    SendClientMessage(BuildErrorMessage(error.what()));
  }
}

bool TDmSitef::ValidateSession(const std::string& pContent,
                               std::shared_ptr<const TSession>& pSession) {
  pSession = nullptr;
  std::string session_uuid;
  try {
    const RequestObject request(pContent);
    if (!request) throw std::runtime_error("Campo session_uuid nao encontrado.");
    session_uuid = GetRequiredField(*request, "session_uuid");
  } catch (const std::exception& error) {
    SendClientMessage(BuildErrorMessage(error.what()));
    return false;
  }
  std::shared_ptr<const TSession> session = FSessionList.GetSession(session_uuid);
  if (session == nullptr) {
    SendClientMessage(BuildErrorMessage("Sessão inválida."));
    return false;
  }
  if (platform::ToLocalDateTime(fEnvironment.clock->Now()) >= session->ExpirationDateTime()) {
    FSessionList.DeleteItem(session_uuid);
    SendClientMessage(BuildErrorMessage("Sessão expirada."));
    return false;
  }
  pSession = session;
  return true;
}

std::string TDmSitef::GetRequiredField(const json::Object& object, const std::string& name) {
  const json::Value* value = object.Find(name);
  if (value == nullptr) throw std::runtime_error("Campo " + name + " nao encontrado.");
  return value->Text();
}

std::string TDmSitef::PadLeftZeros(const std::string& text, size_t width) {
  if (text.size() >= width) return text.substr(0, width);
  return std::string(width - text.size(), '0') + text;
}

std::string TDmSitef::BuildErrorMessage(const std::string& pMsg) {
  json::Object reply;
  reply.Add("type", "error").Add("message", pMsg);
  return reply.ToString();
}

const ClientChannel* TDmSitef::CurrentChannel() { return current_connection.channel; }

bool TDmSitef::ClientConnected() const {
  return current_connection.channel != nullptr && !current_connection.lost;
}

void TDmSitef::ConnectionLost(const std::string& reason) {
  current_connection.lost = true;
  GravaLog("Conexão perdida: " + reason);
}

void TDmSitef::SendClientMessage(const std::string& pMsg) {
  if (!ClientConnected()) return;
  try {
    current_connection.channel->SendClientMessage(pMsg);
  } catch (const std::exception& error) {
    ConnectionLost(error.what());
  }
}

std::string TDmSitef::DecodeWebSocketFrame() {
  if (!ClientConnected()) return "";
  try {
    return current_connection.channel->DecodeWebSocketFrame();
  } catch (const std::exception& error) {
    ConnectionLost(error.what());
    return "";
  }
}

bool TDmSitef::ClientDataPending(std::chrono::milliseconds timeout) {
  return ClientConnected() && current_connection.channel->ClientDataPending(timeout);
}

void TDmSitef::CheckFileVersion(const std::string& pContent, const TSession*) {
  try {
    const RequestObject request(pContent);
    if (!request) return;
    if (GetRequiredField(*request, "type") != "version") {
      SendClientMessage(BuildErrorMessage("Campo type diferente de version."));
      return;
    }
    try {
      const std::string category = GetRequiredField(*request, "category");
      std::filesystem::path file;
      if (category == "service_exe") {
        file = fEnvironment.executable_path.filename();
      } else if (category == "clisitef_dll") {
        file = platform::Utf8Path(SessionSettings().PathDLL + kCliSiTefLibraryName);
      } else {
        SendClientMessage(BuildErrorMessage(
            "Categoria inválida. Valores permitidos [service_exe, clisitef_dll]"));
        return;
      }
      // The service's own file is the first place looked in: asked for directly, without building
      // its path again at every request.
      std::optional<platform::FileVersion> own;
      if (category == "service_exe") own = platform::ReadFileVersion(fEnvironment.executable_path);
      json::Object reply;
      reply.Add("type", "version")
          .Add("category", category)
          .Add("version", own ? Dotted(own) : GetFileVersionText(file));
      SendClientMessage(reply.ToString());
    } catch (const std::runtime_error& error) {
      SendClientMessage(
          BuildErrorMessage(std::string("Erro ao consultar a versão: ") + error.what()));
    }
  } catch (const std::runtime_error& error) {
    SendClientMessage(BuildErrorMessage(error.what()));
  }
}

std::string TDmSitef::GetFileVersionText(const std::filesystem::path& file) const {
  if (!file.has_parent_path()) {
    // The first of these folders that holds the file answers. The current folder is asked of the
    // system only when the others lack the file, and a file is looked for only when it gave no
    // version: the common answer costs one look at one file.
    for (int place = 0; place < 3; ++place) {
      const std::filesystem::path candidate =
          (place == 0   ? fEnvironment.executable_path.parent_path()
           : place == 1 ? fEnvironment.base_dir
                        : std::filesystem::current_path()) /
          file;
      const auto version = platform::ReadFileVersion(candidate);
      std::error_code ignored;
      if (version || std::filesystem::is_regular_file(candidate, ignored)) return Dotted(version);
    }
  }
  // A path, or a name in none of those folders: on Windows, the system's search order finds it.
  return Dotted(platform::ReadFileVersion(file));
}
