// The result of the confirmed transactions of an operation.
#include <set>

#include "YrCliSiTefTef.h"
#include "digest.h"
#include "integers.h"
#include "ntDmSitef.h"
#include "operator_bridge.h"
#include "sale_context.h"

namespace {

// "yyyy-mm-ddThh:nn:ssZ" of a local date and time.
std::string UtcText(platform::TDateTime local) {
  const auto instant = platform::LocalToUtc(platform::DecodeDateTime(local));
  const time_t seconds = std::chrono::system_clock::to_time_t(instant);
  tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

json::Object ReceiptCopy(int copy_number, const std::vector<std::string>& lines) {
  json::Array data;
  for (const auto& line : lines) data.Add(line);
  json::Object copy;
  copy.Add("copy_number", copy_number).Add("data", std::move(data));
  return copy;
}

// The sale a payment is reported under. A payment recovered from its backup after a restart was
// made for the sale stored with it, not for the sale of the session that triggered the recovery;
// a backup written before the sale was stored with it falls back to the current sale.
int64_t SaleIdOf(const TYrCliSiTefResp& R, int64_t current_sale_id) {
  if (!R.Pendente()) return current_sale_id;
  int64_t stored = 0;
  return platform::TryParseInteger64(R.DocumentoVenda(), stored) ? stored : current_sale_id;
}

}  // namespace

void TDmSitef::YrCliSiTefDepoisConfirmarTransacoes(
    TYrCliSiTefRespostasPendentes& RespostasPendentes) {
  json::Object result;
  result.Add("type", "result");
  // Confirmed transactions were paid, whatever a late cancellation says: only an event without
  // any transaction is reported as not authorised.
  if (fBridge->Cancelled() && RespostasPendentes.Count() == 0) {
    result.Add("status", "unauthorized").Add("message", "Transação TEF não realizada.");
    SendResult(result);
    return;
  }
  result.Add("status", "approved").Add("message", "Transação TEF concluída com sucesso.");
  json::Array entries;
  const SaleContext::Sale& sale = fSale->OperationSale();
  std::set<int64_t> entry_sales;
  // What identifies the transactions of this post (store, terminal, host date and time, NSU):
  // every post of them, a retry or a recovery after a crash, carries the same key.
  const TYrCliSiTefCliSiTef* back_end = fYrCliSiTef->TEFCliSiTef();
  std::string identity;
  for (const auto& pending : RespostasPendentes) {
    const TYrCliSiTefResp& R = *pending;
    // Each response is reported as what the library did, whatever the request's type and function
    // code; one recovered from its backup also under its own sale and with no other sale's payer.
    // A function that moved no money (a communication test) is no entry: the back end would book
    // it as a payment.
    if (!R.Reimpressao() && !R.HouveTransacao()) continue;
    const bool recovered = R.Pendente();
    if (back_end != nullptr) {
      identity += platform::FromAnsi(back_end->CodigoLoja()) + "|" +
                  platform::FromAnsi(back_end->NumeroTerminal()) + "|" +
                  UtcText(R.DataHoraTransacaoHost()) + "|" + R.NSU() + "|" + R.NSUComprovante() +
                  "|" + R.CodigoAutorizacaoTransacao() + "\n";
    }
    json::Object entry;
    const int64_t entry_sale = SaleIdOf(R, sale.venda_id);
    entry_sales.insert(entry_sale);
    entry.Add("sale_id", entry_sale);
    if (R.Reimpressao()) {
      entry.Add("operation", "reprint");
    } else {
      if (R.Cancelamento()) {
        entry.Add("operation", "cancellation").Add("operator", R.Rede());
      }
      entry.Add("operation", R.Debito() ? "debit" : R.Credito() ? "credit" : "pix");
      if (R.Debito() || R.Credito()) entry.Add("card_number", R.NumeroCartao());
      entry.Add("operator", R.Rede())
          .Add("payer_name", recovered ? std::string() : sale.payer_name)
          .Add("institution", R.Instituicao())
          .Add("payment_method_code", R.ModalidadePagto())
          .Add("payment_method_description", R.ModalidadePagtoDescrita())
          .Add("hash", R.CodigoHASH())
          .Add("nsu_code", R.NSUComprovante())
          .Add("authorization_code", R.CodigoAutorizacaoTransacao())
          .Add("establishment_code", R.CodigoEstabelecimento())
          .Add("number_of_installments", R.QtdParcelas())
          .Add("transaction_value", R.ValorTotal().ToDouble())
          .Add("transaction_date_time", UtcText(R.DataHoraTransacaoHost()))
          .Add("gateway", "Software Express");
    }
    json::Array receipt;
    if (!R.ImagemComprovante1aVia().empty()) {
      receipt.Add(ReceiptCopy(1, R.ImagemComprovante1aVia()));
    }
    if (!R.ImagemComprovante2aVia().empty()) {
      receipt.Add(ReceiptCopy(2, R.ImagemComprovante2aVia()));
    }
    entry.Add("receipt", std::move(receipt));
    entries.Add(std::move(entry));
  }
  const bool reported = entries.Size() > 0;
  result.Add("transaction_data", std::move(entries));
  fConcluido = true;
  if (reported) PostTransactionCallback(result, platform::Sha256Hex(identity));
  // Kept under each sale it reports (a recovered payment under its own), or the operation's.
  SendResult(result, entry_sales);
}
