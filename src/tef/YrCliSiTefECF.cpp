// The component's fiscal-printer (ECF) operations: each logs the call, fires its event, checks the
// result and turns a failure into EYrCliSiTefECF, logged before it is raised.
#include <cmath>
#include <string_view>

#include "YrCliSiTef.h"

namespace {

using platform::Currency;

// The value the caller passes as DefaultValue to have a non-numeric answer raise.
constexpr double kValorInvalido = -98787158;

// The text EstadoECF logs and raises when the printer state it reads is not one of the codes
// listed here.
constexpr char kEstadosECF[] =
    "Retorno de \"OnInfoEcf( ineEstadoECF, Retorno )\" deve ser:\r\n"
    "\"L\" = Livre\r\n"
    "\"V\" = Venda de Itens\r\n"
    "\"P\" - Pagamento (ou SubTotal efetuado)\r\n"
    "\"C\" ou \"R\" - CDC ou Cupom Vinculado\r\n"
    "\"G\" ou \"R\" - Relatório Gerencial\r\n"
    "\"N\" - Recebimento Não Fiscal\r\n"
    "\"O\" - Outro";

// Rounded to 2 decimals, halves away from zero.
double Round2(double value) { return std::round(value * 100) / 100; }

}  // namespace

// Never returns normally. After a FalhaECF call for a zero result, the check for a negative result
// that follows is not reached.
void TYrCliSiTef::FalhaECF(const std::string& mensagem) const {
  GravaLog(mensagem);
  throw EYrCliSiTefECF(mensagem);
}

// Only the first character of the answer counts, and lowercase is accepted: "livre" gives 'L'. An
// empty answer becomes ' ', which is not in the list, so it raises like any other unknown code.
char TYrCliSiTef::EstadoECF() {
  const std::string resposta = InfoECFAsString(TYrCliSiTefInfoECF::ineEstadoECF);
  char estado = resposta.empty() ? ' ' : resposta[0];
  if (estado >= 'a' && estado <= 'z') estado = static_cast<char>(estado - 'a' + 'A');
  if (std::string_view("LVPCRGNO").find(estado) == std::string_view::npos) FalhaECF(kEstadosECF);
  return estado;
}

// With no handler the answer is empty. A std::exception from the handler is rethrown as
// EYrCliSiTefECF, so RepetirEnquantoImpressoraFalhar treats it as a printer failure. Other
// exceptions pass through unchanged.
std::string TYrCliSiTef::InfoECFAsString(TYrCliSiTefInfoECF Operacao) {
  GravaLog("InfoECF: " + EnumName(Operacao));
  std::string RetornoECF;
  try {
    if (OnInfoECF) OnInfoECF(Operacao, RetornoECF);
  } catch (const std::exception& e) {
    GravaLog(NomeTef() + "   Erro: " + e.what());
    throw EYrCliSiTefECF(e.what());
  }
  GravaLog("    Ret: " + RetornoECF);
  return RetornoECF;
}

// An empty or unparsable answer takes DefaultValue. Passing kValorInvalido as DefaultValue makes
// such an answer raise instead, because that default rounds to itself and matches the check below.
double TYrCliSiTef::InfoECFAsDouble(TYrCliSiTefInfoECF Operacao, int DefaultValue) {
  const std::string resposta = Trim(InfoECFAsString(Operacao));
  double valor;
  if (resposta.empty() || !TryParseAmount(resposta, valor)) valor = DefaultValue;
  valor = Round2(valor);
  if (valor == kValorInvalido) {
    throw EYrCliSiTefErro("Erro na conversão do Valor Retornado de: OnInfoECF( " +
                          EnumName(Operacao) + ")");
  }
  return valor;
}

// RetornoECF starts at -1. A missing handler, or one that leaves it untouched, is reported as an
// unhandled operation. A handler that sets 0 is reported as a print failure. Any positive value is
// returned.
int TYrCliSiTef::ComandarECF(TYrCliSiTefOperacaoECF Operacao) {
  GravaLog(NomeTef() + " ComandarECF: Oper: " + EnumName(Operacao));
  TYrCliSiTefResp& resp = Resp();
  int RetornoECF = -1;
  if (OnComandaECF) OnComandaECF(Operacao, resp, RetornoECF);
  if (RetornoECF == 0) FalhaECF("Erro ao imprimir comprovante \"TEF\"");
  if (RetornoECF < 0) {
    FalhaECF("Operação [" + EnumName(Operacao) + "] não tratada em \"OnComandaECF\"");
  }
  return RetornoECF;
}

// Only EYrCliSiTefECF leads to the retry question; every other exception leaves the loop. Any
// answer other than mrYes gives false. AntesDeRepetir runs between attempts, for example to switch
// the next attempt to management reports.
bool TYrCliSiTef::RepetirEnquantoImpressoraFalhar(const std::function<void()>& Tentativa,
                                                  const std::function<void()>& AntesDeRepetir) {
  for (;;) {
    try {
      Tentativa();
      return true;
    } catch (const EYrCliSiTefECF&) {
      if (DoExibeMsg(TYrCliSiTefOperacaoMensagem::opmYesNo,
                     "Impressora não responde\r\nDeseja imprimir novamente ?") != mrYes) {
        return false;
      }
      if (AntesDeRepetir) AntesDeRepetir();
    }
  }
}

// Swallows every failure, so giving up on printing can still go on to undo the pending
// transactions.
void TYrCliSiTef::CancelarCupomSemFalha() {
  try {
    ComandarECF(TYrCliSiTefOperacaoECF::opeCancelaCupom);
  } catch (...) {
  }
}

// With no subtotal handler, the generic command is used and 0 is returned. With a handler, a
// successful subtotal is followed by the opeImprimePagamentos command.
int TYrCliSiTef::ECFSubtotaliza(double DescAcres) {
  const char separador = fEnvironment.regional_settings.decimal_separator;
  GravaLog(NomeTef() + " ECFSubtotaliza: DescAcres: " + FormatAmount(DescAcres, separador));
  if (!OnComandaECFSubtotaliza) {
    ComandarECF(TYrCliSiTefOperacaoECF::opeSubTotalizaCupom);
    return 0;
  }
  int RetornoECF = -1;
  OnComandaECFSubtotaliza(Currency::FromDouble(DescAcres), RetornoECF);
  if (RetornoECF == 0) FalhaECF("Erro ao executar \"OnComandaECFSubtotaliza\"");
  if (RetornoECF < 0) FalhaECF("\"OnComandaECFSubtotaliza\" não tratada");
  ComandarECF(TYrCliSiTefOperacaoECF::opeImprimePagamentos);
  return RetornoECF;
}

// Uses the same result convention as ComandarECF: -1 when unhandled, 0 when failed. The amount
// reaches the handler as Currency.
int TYrCliSiTef::ECFPagamento(const std::string& Indice, double Valor) {
  const char separador = fEnvironment.regional_settings.decimal_separator;
  GravaLog(NomeTef() + " ECFPagamento: Indice: " + Indice +
           " Valor: " + FormatAmount(Valor, separador));
  int RetornoECF = -1;
  if (OnComandaECFPagamento) OnComandaECFPagamento(Indice, Currency::FromDouble(Valor), RetornoECF);
  if (RetornoECF == 0) FalhaECF("Erro ao executar \"OnComandaECFPagamento\"");
  if (RetornoECF < 0) FalhaECF("\"OnComandaECFPagamento\" não tratada");
  return RetornoECF;
}

// COO is passed to the handler unchanged. It is the response's linked document when called from
// PassoVinculado.
int TYrCliSiTef::ECFAbreVinculado(const std::string& COO, const std::string& Indice, double Valor) {
  const char separador = fEnvironment.regional_settings.decimal_separator;
  GravaLog(NomeTef() + " ECFAbreVinculado: COO: " + COO + " Indice: " + Indice +
           " Valor: " + FormatAmount(Valor, separador));
  int RetornoECF = -1;
  if (OnComandaECFAbreVinculado) {
    OnComandaECFAbreVinculado(COO, Indice, Currency::FromDouble(Valor), RetornoECF);
  }
  if (RetornoECF == 0) FalhaECF("Erro ao executar \"OnComandaECFAbreVinculado\"");
  if (RetornoECF < 0) FalhaECF("\"OnComandaECFAbreVinculado\" não tratado");
  return RetornoECF;
}

// ImagemComprovante is the text of one receipt copy. Via counts copies from 1.
int TYrCliSiTef::ECFImprimeVia(TYrCliSiTefTipoRelatorio TipoRelatorio, int Via,
                               const std::vector<std::string>& ImagemComprovante) {
  GravaLog(NomeTef() + " ECFImprimeVia: " + EnumName(TipoRelatorio) +
           " Via: " + std::to_string(Via));
  int RetornoECF = -1;
  if (OnComandaECFImprimeVia)
    OnComandaECFImprimeVia(TipoRelatorio, Via, ImagemComprovante, RetornoECF);
  if (RetornoECF == 0) FalhaECF("Erro ao executar \"OnComandaECFImprimeVia\"");
  if (RetornoECF < 0) FalhaECF("\"OnComandaECFImprimeVia\" não tratado");
  return RetornoECF;
}
