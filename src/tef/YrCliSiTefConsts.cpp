/*
 * Turns each TEF enum value into the text of its declared name. Each enum has a fixed table of
 * names in declaration order, and NameFrom looks the value up by its integer position in that
 * table. A value at or past the table's end comes back as its decimal number instead of a name, so
 * any value of the right type yields some text. The overloads differ only in argument type and the
 * table they pass, and they share no state.
 */
#include "YrCliSiTefConsts.h"

#include <array>
#include <string_view>

namespace {

// The value is cast to size_t and used as the position; e.g. with the three names of kInfoECF,
// value 2 gives "ineTotalAPagar" and value 5 gives "5".
template <typename Enum, size_t N>
std::string NameFrom(const std::array<std::string_view, N>& names, Enum value) {
  const auto index = static_cast<size_t>(value);
  return index < N ? std::string(names[index]) : std::to_string(index);
}

// Each table has to list its enum's members in declaration order starting at zero, since position
// is the only lookup key; the array size fixed here is the N that bounds the lookup.
constexpr std::array<std::string_view, 16> kTipo = {
    "gpNenhum",    "gpTefDial",   "gpTefDisc",   "gpHiperTef", "gpCliSiTef", "gpTefGpu",
    "gpVeSPague",  "gpBanese",    "gpTefAuttar", "gpGoodCard", "gpFoxWin",   "gpCliDTEF",
    "gpPetrocard", "gpCrediShop", "gpTicketCar", "gpConvCard"};
constexpr std::array<std::string_view, 10> kOperacaoMensagem = {"opmOK",
                                                                "opmYesNo",
                                                                "opmYesNoCustom",
                                                                "opmExibirMsgOperador",
                                                                "opmRemoverMsgOperador",
                                                                "opmExibirMsgCliente",
                                                                "opmRemoverMsgCliente",
                                                                "opmDestaqueVia",
                                                                "opmExcept",
                                                                "opmQRCode"};
constexpr std::array<std::string_view, 8> kOperacaoECF = {
    "opeAbreGerencial", "opeFechaGerencial", "opePulaLinhas",   "opeSubTotalizaCupom",
    "opeFechaCupom",    "opeFechaVinculado", "opeCancelaCupom", "opeImprimePagamentos"};
constexpr std::array<std::string_view, 2> kTipoRelatorio = {"trGerencial", "trVinculado"};
constexpr std::array<std::string_view, 3> kInfoECF = {"ineSubTotal", "ineEstadoECF",
                                                      "ineTotalAPagar"};
constexpr std::array<std::string_view, 6> kReqEstado = {"reqNenhum",
                                                        "reqIniciando",
                                                        "reqCriandoArquivo",
                                                        "reqAguardandoResposta",
                                                        "reqConferindoResposta",
                                                        "reqFinalizada"};
constexpr std::array<std::string_view, 4> kRespEstado = {"respNenhum", "respAguardandoResposta",
                                                         "respProcessando", "respConcluida"};
constexpr std::array<std::string_view, 5> kOperacaoCampo = {"tcString", "tcCurrency", "tcCMC7",
                                                            "tcBarCode", "tcSeguranca"};
constexpr std::array<std::string_view, 3> kParceladoPor = {"parcNenhum", "parcADM", "parcLoja"};
constexpr std::array<std::string_view, 4> kTipoOperacao = {"opOutras", "opAvista", "opParcelado",
                                                           "opPreDatado"};

}  // namespace

// Each overload passes its own table, and overload resolution on the argument type picks the
// table.
std::string EnumName(TYrCliSiTefTipo value) { return NameFrom(kTipo, value); }
std::string EnumName(TYrCliSiTefOperacaoMensagem value) {
  return NameFrom(kOperacaoMensagem, value);
}
std::string EnumName(TYrCliSiTefOperacaoECF value) { return NameFrom(kOperacaoECF, value); }
std::string EnumName(TYrCliSiTefTipoRelatorio value) { return NameFrom(kTipoRelatorio, value); }
std::string EnumName(TYrCliSiTefInfoECF value) { return NameFrom(kInfoECF, value); }
std::string EnumName(TYrCliSiTefReqEstado value) { return NameFrom(kReqEstado, value); }
std::string EnumName(TYrCliSiTefRespEstado value) { return NameFrom(kRespEstado, value); }
std::string EnumName(TYrCliSiTefCliSiTefOperacaoCampo value) {
  return NameFrom(kOperacaoCampo, value);
}
std::string EnumName(TYrCliSiTefRespParceladoPor value) { return NameFrom(kParceladoPor, value); }
std::string EnumName(TYrCliSiTefRespTipoOperacao value) { return NameFrom(kTipoOperacao, value); }
