// Enumerations and constants of the TEF engine. Every enumeration has an EnumName overload that
// gives an enumerator's name as text, e.g. EnumName(TYrCliSiTefOperacaoMensagem::opmYesNo) is
// "opmYesNo" (the engine's log prints these names).
#pragma once

#include <cstdint>
#include <string>

// Kind of TEF manager (back-end). Only gpCliSiTef has a back-end in this build.
enum class TYrCliSiTefTipo : uint8_t {
  gpNenhum,
  gpTefDial,
  gpTefDisc,
  gpHiperTef,
  gpCliSiTef,
  gpTefGpu,
  gpVeSPague,
  gpBanese,
  gpTefAuttar,
  gpGoodCard,
  gpFoxWin,
  gpCliDTEF,
  gpPetrocard,
  gpCrediShop,
  gpTicketCar,
  gpConvCard,
};

// What OnExibeMsg is asked to do.
enum class TYrCliSiTefOperacaoMensagem : uint8_t {
  opmOK,
  opmYesNo,
  opmYesNoCustom,
  opmExibirMsgOperador,
  opmRemoverMsgOperador,
  opmExibirMsgCliente,
  opmRemoverMsgCliente,
  opmDestaqueVia,
  opmExcept,
  opmQRCode,
};

// Commands sent to the fiscal printer through OnComandaECF.
enum class TYrCliSiTefOperacaoECF : uint8_t {
  opeAbreGerencial,
  opeFechaGerencial,
  opePulaLinhas,
  opeSubTotalizaCupom,
  opeFechaCupom,
  opeFechaVinculado,
  opeCancelaCupom,
  opeImprimePagamentos,
};

// Kind of fiscal-printer report a receipt copy is printed in.
enum class TYrCliSiTefTipoRelatorio : uint8_t {
  trGerencial,
  trVinculado,
};

// Queries answered by OnInfoECF.
enum class TYrCliSiTefInfoECF : uint8_t {
  ineSubTotal,
  ineEstadoECF,
  ineTotalAPagar,
};

// State of a request.
enum class TYrCliSiTefReqEstado : uint8_t {
  reqNenhum,
  reqIniciando,
  reqCriandoArquivo,
  reqAguardandoResposta,
  reqConferindoResposta,
  reqFinalizada,
};

// State of a response.
enum class TYrCliSiTefRespEstado : uint8_t {
  respNenhum,
  respAguardandoResposta,
  respProcessando,
  respConcluida,
};

// Kind of a field prompt of the interactive dialogue.
enum class TYrCliSiTefCliSiTefOperacaoCampo : uint8_t {
  tcString,
  tcCurrency,
  tcCMC7,
  tcBarCode,
  tcSeguranca,
};

// Who finances the instalments of a response.
enum class TYrCliSiTefRespParceladoPor : uint8_t {
  parcNenhum,
  parcADM,
  parcLoja,
};

// Kind of payment of a response.
enum class TYrCliSiTefRespTipoOperacao : uint8_t {
  opOutras,
  opAvista,
  opParcelado,
  opPreDatado,
};

// The enumerator's name; a value outside the enumeration gives its number in decimal.
std::string EnumName(TYrCliSiTefTipo value);
std::string EnumName(TYrCliSiTefOperacaoMensagem value);
std::string EnumName(TYrCliSiTefOperacaoECF value);
std::string EnumName(TYrCliSiTefTipoRelatorio value);
std::string EnumName(TYrCliSiTefInfoECF value);
std::string EnumName(TYrCliSiTefReqEstado value);
std::string EnumName(TYrCliSiTefRespEstado value);
std::string EnumName(TYrCliSiTefCliSiTefOperacaoCampo value);
std::string EnumName(TYrCliSiTefRespParceladoPor value);
std::string EnumName(TYrCliSiTefRespTipoOperacao value);

// Result of a dialog shown to the operator.
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
