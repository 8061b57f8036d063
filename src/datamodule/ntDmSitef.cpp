/*
 * Builds and owns the TEF component and the parts around it. A message goes from MessageReceived
 * through RouteTargeting to the Router, which calls the handlers here. Replies go through
 * SendClientMessage to the thread's ConnectionLink, so they reach the connection being served.
 * SendResult keeps each result per sale for the status route before sending it. A closing
 * connection undoes the engine's pending transactions only when it ran a transaction.
 */
#include "ntDmSitef.h"

#include <stdexcept>

#include "callback_outbox.h"
#include "connection_link.h"
#include "file_version.h"
#include "files.h"
#include "jwt.h"
#include "operator_bridge.h"
#include "router.h"
#include "sale_context.h"
#include "sale_outcomes.h"
#include "tef_log.h"
#include "uRest.h"

namespace {

constexpr const char* kVersionNotFound = "Versão não encontrada";

// An empty optional gives the not-found text, so callers need no case of their own.
std::string Dotted(const std::optional<platform::FileVersion>& version) {
  return version ? platform::DottedVersion(*version) : kVersionNotFound;
}

}  // namespace

TDmSitef::TDmSitef(DataModuleEnvironment environment) : fEnvironment(std::move(environment)) {
  // The log file is named from the creation time, so it stays the same for the life of the
  // process.
  fTefLogPath =
      PrepareTefLogPath(fEnvironment.base_dir, platform::ToLocalDateTime(fEnvironment.clock->Now()),
                        fEnvironment.regional);
  // The engine takes the module's clock, sleeper and back-end factory, so a test's clock and
  // sleeper reach it too.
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
  fCreated = fEnvironment.clock->Now();
  // Read back from the component after it is configured, so it is the folder the engine itself
  // uses.
  fBackupFolder = fYrCliSiTef->PathBackup();
  const auto log = [this](const std::string& line) { GravaLog(line); };
  fLink = std::make_unique<ConnectionLink>(log);
  fSale = std::make_unique<SaleContext>();
  fBridge = std::make_unique<OperatorBridge>(*fLink, *fYrCliSiTef, *fEnvironment.clock,
                                             *fEnvironment.sleeper, log);
  // The bridge and router hold references to fLink, the component, the session list and the clock.
  // These must be made first and must outlive them, which the member declaration order gives.
  fRouter = std::make_unique<Router>(*this, FSessionList, *fEnvironment.clock, *fLink);
  fOutcomes = std::make_unique<SaleOutcomes>();
  WireEvents();
  // Without a configuration the built-in key is used. ReadSharedKey may give none, and every
  // session start is then refused.
  fSharedKey = fEnvironment.config == nullptr ? std::optional<std::string>(kSharedSecretKey)
                                              : ReadSharedKey(*fEnvironment.config, log);
  // Said at start, when there are backups to recover: the first operation would refuse anyway.
  if (std::string reason;
      platform::SystemFileOperations::Instance().Exists(platform::Utf8Path(fBackupFolder)) &&
      !platform::FolderTakesFiles(platform::Utf8Path(fBackupFolder), reason)) {
    // Checked only when the folder exists, so a missing folder gives no warning here.
    GravaLog("Aviso: a pasta TEF não aceita gravação; as operações TEF serão recusadas: " + reason);
  }
  fOutbox = std::make_unique<CallbackOutbox>(
      fEnvironment.base_dir / "Callbacks", platform::SystemFileOperations::Instance(),
      [this](const Callback& callback) {
        // Each post, the first and every retry, carries the callback's idempotency key as a
        // header.
        const TRestResponse response = fEnvironment.http(
            "POST", callback.url, IdempotencyHeader(callback.idempotency_key), callback.body);
        GravaLog("Novo envio do registro da transação: " + std::to_string(response.StatusCode) +
                 " - " + response.StatusText);
        // Only 200 to 299 counts as taken. A 302 or a 500 leaves the callback in the outbox to be
        // posted again.
        return response.StatusCode >= 200 && response.StatusCode <= 299;
      },
      log, fEnvironment.callback_retry_delay);
}

// Members are destroyed in reverse declaration order. fOutbox is declared last and goes first,
// while the log its thread may use still exists.
TDmSitef::~TDmSitef() = default;

void TDmSitef::WireEvents() {
  // An event handler that calls `handler` on this module with the event's own arguments (in/out
  // parameters stay references).
  const auto bind = [this](auto handler) {
    // The generic lambda forwards each argument as it came. Out-parameters such as TModalResult&
    // stay references, so what the handler writes gets back to the component.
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

// Ends the bridge's read after every message, whatever the route did.
void TDmSitef::AfterMessage() { fBridge->ReadEnded(); }

void TDmSitef::ConnectionClosed() {
  // A connection that ran a transaction: what the component still holds unconfirmed is undone,
  // nobody is left to see its result; an operation of another connection finishes first. Every
  // other close leaves the engine alone, so that it never holds up another connection's request.
  if (!ConnectionLink::TakeTransactionNote()) return;
  try {
    // With no session, the engine keeps its settings. This waits for another connection's
    // operation to release the mutex, and the lock is held until the cancel returns. A failure is
    // logged and never leaves the close.
    const auto engine = TakeEngine(nullptr);
    fYrCliSiTef->CancelarTransacoesPendentes();
  } catch (const std::exception& error) {
    GravaLog(std::string("Erro ao desfazer transações pendentes: ") + error.what());
  }
}

void TDmSitef::RouteTargeting(const std::string& pContent, ClientChannel& pIdContext) {
  fRouter->Route(pContent, pIdContext);
}

std::string TDmSitef::PadLeftZeros(const std::string& text, size_t width) {
  // Examples: ("123", 5) gives "00123", ("123456", 4) gives "1234", and width 0 gives "".
  if (text.size() >= width) return text.substr(0, width);
  return std::string(width - text.size(), '0') + text;
}

bool TDmSitef::ClientConnected() { return ConnectionLink::Connected(); }

void TDmSitef::SendClientMessage(const std::string& pMsg) const { fLink->Send(pMsg); }

void TDmSitef::SendResult(const json::Object& result, const std::set<int64_t>& sales) {
  // With no sales given, the result goes under the running operation's sale.
  if (sales.empty()) fOutcomes->Record(fSale->OperationSale().venda_id, result);
  for (const int64_t sale : sales) fOutcomes->Record(sale, result);
  const json::Value* status = result.Find("status");
  fResultStatus = status != nullptr ? status->Text() : "";
  fResultNsus.clear();
  const json::Value* data = result.Find("transaction_data");
  if (const json::Array* entries = data != nullptr ? data->AsArray() : nullptr) {
    for (const json::Value& entry : *entries) {
      const json::Object* fields = entry.AsObject();
      const json::Value* nsu = fields != nullptr ? fields->Find("nsu_code") : nullptr;
      // NSUs are joined by single spaces, e.g. 111 and 222 give "111 222". Entries that are not
      // objects, or have no nsu_code, are skipped.
      if (nsu != nullptr) fResultNsus += (fResultNsus.empty() ? "" : " ") + nsu->Text();
    }
  }
  // Recorded before sending, so the status route has the result even when the send is dropped for
  // a lost connection.
  SendClientMessage(result.ToString());
}

void TDmSitef::TransactionStatus(const std::string& pContent, const TSession* pSession) {
  const RequestObject request(pContent);
  if (!request) return;
  if (GetRequiredField(*request, "type") != "status") {
    SendClientMessage(BuildErrorMessage("Campo type diferente de status."));
    return;
  }
  // The sale comes from the session's claims, not from the request.
  const int64_t sale_id = pSession->Claims().venda_id;
  json::Object reply;
  reply.Add("type", "transaction_status")
      .Add("sale_id", sale_id)
      .Add("running", sale_id != 0 && fRunningSale == sale_id)
      .Add("results", fOutcomes->Of(sale_id));
  SendClientMessage(reply.ToString());
}

void TDmSitef::CheckFileVersion(const std::string& pContent, const TSession*) {
  // The outer catch takes errors from reading the request and its type. The inner one takes errors
  // from the category and the version lookup, and prefixes its reply.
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
        // A bare file name, so GetFileVersionText searches the folders for it when the direct read
        // at the executable path gives no version.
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
  // Only a bare name is searched. A path with a folder goes straight to the last line.
  if (!file.has_parent_path()) {
    // The first of these folders that holds the file answers. The current folder is asked of the
    // system only when the others lack the file, and a file is looked for only when it gave no
    // version: the common answer costs one look at one file.
    for (int place = 0; place < 3; ++place) {
      // The order is the executable's folder, then base_dir, then the current folder. The ternary
      // calls current_path only for the third place.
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
