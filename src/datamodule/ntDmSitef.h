// The TEF data module: the facade the service talks to. It owns the session list, the TEF
// component and the parts that keep the state of a sale (sale_context.h), of the operator's
// dialogue (operator_bridge.h), of the connection being served (connection_link.h) and of routing
// (router.h); its handlers serve the routes, and its event handlers take the component's events.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TSessionList.h"
#include "YrCliSiTef.h"
#include "YrCliSiTefConsts.h"
#include "client_channel.h"
#include "date_time.h"
#include "encoding.h"
#include "json.h"
#include "pdf_printer.h"
#include "profile_file.h"
#include "regional_settings.h"
#include "sleeper.h"
#include "uRest.h"

class CallbackOutbox;
class ConnectionLink;
class OperatorBridge;
class Router;
class SaleContext;
class SaleOutcomes;
struct TransactionRequest;

// What the service around the data module tells of itself, for the health route.
struct ServiceFacts {
  size_t connections = 0;                    // connections open now
  std::optional<int> certificate_days_left;  // none when the certificate cannot be read
};

// What the data module needs from the process around it.
struct DataModuleEnvironment {
  std::filesystem::path base_dir;                 // every file placed beside the executable
  std::filesystem::path executable_path;          // the service's own executable (version query)
  const platform::ProfileFile* config = nullptr;  // the service's configuration file; never null
  const platform::Clock* clock = &platform::SystemClock::Instance();
  platform::RegionalSettings regional = platform::RegionalSettings::Brazilian();
  std::function<void(const std::string&)> log;  // the service log; may be empty
  // Pauses the calling thread (the receipt countdown, the engine's waits); tests make time pass
  // without waiting.
  const platform::Sleeper* sleeper = &platform::ThreadSleeper::Instance();
  // The engine's CliSiTef back-end; empty: the library back-end. Tests may hand in another.
  std::function<std::unique_ptr<TYrCliSiTefClass>(TYrCliSiTef&)> create_clisitef_back_end;
  // The first wait before a callback the back end did not take is posted again.
  std::chrono::milliseconds callback_retry_delay = std::chrono::seconds(5);
  // One HTTP exchange with the sales back end, as ExecuteRequest makes it; tests answer without a
  // server.
  std::function<TRestResponse(const std::string& method, const std::string& url,
                              const TArrayParamRequest& params, const std::string& body)>
      http = ExecuteRequest;
  // The service's own facts for the health route; empty: none known (tests).
  std::function<ServiceFacts()> service_facts;
};

class TDmSitef : public ConnectionEvents {
 public:
  static constexpr const char* kCliSiTefLibraryName = "CliSiTef32I.dll";

  // The creation handler: creates the session list and the TEF component, whose log path is fixed
  // for the life of the process.
  explicit TDmSitef(DataModuleEnvironment environment);
  ~TDmSitef() override;
  TDmSitef(const TDmSitef&) = delete;
  TDmSitef& operator=(const TDmSitef&) = delete;

  const DataModuleEnvironment& Environment() const { return fEnvironment; }
  // True while session tokens are verified with the key every installation shares (no
  // [security] shared_key or shared_key_file): anyone who has the binary can mint them.
  bool UsesBuiltInSharedKey() const;
  // The shared key `config` gives: [security] shared_key_file, else shared_key, else the built-in
  // key. None, with the reason passed to `log`, when a key file is configured and cannot be read
  // or is empty.
  static std::optional<std::string> ReadSharedKey(
      const platform::ProfileFile& config, const std::function<void(const std::string&)>& log);
  // The TEF engine's log file, named after the day the data module was created.
  const std::filesystem::path& TefLogPath() const { return fTefLogPath; }
  TSessionList& SessionList() { return FSessionList; }
  // The TEF component. Used by one thread at a time: TEF operations hold fEngineMutex.
  TYrCliSiTef& YrCliSiTef() const { return *fYrCliSiTef; }

  // ConnectionEvents, called on the worker thread of the connection.
  void MessageReceived(ClientChannel& channel, const std::string& message) override;
  void AfterMessage() override;
  void ConnectionClosed() override;

  // Routes one message: parses it, checks the session of session-bound routes and runs the
  // route's handler to its end. Replies go to `pIdContext`, the connection the message came from.
  void RouteTargeting(const std::string& pContent, ClientChannel& pIdContext);

  // A new GUID in upper case, 8-4-4-4-12, without braces; empty when none can be made.
  static std::string NewSessionUUID();
  // A local date and time as UTC ISO 8601 with milliseconds, e.g. 2026-12-09T04:16:43.123Z.
  static std::string DateTimeToUTCISO8601(platform::TDateTime local);
  // `text` left-padded with "0" to `width`, or its first `width` characters when longer.
  static std::string PadLeftZeros(const std::string& text, size_t width);

  // True while this thread handles a connection that has not been lost: someone may answer.
  static bool ClientConnected();

  // Posts an approved result to the sales back end and completes its first entry with
  // `payment_id` and `company_id`. True when the back end answered 200 to 204. Failures of the
  // exchange are logged (and a failed request also answered to the browser); a payment id that is
  // not an integer is logged and recorded as 0. Never throws for the back end's answer. A result
  // the back end did not take (no 2xx) is kept in the outbox and posted again until it does.
  // `idempotency_key` goes with the post, and with every later post of it, as the header
  // Idempotency-Key (none when empty).
  bool PostTransactionCallback(json::Object& Result, const std::string& idempotency_key = "");
  // Replaces `Key` in the first entry of Result's `transaction_data`; false when there is none.
  static bool SetTransactionDataValue(json::Object& Result, const std::string& Key,
                                      json::Value Value);

  // What the last session start recorded: the back-end settings (the library's folder for the
  // version query) and the sale (each session keeps its own: TSessionClaims).
  TCliSiTefSettings SessionSettings() const;
  struct LastStart {
    int64_t venda_id = 0;
    int empresa_id = 0;
    std::string callback_url;
  };
  LastStart LastSessionStart() const;

  // Handlers.
  // "/session/start": verifies the token, configures the point of sale, opens a session. A token
  // that cannot be read throws, and the router answers "Dados de sessão inválidos.".
  void CreateSession(const std::string& pConfig, ClientChannel& pIdContext);
  void FinishSession(const std::string& pContent, const TSession* pSession);
  void InitializeSiTef(const std::string& pContent, const TSession* pSession);
  void CheckPinpad(const std::string& pContent, const TSession* pSession);
  // "/transaction": runs one TEF function (payment, cancellation of an earlier payment, reprint)
  // to its end on this thread.
  void StartTransaction(const std::string& pContent, const TSession* pSession);
  // "/transaction/cancel": marks the running function for cancellation when that is allowed now.
  // Never replies.
  void CancelTransactionInProgress(const std::string& pContent, const TSession* pSession);
  void Print(const std::string& pContent, const TSession* pSession);
  void CheckFileVersion(const std::string& pContent, const TSession* pSession);
  // "/transaction/status": for the session's sale, whether an operation of it runs now and the
  // results of its operations that ended, newest first (a page reloaded mid-sale learns the end).
  void TransactionStatus(const std::string& pContent, const TSession* pSession);
  // "/health": what a support person asks first. Never touches the library while an operation
  // runs, and never waits for the engine.
  void CheckHealth(const std::string& pContent, const TSession* pSession);
  // The file version as "a.b.c.d", or "Versão não encontrada". A bare file name is looked up as
  // the system's search order does: beside the executable, then in the current folder.
  std::string GetFileVersionText(const std::filesystem::path& file) const;
  // "yyyy-mm-dd[ hh:nn:ss]" rewritten day first ("dd/mm/yyyy[ hh:nn:ss]"), or an error text
  // that the parse after it refuses.
  static std::string ConvertTransactionDate(const std::string& Value);

  // The component's events while a TEF function runs. They run on the worker thread of the
  // connection that started the function; the operator bridge relays them to that connection.
  void YrCliSiTefExibeMsg(TYrCliSiTefOperacaoMensagem Operacao, const std::string& Mensagem,
                          TModalResult& AModalResult);
  void YrCliSiTefExibeMenu(const std::string& Titulo, const std::vector<std::string>& Opcoes,
                           int& ItemSelecionado, bool& VoltarMenu);
  void YrCliSiTefObtemCampo(const std::string& Titulo, int TamanhoMinimo, int TamanhoMaximo,
                            int TipoCampo, TYrCliSiTefCliSiTefOperacaoCampo Operacao,
                            platform::AnsiString& Resposta, bool& Digitado, bool& VoltarMenu);
  void YrCliSiTefObtemCheque(const std::string& Titulo, int TipoCampo,
                             TYrCliSiTefCliSiTefOperacaoCampo Operacao,
                             platform::AnsiString& Resposta, bool& Digitado, bool& VoltarMenu);
  void YrCliSiTefObterSenha(const std::string& Titulo, bool& VoltarMenu);
  void YrCliSiTefExibeQRCode(const std::string& QRCode);
  void YrCliSiTefMudaEstadoResp(TYrCliSiTefRespEstado EstadoResp);
  void YrCliSiTefMudaEstadoReq(TYrCliSiTefReqEstado EstadoReq);
  void YrCliSiTefRestauraFocoAplicacao(bool& Tratado);
  void YrCliSiTefAguardaResp(const std::string& Arquivo, int SegundosTimeOut, bool& Interromper);
  // The result of the confirmed transactions, to the sales back end and to the browser.
  void YrCliSiTefDepoisConfirmarTransacoes(TYrCliSiTefRespostasPendentes& RespostasPendentes);

  // Receipts and the fiscal-printer commands of the component: there is no fiscal printer behind
  // this service, so commands report success and queries give fixed answers.
  void YrCliSiTefComandaECFImprimeVia(TYrCliSiTefTipoRelatorio TipoRelatorio, int Via,
                                      const std::vector<std::string>& ImagemComprovante,
                                      int& RetornoECF);
  void YrCliSiTefComandaECF(TYrCliSiTefOperacaoECF Operacao, TYrCliSiTefResp& Resp,
                            int& RetornoECF);
  void YrCliSiTefComandaImpressao(int& RetornoImpressao, TYrCliSiTefResp& Resp, bool Cancelado);
  void YrCliSiTefComandaECFPagamento(const std::string& IndiceECF, platform::Currency Valor,
                                     int& RetornoECF);
  void YrCliSiTefComandaECFAbreVinculado(const std::string& COO, const std::string& IndiceECF,
                                         platform::Currency Valor, int& RetornoECF);
  void YrCliSiTefInfoECF(TYrCliSiTefInfoECF Operacao, std::string& RetornoECF);
  void YrCliSiTefAntesCancelarTransacao(TYrCliSiTefResp& RespostaPendente);
  void YrCliSiTefDepoisCancelarTransacoes(TYrCliSiTefRespostasPendentes& RespostasPendentes);

 private:
  friend class TDmSitefTestPeer;  // tests reach the parts through it

  // The request read and checked, nothing stored yet. Throws std::exception with the message of
  // the error reply when it is refused.
  static TransactionRequest ReadTransactionRequest(const json::Object& message,
                                                   char decimal_separator);
  // Claims the engine and runs the TEF function `request` asks for; the browser gets its prompts,
  // then its result or error.
  void RunTransaction(const TransactionRequest& request, const TSession* pSession);
  // Takes the engine for one TEF operation of `session` and hands it the session's settings first.
  // A back-end started with other server, store, terminal or parameters is stopped, so the next
  // start configures the library with the new ones. Without a session (the undo after a closed
  // connection), the engine keeps the settings and context it has.
  std::unique_lock<std::mutex> TakeEngine(const TSession* session);
  // What every TEF request does before it asks the library anything: takes the engine for
  // `session`, checks that the TEF folder takes files and starts the CliSiTef back-end when it is
  // not started. Throws what those throw.
  std::unique_lock<std::mutex> PrepareTefRequest(const TSession* session);
  // Before a request's TEF operation, with the engine taken: throws std::runtime_error with a
  // plain reason (and logs it) when the TEF folder does not take new files, before the library is
  // asked anything.
  void RequireTefFolder();
  // REQUIRES: fEngineMutex held. Takes the sale context of the operation from `session` and hands
  // the back-end its settings.
  void PrepareEngine(const TSession* session);
  // A sale number as a claim or a request writes it: decimal digits only (surrounding blanks
  // allowed), within the range of the integers the rest of the system reads. Throws
  // std::invalid_argument "'<text>' is not a valid integer value" for anything else.
  static int64_t SaleNumber(const std::string& text);
  // Marks a TEF operation in progress; false when one already is.
  bool ClaimProcessing();
  // Clears a flag (false, nullptr) on every way out of the scope that set it.
  template <typename T>
  class ClearOnExit {
   public:
    explicit ClearOnExit(std::atomic<T>& flag) : flag_(flag) {}
    ~ClearOnExit() { flag_ = T{}; }
    ClearOnExit(const ClearOnExit&) = delete;
    ClearOnExit& operator=(const ClearOnExit&) = delete;

   private:
    std::atomic<T>& flag_;
  };
  void ApplySessionSettings(const TCliSiTefSettings& wanted);

  // Assigns the component's events to this module's handlers.
  void WireEvents();
  void SendClientMessage(const std::string& pMsg) const;
  // Sends an operation's result to the browser and keeps it for the status route under each of
  // `sales` (the running operation's sale when none is given) and for the operation's log line.
  void SendResult(const json::Object& result, const std::set<int64_t>& sales = {});

  void GravaLog(const std::string& pStr) const {
    if (fEnvironment.log) fEnvironment.log(pStr);
  }

  // PDF printing. Each failed check sends its error reply.
  void PrintData(const std::string& FileType, std::string_view Data);
  // False, after sending the error reply, when the data cannot be decoded or written.
  bool SaveBase64ToFile(std::string_view Data, const std::filesystem::path& FileName);
  // The base64 text of `Data`: after its first comma (a data: URL's header), without line breaks
  // and spaces. A view of `Data` when it has none to remove, else of `cleaned`.
  static std::string_view CleanBase64Data(std::string_view Data, std::string& cleaned);
  void KillSumatraProcesses();
  // A name no other print of this process has.
  static std::string UniquePrintName();

  DataModuleEnvironment fEnvironment;
  std::filesystem::path fTefLogPath;
  std::chrono::system_clock::time_point fCreated;  // the health route's uptime counts from here
  std::string fBackupFolder;  // where the engine keeps its backups, as it names the folder
  std::unique_ptr<TYrCliSiTef> fYrCliSiTef;
  TSessionList FSessionList;
  std::unique_ptr<ConnectionLink> fLink;
  std::unique_ptr<SaleContext> fSale;
  std::unique_ptr<OperatorBridge> fBridge;
  std::unique_ptr<Router> fRouter;
  std::unique_ptr<SaleOutcomes> fOutcomes;
  // Guards the component: one TEF operation at a time, whatever the connection.
  std::mutex fEngineMutex;
  // Set while a TEF request holds or waits for the engine: another connection's TEF request is
  // then refused at once, never queued. Atomic: the busy check runs on the worker of the connection
  // that sent the request.
  std::atomic<bool> fProcessando{false};
  // Set once the running function's result was reported approved.
  std::atomic<bool> fConcluido{false};
  // The sale of the running /transaction; 0 between them.
  std::atomic<int64_t> fRunningSale{0};
  // The status and NSUs of the running operation's last result, for its log line. Used only by
  // the thread that holds the engine.
  std::string fResultStatus;
  std::string fResultNsus;
  platform::SilentPdfPrinter fPrinter;
  // The printer takes at most one document every kPrintInterval from the whole service: a page
  // flooding the route waits its turn, and another connection's document takes the next one.
  static constexpr std::chrono::milliseconds kPrintInterval{500};
  std::mutex fPrintTurnMutex;
  std::chrono::system_clock::time_point fNextPrintTurn;  // guarded by fPrintTurnMutex
  // Waits for the next free turn of the printer (logged when it has to wait).
  void WaitPrintTurn();
  // The key that verifies session tokens and signs the callback token: [security]
  // shared_key_file, else shared_key, else the built-in key (said at service start). None when a
  // key file is configured and cannot be read: every session start is then refused, never verified
  // under the built-in key behind the shop's back. Set once, at creation.
  std::optional<std::string> fSharedKey;
  // With [security] check_token_times=1, why the token's time claims refuse it now ("" when they
  // do not): `exp` is required and may be past by at most five minutes, `nbf` ahead by at most
  // five minutes.
  std::string TokenTimesRefusal(const json::Object& claims) const;
  // Last: its thread may log through this module until it is destroyed.
  std::unique_ptr<CallbackOutbox> fOutbox;
};
