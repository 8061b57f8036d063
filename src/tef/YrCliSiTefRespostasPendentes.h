// The pending responses of the sale in progress: approved transactions not yet confirmed, with the
// amounts of the sale. The list owns its responses; clearing it frees them and keeps the amounts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "YrCliSiTefResp.h"
#include "YrCliSiTefUtil.h"

class TYrCliSiTefRespostasPendentes : public ObjectList<TYrCliSiTefResp> {
 public:
  // Amount of the payment in progress still to be registered in the fiscal printer: set by the
  // value check before a payment, lowered when the payment is registered.
  platform::Currency SaldoAPagar() const { return fSaldoAPagar; }
  void SetSaldoAPagar(platform::Currency value) { fSaldoAPagar = value; }
  // Kept for the application; the engine neither sets nor reads it.
  platform::Currency Acumulado() const { return fAcumulado; }
  void SetAcumulado(platform::Currency value) { fAcumulado = value; }
  // Total of the sale, set by the application.
  platform::Currency ValorTotalAPagar() const { return fValorTotalAPagar; }
  void SetValorTotalAPagar(platform::Currency value) { fValorTotalAPagar = value; }
  // Part of the sale paid in cash, set by the application.
  platform::Currency ValorDinheiro() const { return fValorDinheiro; }
  void SetValorDinheiro(platform::Currency value) { fValorDinheiro = value; }

  // Sum of (ValorTotal - Saque) over the responses, rounded to 2 decimals.
  platform::Currency TotalPago() const;
  // Minus the sum of Desconto over the responses (0 or below), rounded to 2 decimals.
  platform::Currency TotalDesconto() const;
  // ValorTotalAPagar - (ValorDinheiro + S), S being the sum of (ValorTotal - Saque + Desconto)
  // over the responses not yet registered in the fiscal printer (OrdemPagamento 0), rounded to 2
  // decimals before the subtraction; the result rounded to 2 decimals.
  platform::Currency SaldoRestante() const;

 private:
  platform::Currency fSaldoAPagar;
  platform::Currency fAcumulado;
  platform::Currency fValorTotalAPagar;
  platform::Currency fValorDinheiro;
};

// One receipt group: the pending responses of one payment-method index registered under one order,
// printed together in one linked receipt.
struct TYrCliSiTefGrupoRespostasPendentes {
  std::string IndiceFPG_ECF;
  int32_t OrdemPagamento = 0;
  platform::Currency Total;
};
using TYrCliSiTefArrayGrupoRespostasPendentes = std::vector<TYrCliSiTefGrupoRespostasPendentes>;

// OrdemPagamento of a cheque printed in a management report; orders above kMaiorOrdemVinculado
// switch the printing of receipts to management reports.
constexpr int kOrdemCHQEmGerencial = 999;
constexpr int kMaiorOrdemVinculado = 998;
