// Delivery of approved results to the sales back end.
#include "callback_outbox.h"
#include "integers.h"
#include "jwt.h"
#include "ntDmSitef.h"
#include "router.h"
#include "sale_context.h"
#include "uRest.h"

bool TDmSitef::SetTransactionDataValue(json::Object& Result, const std::string& Key,
                                       json::Value Value) {
  json::Value* entries = Result.Find("transaction_data");
  json::Array* array = entries != nullptr ? entries->AsArray() : nullptr;
  if (array == nullptr || array->Size() == 0) return false;
  json::Object* first = (*array)[0].AsObject();
  if (first == nullptr) return false;
  first->Remove(Key);
  first->Add(Key, std::move(Value));
  return true;
}

bool TDmSitef::PostTransactionCallback(json::Object& Result, const std::string& idempotency_key) {
  const SaleContext::Sale& sale = fSale->OperationSale();
  std::string base = sale.callback_url;
  if (!base.empty() && base.back() != '/') base += '/';
  const std::string url =
      base + "v1/sales/tef/callback/" + GenerateJWT(fSharedKey.value_or(""), std::nullopt);

  const auto record = [&](int64_t payment_id) {
    SetTransactionDataValue(Result, "payment_id", payment_id);
    SetTransactionDataValue(Result, "company_id", sale.empresa_id);
  };

  // What a later attempt posts again: this request, unchanged.
  const std::string posted = Result.ToString();
  const auto keep = [&] {
    try {
      fOutbox->Keep({url, posted, idempotency_key});
    } catch (const std::exception& error) {
      GravaLog(std::string("Erro ao guardar o registro da transação para novo envio: ") +
               error.what());
    }
  };

  TRestResponse response;
  const auto started = fEnvironment.clock->Now();
  try {
    response = fEnvironment.http("POST", url, IdempotencyHeader(idempotency_key), posted);
    // The address is never logged: it carries the signed token.
    GravaLog("Registro da transação enviado à API: " + std::to_string(response.StatusCode) + " " +
             response.StatusText + ", " +
             std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                fEnvironment.clock->Now() - started)
                                .count()) +
             " ms.");
  } catch (const std::exception& error) {
    // Any failure, even of memory: the payment is confirmed, and its result must reach the
    // browser after this.
    GravaLog(std::string("Erro ao registrar transação na API: ") + error.what());
    keep();
    record(0);
    GravaLog(Result.ToString());
    SendClientMessage(
        BuildErrorMessage(std::string("Erro ao registrar transação: ") + error.what()));
    return false;
  }

  const auto body = json::ParseObject(response.Content);
  if (response.StatusCode < 200 || response.StatusCode > 204) {
    std::string detail;
    if (body) {
      if (const json::Value* message = body->Find("message")) {
        detail = "Code: " + std::to_string(response.StatusCode) + " - Message: " + message->Text();
      }
    }
    if (detail.empty()) detail = std::to_string(response.StatusCode) + " - " + response.StatusText;
    GravaLog("Erro ao registrar transação na API: " + detail);
    if (response.StatusCode < 200 || response.StatusCode > 299) keep();
    record(0);
    return false;
  }
  fOutbox->RetryNow();  // the back end takes callbacks again

  const json::Value* data = body ? body->Find("data") : nullptr;
  int64_t payment_id = 0;
  if (data != nullptr && !platform::TryParseInteger64(data->Text(), payment_id)) {
    // The payment is confirmed: its result must reach the browser whatever the back end wrote.
    GravaLog("Erro ao registrar transação na API: payment_id inválido: " + data->ToString());
    payment_id = 0;
  }
  record(payment_id);
  return true;
}
