// "/transaction": payments, cancellations of earlier payments and reprints.
#include <cstdio>
#include <optional>

#include "YrCliSiTefTef.h"
#include "connection_link.h"
#include "encoding.h"
#include "integers.h"
#include "ntDmSitef.h"
#include "operator_bridge.h"
#include "router.h"
#include "sale_context.h"

// What a request asks for, validated before anything is stored.
struct TransactionRequest {
  std::string type;
  int operacao = 0;
  std::string payer_name;
  std::string cancellation_nsu;
  platform::TDateTime transaction_date = 0;
  std::optional<int64_t> sale_id;
  platform::Currency valor;
  int parcelas = 0;
};

namespace {

// Parses "dd/mm/yyyy" or "dd/mm/yyyy hh:nn:ss" exactly; nothing for any other text.
std::optional<platform::TDateTime> ParseDayFirstDateTime(const std::string& text) {
  const auto number = [&](size_t at, size_t length, int& out) {
    if (at + length > text.size()) return false;
    out = 0;
    for (size_t i = at; i < at + length; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + (text[i] - '0');
    }
    return true;
  };
  platform::DateTimeParts parts;
  if ((text.size() != 10 && text.size() != 19) || text[2] != '/' || text[5] != '/' ||
      !number(0, 2, parts.day) || !number(3, 2, parts.month) || !number(6, 4, parts.year)) {
    return std::nullopt;
  }
  if (text.size() == 19 &&
      (text[10] != ' ' || text[13] != ':' || text[16] != ':' || !number(11, 2, parts.hour) ||
       !number(14, 2, parts.minute) || !number(17, 2, parts.second))) {
    return std::nullopt;
  }
  platform::TDateTime value;
  if (!platform::TryEncodeDateTime(parts, value)) return std::nullopt;
  return value;
}

// {"type":"result","status":<status>,"message":"Transação TEF não realizada."}
json::Object FailureResult(const char* status) {
  json::Object failure;
  failure.Add("type", "result")
      .Add("status", status)
      .Add("message", "Transação TEF não realizada.");
  return failure;
}

// "12,50": whole cents with the regional decimal separator, as the request wrote it.
std::string AmountText(platform::Currency amount, char decimal_separator) {
  const int64_t cents = amount.RoundedCents();
  const int64_t whole = (cents < 0 ? -cents : cents) / 100;
  char text[48];
  std::snprintf(text, sizeof text, "%s%lld%c%02lld", cents < 0 ? "-" : "",
                static_cast<long long>(whole), decimal_separator,
                static_cast<long long>((cents < 0 ? -cents : cents) % 100));
  return text;
}

// Runs `action` when the scope ends, however it ends.
template <typename Action>
class AtScopeEnd {
 public:
  explicit AtScopeEnd(Action action) : action_(std::move(action)) {}
  ~AtScopeEnd() { action_(); }
  AtScopeEnd(const AtScopeEnd&) = delete;
  AtScopeEnd& operator=(const AtScopeEnd&) = delete;

 private:
  Action action_;
};

std::string TwoDigitsAtLeast(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d", value);
  return text;
}

}  // namespace

std::string TDmSitef::ConvertTransactionDate(const std::string& Value) {
  std::vector<std::string> pieces{""};
  for (char c : Value) {
    if (c == ' ') {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  if (pieces.empty()) return "Formato inválido";
  const std::string& date = pieces[0];
  if (date.size() != 10) return "Formato de data inválido";
  std::string result = date.substr(8, 2) + "/" + date.substr(5, 2) + "/" + date.substr(0, 4);
  if (pieces.size() > 1) {
    const std::string& time = pieces[1];
    if (time.size() < 8) {
      result += " Formato de hora inválido";
    } else {
      result += " " + time.substr(0, 2) + ":" + time.substr(3, 2) + ":" + time.substr(6, 2);
    }
  }
  return result;
}

TransactionRequest TDmSitef::ReadTransactionRequest(const json::Object& message,
                                                    char decimal_separator) {
  TransactionRequest request;
  request.type = GetRequiredField(message, "type");
  if (request.type != "transaction" && request.type != "cancellation" &&
      request.type != "reprint") {
    throw std::runtime_error("O campo type diferente de transaction");
  }
  request.operacao = platform::StrToInt(GetRequiredField(message, "operation"));
  if (request.type == "transaction") request.payer_name = GetRequiredField(message, "payer_name");
  if (request.type == "cancellation") {
    request.cancellation_nsu = GetRequiredField(message, "cancellation_nsu");
    if (platform::Trim(request.cancellation_nsu).empty()) {
      throw std::runtime_error("O campo \"cancellation_nsu\" não foi preenchido.");
    }
    const std::string date = GetRequiredField(message, "transaction_date");
    if (platform::Trim(date).empty()) {
      throw std::runtime_error("O campo \"transaction_date\" não foi preenchido.");
    }
    const auto parsed = ParseDayFirstDateTime(ConvertTransactionDate(date));
    if (!parsed) {
      throw std::runtime_error("O campo \"transaction_date\" não foi preenchido corretamente.");
    }
    request.transaction_date = *parsed;
  }
  if (request.type == "reprint") return request;
  if (const json::Value* sale = message.Find("sale_id")) {
    // Decimal and at least 1, as a session's: a payment is never booked on sale 0, -5 or the 16
    // of "0x10".
    const int64_t sale_number = SaleNumber(sale->Text());
    if (sale_number < 1) throw std::runtime_error("ID de venda não informado.");
    request.sale_id = sale_number;
  }
  if (const json::Value* value = message.Find("transaction_value")) {
    if (!platform::TryParseDecimal(value->Text(), decimal_separator, request.valor)) {
      throw std::invalid_argument("'" + value->Text() + "' is not a valid floating point value");
    }
  }
  if (const json::Value* parcelas = message.Find("number_of_installments")) {
    request.parcelas = platform::StrToInt(parcelas->Text());
  }
  return request;
}

void TDmSitef::StartTransaction(const std::string& pContent, const TSession* pSession) {
  const RequestObject message(pContent);
  if (!message) return;
  TransactionRequest request;
  try {
    request = ReadTransactionRequest(*message, fEnvironment.regional.decimal_separator);
  } catch (const std::exception& error) {
    SendClientMessage(BuildErrorMessage(error.what()));
    return;
  }
  RunTransaction(request, pSession);
}

void TDmSitef::RunTransaction(const TransactionRequest& request, const TSession* pSession) {
  // Another operation is in progress: no reply, and nothing of this request is stored.
  if (!ClaimProcessing()) return;
  ClearOnExit clear(fProcessando);
  ClearOnExit no_sale(fRunningSale);
  ConnectionLink::NoteTransaction();
  fBridge->SetOperationChannel(ConnectionLink::Channel());
  const AtScopeEnd forget([&] { fBridge->SetOperationChannel(nullptr); });
  std::unique_lock<std::mutex> engine;

  // The request's sale and payer stay with the session for its later requests, and this operation
  // runs with them even when another connection finishes the session meanwhile.
  std::optional<TSession> session;
  if (pSession != nullptr) {
    session = *pSession;
    const auto add_request = [&](TSessionClaims& claims) {
      if (request.type == "transaction") claims.payer_name = request.payer_name;
      if (request.type != "reprint" && request.sale_id) claims.venda_id = *request.sale_id;
    };
    add_request(session->Claims());
    FSessionList.UpdateClaims(session->Session_UUID(), add_request);
  }
  // One line when it starts and one when it ends, for whoever settles a dispute over it: never a
  // card number or a token.
  const auto started = fEnvironment.clock->Now();
  GravaLog("Operação TEF iniciada: /transaction " + request.type + ", função " +
           std::to_string(request.operacao) + ", venda " +
           std::to_string(session ? session->Claims().venda_id : 0) +
           (request.type == "reprint"
                ? std::string()
                : ", valor " + AmountText(request.valor, fEnvironment.regional.decimal_separator)) +
           ".");
  const AtScopeEnd log_end([&] {
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(fEnvironment.clock->Now() - started);
    // The result's status is the engine holder's: without the engine, there was none.
    const bool ended = engine.owns_lock() && !fResultStatus.empty();
    GravaLog("Operação TEF encerrada: " + (ended ? fResultStatus : "erro") + ", NSU " +
             (ended && !fResultNsus.empty() ? fResultNsus : "-") + ", " +
             std::to_string(took.count()) + " ms.");
  });
  try {
    engine = PrepareTefRequest(session ? &*session : nullptr);
    fRunningSale = fSale->OperationSale().venda_id;
    fResultStatus.clear();
    fResultNsus.clear();
    fSale->SetFunction(request.operacao);
    if (request.type != "reprint") fSale->SetAmount(request.valor, request.parcelas);
    if (!fYrCliSiTef->Inicializado(TYrCliSiTefTipo::gpCliSiTef)) {
      SendClientMessage(BuildErrorMessage("SiTef não inicializado."));
      return;
    }
    fConcluido = false;
    fBridge->BeginFunction();
    TYrCliSiTefCliSiTef& back_end = *fYrCliSiTef->TEFCliSiTef();
    const int funcao = fSale->Function();
    const platform::Currency valor = fSale->Amount();
    const std::string parcelas = TwoDigitsAtLeast(fSale->Instalments());
    back_end.SetOperacaoCRT(funcao);
    back_end.SetCancelandoTransacaoTEF(false);
    const std::string documento = std::to_string(fSale->OperationSale().venda_id);
    if (request.type == "reprint") {
      fYrCliSiTef->CRT(1.0, std::to_string(funcao), "0", 0, "", "", "", "0");
    } else if (request.type == "cancellation") {
      back_end.SetCancelandoTransacaoNSU(request.cancellation_nsu);
      back_end.SetCancelandoTransacaoDATA(request.transaction_date);
      back_end.SetCancelandoTransacaoVALOR(valor);
      back_end.SetCancelandoTransacaoTEF(true);
      fYrCliSiTef->CRT(valor.ToDouble(), "02", documento, 0, "", "", "", parcelas);
    } else {
      fYrCliSiTef->RespostasPendentes().SetValorDinheiro(valor);
      fYrCliSiTef->RespostasPendentes().SetValorTotalAPagar(valor);
      back_end.SetCancelandoTransacaoTEF(false);
      fYrCliSiTef->CRT(valor.ToDouble(), "02", documento, 0, "", "", "", parcelas);
    }
    // A confirmed payment was reported approved during CRT: the money was taken, whatever a late
    // cancellation says. Only when nothing was confirmed does the browser get a failure.
    if (!fConcluido) {
      const bool cancelled = fBridge->Cancelled();
      if (fYrCliSiTef->Inicializado(TYrCliSiTefTipo::gpCliSiTef)) {
        fYrCliSiTef->CancelarTransacoesPendentes();
      }
      SendResult(FailureResult(cancelled ? "canceled" : "unauthorized"));
    }
  } catch (const EYrCliSiTefArquivo& error) {
    // A payment whose file could not be written was undone: after the error that names the file,
    // the browser is told, as for any payment not made, so that no till waits for a result.
    fProcessando = false;
    SendClientMessage(BuildErrorMessage(error.what()));
    SendResult(FailureResult("unauthorized"));
  } catch (const std::exception& error) {
    fProcessando = false;
    SendClientMessage(BuildErrorMessage(error.what()));
  }
}

bool TDmSitef::ClaimProcessing() {
  bool idle = false;
  return fProcessando.compare_exchange_strong(idle, true);
}
