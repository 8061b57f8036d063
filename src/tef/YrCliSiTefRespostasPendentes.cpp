/*
 * Derives the sale's totals from the pending responses. Each method loops over the list once and
 * rounds the result to two decimals. Only SaldoRestante skips responses already registered (those
 * with a nonzero OrdemPagamento) and adds their discounts back.
 */
#include "YrCliSiTefRespostasPendentes.h"

using platform::Currency;

Currency TYrCliSiTefRespostasPendentes::TotalPago() const {
  Currency total;
  for (const auto& resp : *this) total += resp->ValorTotal() - resp->Saque();
  return total.RoundTo2Decimals();
}

Currency TYrCliSiTefRespostasPendentes::TotalDesconto() const {
  Currency total;
  for (const auto& resp : *this) total -= resp->Desconto();
  return total.RoundTo2Decimals();
}

Currency TYrCliSiTefRespostasPendentes::SaldoRestante() const {
  Currency naoRegistrado;
  for (const auto& resp : *this) {
    if (resp->OrdemPagamento() == 0) {
      naoRegistrado += resp->ValorTotal() - resp->Saque() + resp->Desconto();
    }
  }
  return (fValorTotalAPagar - (fValorDinheiro + naoRegistrado.RoundTo2Decimals()))
      .RoundTo2Decimals();
}
