// Receipts for the browser and the component's fiscal-printer events. No fiscal printer stands
// behind this service: commands report success (1) so the component's printing flow runs through.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ntDmSitef.h"
#include "sale_context.h"

namespace {

// The classic "00,00" number pattern: the value rounded to a whole number, at least four digits,
// grouped by thousands.
std::string FormatWholeGrouped(platform::Currency value, char thousand_separator) {
  const long long rounded = std::llround(value.ToDouble());
  char digits[32];
  const int length = std::snprintf(digits, sizeof digits, "%04lld", std::llabs(rounded));
  std::string grouped;
  if (rounded < 0) grouped.push_back('-');
  for (int i = 0; i < length; ++i) {
    if (i > 0 && (length - i) % 3 == 0) grouped.push_back(thousand_separator);
    grouped.push_back(digits[i]);
  }
  return grouped;
}

}  // namespace

void TDmSitef::YrCliSiTefComandaECFImprimeVia(TYrCliSiTefTipoRelatorio, int Via,
                                              const std::vector<std::string>& ImagemComprovante,
                                              int& RetornoECF) {
  try {
    json::Array lines;
    for (const auto& line : ImagemComprovante) lines.Add(line);
    json::Object receipt;
    receipt.Add("type", "receipt").Add("copy_number", Via).Add("data", std::move(lines));
    SendClientMessage(receipt.ToString());
  } catch (const std::exception&) {
    // The copy is lost for the browser, but the component must go on to confirm the payment.
  }
  RetornoECF = 1;
}

void TDmSitef::YrCliSiTefComandaECF(TYrCliSiTefOperacaoECF, TYrCliSiTefResp&, int& RetornoECF) {
  RetornoECF = 1;
}

void TDmSitef::YrCliSiTefComandaImpressao(int& RetornoImpressao, TYrCliSiTefResp&, bool) {
  RetornoImpressao = 1;
}

void TDmSitef::YrCliSiTefComandaECFPagamento(const std::string&, platform::Currency,
                                             int& RetornoECF) {
  RetornoECF = 1;
}

void TDmSitef::YrCliSiTefComandaECFAbreVinculado(const std::string&, const std::string&,
                                                 platform::Currency, int& RetornoECF) {
  RetornoECF = 1;
}

void TDmSitef::YrCliSiTefInfoECF(TYrCliSiTefInfoECF Operacao, std::string& RetornoECF) {
  switch (Operacao) {
    case TYrCliSiTefInfoECF::ineEstadoECF: {
      const TYrCliSiTef& component = *fYrCliSiTef;
      const bool library_manager = component.GPAtual() == TYrCliSiTefTipo::gpCliSiTef ||
                                   component.GPAtual() == TYrCliSiTefTipo::gpVeSPague;
      const bool started = component.TEF() != nullptr && component.TEF()->Inicializado();
      RetornoECF.assign(1, library_manager && !started ? 'R' : 'L');
      return;
    }
    case TYrCliSiTefInfoECF::ineSubTotal:
    case TYrCliSiTefInfoECF::ineTotalAPagar:
      RetornoECF = FormatWholeGrouped(fSale->Amount(), fEnvironment.regional.thousand_separator);
      return;
  }
}

// The undo is part of the operation: its claim on the engine stays until the operation ends.
void TDmSitef::YrCliSiTefAntesCancelarTransacao(TYrCliSiTefResp&) {}

void TDmSitef::YrCliSiTefDepoisCancelarTransacoes(TYrCliSiTefRespostasPendentes&) {}
