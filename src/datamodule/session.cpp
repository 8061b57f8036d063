// Session start and finish, and the start of the TEF back-end from the browser.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>
#include <stdexcept>

#include "YrCliSiTefTef.h"
#include "encoding.h"
#include "file_operations.h"
#include "files.h"
#include "guid.h"
#include "integers.h"
#include "jwt.h"
#include "ntDmSitef.h"
#include "router.h"
#include "sale_context.h"

namespace {

constexpr double kSessionSeconds = 1800;
constexpr double kSecondsPerDay = 86400;

// Claims pass through the ANSI code page: characters outside it do not survive.
std::string ThroughAnsi(const std::string& text) {
  return platform::FromAnsi(platform::ToAnsi(text));
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      lines.push_back(line);
      line.clear();
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += text[i];
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

// The file named by shared_key_file takes precedence over shared_key: when it is set but
// unreadable or empty, the result is nullopt, with no fallback to shared_key, and CreateSession
// then refuses every session. Without a file, an empty shared_key falls back to kSharedSecretKey.
std::optional<std::string> TDmSitef::ReadSharedKey(
    const platform::ProfileFile& config, const std::function<void(const std::string&)>& log) {
  const std::string file = config.ReadString("security", "shared_key_file", "");
  if (!file.empty()) {
    std::string key;
    try {
      key =
          platform::Trim(platform::SystemFileOperations::Instance().Read(platform::Utf8Path(file)));
    } catch (const std::exception& error) {
      log("Erro: a chave compartilhada de [security] shared_key_file não pôde ser lida (" + file +
          ": " + error.what() + "); toda sessão será recusada.");
      return std::nullopt;
    }
    if (key.empty()) {
      log("Erro: o arquivo de [security] shared_key_file está vazio (" + file +
          "); toda sessão será recusada.");
      return std::nullopt;
    }
    return key;
  }
  const std::string key = config.ReadString("security", "shared_key", "");
  return key.empty() ? kSharedSecretKey : key;
}

// fSharedKey is an optional, so when no key could be read the comparison is false rather than a
// match.
bool TDmSitef::UsesBuiltInSharedKey() const { return fSharedKey == kSharedSecretKey; }

// Returns an empty text when the token is accepted or the check is switched off; otherwise it
// returns the reason, which CreateSession logs. Both limits allow five minutes of skew: with exp =
// 1000, now = 1300 passes and now = 1301 is refused as expired.
std::string TDmSitef::TokenTimesRefusal(const json::Object& claims) const {
  if (!fEnvironment.config->ReadBool("security", "check_token_times", false)) return "";
  constexpr int64_t kSkew = 5 * 60;
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(fEnvironment.clock->Now().time_since_epoch())
          .count();
  const auto seconds = [&](const char* name) -> std::optional<int64_t> {
    const json::Value* value = claims.Find(name);
    if (value == nullptr) return std::nullopt;
    // A claim that is present but not decimal maps to INT64_MIN, kept apart from an absent one
    // (nullopt), so that it is refused rather than ignored.
    return platform::ParseDecimal64(value->Text()).value_or(INT64_MIN);
  };
  const std::optional<int64_t> exp = seconds("exp");
  if (!exp) return "o token não tem exp";
  // The INT64_MIN test comes first so that the sentinel never enters the arithmetic; nbf is
  // optional, exp is not.
  if (*exp == INT64_MIN || now > *exp + kSkew) return "o token expirou (exp)";
  if (const std::optional<int64_t> nbf = seconds("nbf");
      nbf && (*nbf == INT64_MIN || now < *nbf - kSkew)) {
    return "o token ainda não vale (nbf)";
  }
  return "";
}

// Any failure of the generator yields an empty text instead of an exception, and CreateSession
// uses whatever comes back.
std::string TDmSitef::NewSessionUUID() {
  try {
    return platform::NewGuidText();
  } catch (const std::exception&) {
    return "";
  }
}

// The division floors for instants before the epoch: since_epoch = -1500 gives -1500/1000 = -1,
// minus 1 for the negative remainder, so -2 s, and the milliseconds ((-500)+1000)%1000 = 500 make
// -1.5 s.
std::string TDmSitef::DateTimeToUTCISO8601(platform::TDateTime local) {
  const auto instant = platform::LocalToUtc(platform::DecodeDateTime(local));
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
  const time_t seconds = static_cast<time_t>(since_epoch / 1000 - (since_epoch % 1000 < 0));
  tm utc{};
  gmtime_r(&seconds, &utc);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(((since_epoch % 1000) + 1000) % 1000));
  return text;
}

// Read from the last-start record, not from any running session, so a start on another connection
// changes what this returns.
TCliSiTefSettings TDmSitef::SessionSettings() const { return fSale->LastStart().settings; }

TDmSitef::LastStart TDmSitef::LastSessionStart() const {
  const SaleContext::StartRecord start = fSale->LastStart();
  return {start.venda_id, start.empresa_id, start.callback_url};
}

// Errors before verification go back as error replies. Any exception other than runtime_error
// leaves to Router::RouteRequest, which answers "Dados de sessão inválidos.".
void TDmSitef::CreateSession(const std::string& pConfig, ClientChannel& pIdContext) {
  const auto request = json::ParseObject(pConfig);
  if (!request) return;
  std::optional<TJWTToken> token;
  try {
    if (GetRequiredField(*request, "type") != "session") {
      SendClientMessage(
          BuildErrorMessage("Configuração de entrada inválida: type diferente de \"session\"."));
      return;
    }
    const std::string text = GetRequiredField(*request, "token");
    // A nullopt key means ReadSharedKey failed, so the token is not even checked.
    if (!fSharedKey) {
      SendClientMessage(BuildErrorMessage("Acesso não autorizado."));
      return;
    }
    token = VerifyJWT(*fSharedKey, text);
  } catch (const std::runtime_error& error) {
    SendClientMessage(BuildErrorMessage(error.what()));
    return;
  }
  // This throw is caught by the router, which sends its generic session error.
  if (!token) throw std::invalid_argument("unreadable session token");
  if (!token->verified) {
    SendClientMessage(BuildErrorMessage("Acesso não autorizado."));
    return;
  }
  if (const std::string refusal = TokenTimesRefusal(token->claims); !refusal.empty()) {
    GravaLog("Sessão recusada: " + refusal);
    SendClientMessage(BuildErrorMessage("Dados de sessão inválidos."));
    return;
  }

  const json::Object& claims = token->claims;
  const auto claim = [&](const char* name) { return GetRequiredField(claims, name); };
  // What the new session's operations will run with. The record of the last start is also made
  // as each claim is read (a failure leaves the earlier ones made), but no operation runs with it.
  TSessionClaims session_claims;
  // Each update locks the start record on its own, so a reader between two calls sees a record
  // that is only partly written for this start.
  const auto update = [&](const auto& change) {
    change(session_claims.settings);
    fSale->RecordStart([&](SaleContext::StartRecord& start) { change(start.settings); });
  };
  try {
    // The terminal is "AG", then the sectional code through PadLeftZeros to width 4, then
    // pdv_number through PadLeftZeros to width 2; an absent pdv_number reads as 0, hence the
    // warning.
    const std::string terminal_prefix =
        "AG" + PadLeftZeros(platform::ToAnsi(claim("secctional_code")), 4);
    if (fEnvironment.config->ReadString("sitef", "pdv_number", "").empty()) {
      // The till then answers as terminal 00, which a shop's network may know as another till.
      GravaLog("Aviso: [sitef] pdv_number não encontrado em " +
               fEnvironment.config->Path().string() + "; o terminal fica com o número 00.");
    }
    const std::string terminal =
        platform::ToAnsi(terminal_prefix) +
        PadLeftZeros(std::to_string(fEnvironment.config->ReadInteger("sitef", "pdv_number", 0)), 2);
    // ModoServico and PathDLL come from the installation, not the token; PathDLL is the dll folder
    // under base_dir with a trailing slash.
    update([&](TCliSiTefSettings& s) {
      s.ModoServico = true;
      s.PathDLL = (fEnvironment.base_dir / "dll").string() + "/";
    });
    const platform::AnsiString address = platform::ToAnsi(claim("ip_address"));
    update([&](TCliSiTefSettings& s) { s.EnderecoIP = address; });
    const platform::AnsiString store = platform::ToAnsi(claim("store_code"));
    update([&](TCliSiTefSettings& s) { s.CodigoLoja = store; });
    update([&](TCliSiTefSettings& s) { s.NumeroTerminal = terminal; });
    const std::vector<std::string> parameters = SplitLines(claim("additional_parameters"));
    update([&](TCliSiTefSettings& s) { s.ParametrosAdicionais = parameters; });
    const platform::AnsiString operador = platform::ToAnsi(claim("operator"));
    update([&](TCliSiTefSettings& s) { s.Operador = operador; });
    // Restricoes is set only when the QR code is not shown on the pinpad; otherwise the new
    // session keeps the default of its fresh settings.
    if (!fEnvironment.config->ReadBool("Sitef", "qrcode_on_pinpad", false)) {
      update([](TCliSiTefSettings& s) { s.Restricoes = "{DevolveStringQRCode=1}"; });
    }
    // Decimal only: "0x10" or "$10" read as sale 16 would book a payment on another sale.
    const int64_t venda_id = SaleNumber(ThroughAnsi(claim("sale_id")));
    session_claims.venda_id = venda_id;
    fSale->RecordStart([&](SaleContext::StartRecord& start) { start.venda_id = venda_id; });
    session_claims.empresa_id = platform::StrToInt(ThroughAnsi(claim("company_id")));
    fSale->RecordStart(
        [&](SaleContext::StartRecord& start) { start.empresa_id = session_claims.empresa_id; });
    // The sale and company are recorded in the start record before this check, so a refused start
    // with sale 0 still leaves them there.
    if (venda_id < 1) {
      SendClientMessage(BuildErrorMessage("ID de venda não informado."));
      return;
    }
    const std::string callback_url = ThroughAnsi(claim("callback_url"));
    session_claims.callback_url = callback_url;
    fSale->RecordStart([&](SaleContext::StartRecord& start) { start.callback_url = callback_url; });
    // A callback made only of blanks is refused, yet the untrimmed text is what gets stored.
    if (platform::Trim(callback_url).empty()) {
      SendClientMessage(BuildErrorMessage("URL de callback não informada."));
      return;
    }
  } catch (const std::exception& error) {
    SendClientMessage(BuildErrorMessage(error.what()));
    return;
  }

  const std::string session_uuid = NewSessionUUID();
  // The expiration is local time; Router::ValidateSession compares the local form of the clock's
  // now against it.
  const platform::TDateTime expiration =
      platform::ToLocalDateTime(fEnvironment.clock->Now()) + kSessionSeconds / kSecondsPerDay;
  const TCliSiTefSettings& settings = session_claims.settings;
  json::Object reply;
  reply.Add("type", "session")
      .Add("status", "created")
      .Add("message", "Sessão criada com sucesso.")
      .Add("expiration", DateTimeToUTCISO8601(expiration))
      .Add("session_uuid", session_uuid)
      .Add("store_code", platform::FromAnsi(settings.CodigoLoja))
      .Add("terminal_number", platform::FromAnsi(settings.NumeroTerminal));
  GravaLog("Sessão criada: venda " + std::to_string(session_claims.venda_id) + ", loja " +
           platform::FromAnsi(settings.CodigoLoja) + ", terminal " +
           platform::FromAnsi(settings.NumeroTerminal) + ".");
  // The session is stored before the reply goes out, so a client can use the uuid as soon as it
  // has it.
  FSessionList.AddItem(session_uuid, expiration, &pIdContext, std::move(session_claims));
  SendClientMessage(reply.ToString());
}

void TDmSitef::FinishSession(const std::string& pContent, const TSession* pSession) {
  const RequestObject request(pContent);
  if (!request) return;
  // This check sits outside the try, so a missing type throws to the router, which replies with
  // the error. pSession is never null here, since the route requires a session.
  if (GetRequiredField(*request, "type") != "session") {
    SendClientMessage(BuildErrorMessage("Campo type diferente de session."));
    return;
  }
  try {
    json::Object reply;
    reply.Add("type", "session")
        .Add("status", "finished")
        .Add("message", "Sessão finalizada com sucesso.");
    // Logged before the reply, as the other lines of a request: whoever got it finds the line.
    GravaLog("Sessão finalizada: venda " + std::to_string(pSession->Claims().venda_id) + ".");
    SendClientMessage(reply.ToString());
    // The entry is deleted after the reply; the handler keeps working on the router's own copy of
    // the session.
    FSessionList.DeleteItem(pSession->Session_UUID());
  } catch (const std::exception& error) {
    SendClientMessage(BuildErrorMessage(std::string("Erro ao finalizar sessão: ") + error.what()));
  }
}

// The number must be decimal and fit an int although int64 is returned, so "2147483648" is
// refused.
int64_t TDmSitef::SaleNumber(const std::string& text) {
  const std::optional<int64_t> number = platform::ParseDecimal64(text);
  if (!number || *number < std::numeric_limits<int>::min() ||
      *number > std::numeric_limits<int>::max()) {
    // Control bytes written out: a NUL would cut the message short where it stands.
    std::string shown;
    for (const char c : text) {
      // Bytes below 0x20 appear as \xNN (a newline as \x0A); bytes from 0x80 up are compared as
      // unsigned, so they are copied unchanged.
      if (static_cast<unsigned char>(c) < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned>(c));
        shown += escaped;
      } else {
        shown += c;
      }
    }
    throw std::invalid_argument("'" + shown + "' is not a valid integer value");
  }
  return *number;
}

// The order is engine lock, folder check, then start. If RequireTefFolder throws, the lock held in
// engine is released as the stack unwinds. The start runs only when the back-end is not started,
// including after ApplySessionSettings stopped it for changed settings.
std::unique_lock<std::mutex> TDmSitef::PrepareTefRequest(const TSession* session) {
  auto engine = TakeEngine(session);
  RequireTefFolder();
  if (!fYrCliSiTef->Inicializado(TYrCliSiTefTipo::gpCliSiTef)) {
    fYrCliSiTef->Inicializar(TYrCliSiTefTipo::gpCliSiTef);
  }
  return engine;
}

std::unique_lock<std::mutex> TDmSitef::TakeEngine(const TSession* session) {
  // The lock is taken before PrepareEngine because SaleContext allows the operation sale to be
  // written only while the engine is held.
  std::unique_lock lock(fEngineMutex);
  PrepareEngine(session);
  return lock;
}

void TDmSitef::RequireTefFolder() {
  // The backups of approved payments go there, and the start-up recovery removes them from there:
  // without it, an approved payment would be undone, and a recovered one reported at every start.
  std::string reason;
  if (platform::FolderTakesFiles(platform::Utf8Path(fYrCliSiTef->PathBackup()), reason)) return;
  GravaLog("Operação TEF recusada: a pasta TEF não aceita gravação: " + reason);
  throw std::runtime_error(
      "A pasta TEF não aceita gravação; nenhuma operação TEF é feita até que aceite (" + reason +
      ").");
}

void TDmSitef::PrepareEngine(const TSession* session) {
  // A route without a session keeps the previous operation's sale and back-end settings.
  if (session == nullptr) return;
  const TSessionClaims& claims = session->Claims();
  fSale->SetOperationSale(
      {claims.venda_id, claims.empresa_id, claims.payer_name, claims.callback_url});
  ApplySessionSettings(claims.settings);
}

void TDmSitef::ApplySessionSettings(const TCliSiTefSettings& wanted) {
  TYrCliSiTefCliSiTef* back_end = fYrCliSiTef->TEFCliSiTef();
  if (back_end == nullptr) return;
  // Changes to Operador, Restricoes, ModoServico or PathDLL alone do not stop the back-end; they
  // are set below but, as the comment says, the library keeps its start configuration until it is
  // started again.
  const bool connection_changed = back_end->EnderecoIP() != wanted.EnderecoIP ||
                                  back_end->CodigoLoja() != wanted.CodigoLoja ||
                                  back_end->NumeroTerminal() != wanted.NumeroTerminal ||
                                  back_end->ParametrosAdicionais() != wanted.ParametrosAdicionais;
  // The library keeps the configuration it was started with: a back-end started for another
  // server, store or terminal would take payments for them.
  if (connection_changed && fYrCliSiTef->Inicializado(TYrCliSiTefTipo::gpCliSiTef)) {
    fYrCliSiTef->DesInicializar(TYrCliSiTefTipo::gpCliSiTef);
  }
  back_end->SetModoServico(wanted.ModoServico);
  back_end->SetPathDLL(wanted.PathDLL);
  back_end->SetEnderecoIP(wanted.EnderecoIP);
  back_end->SetCodigoLoja(wanted.CodigoLoja);
  back_end->SetNumeroTerminal(wanted.NumeroTerminal);
  back_end->SetParametrosAdicionais(wanted.ParametrosAdicionais);
  back_end->SetOperador(wanted.Operador);
  back_end->SetRestricoes(wanted.Restricoes);
}

void TDmSitef::InitializeSiTef(const std::string& pContent, const TSession* pSession) {
  const RequestObject request(pContent);
  if (!request) return;
  if (GetRequiredField(*request, "type") != "initialize") {
    SendClientMessage(BuildErrorMessage("Campo type diferente de initialize."));
    return;
  }
  // While an operation runs, the engine is refused as a busy service refuses: no reply. An answer
  // is only ever given for a start that was made.
  if (!ClaimProcessing()) return;
  ClearOnExit clear(fProcessando);
  try {
    // The engine lock lives only inside this block, so it is released before the reply is sent.
    const auto engine = PrepareTefRequest(pSession);
  } catch (const std::exception& error) {
    SendClientMessage(
        BuildErrorMessage(std::string("Erro ao conectar com servidor TEF: ") + error.what()));
    return;
  }
  json::Object reply;
  reply.Add("type", "initialize").Add("message", "Inicializado com sucesso.");
  SendClientMessage(reply.ToString());
}
