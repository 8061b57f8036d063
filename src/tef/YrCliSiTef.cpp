/*
 * TYrCliSiTef routes each TEF operation to the current back-end, fTefClass, which SetGPAtual
 * chooses. The constructor builds one CliSiTef back-end, owned by fTEFList and also remembered in
 * fTefCliSiTef. Most operations take a GP argument: gpNenhum keeps the current selection, and any
 * other value selects that GP first. Inicializar must run with every required event assigned.
 * Several settings are refused while responses are pending or the back-end is started.
 */
#include "YrCliSiTef.h"

#include <exception>
#include <stdexcept>
#include <system_error>

#include "YrCliSiTefCliSiTef.h"
#include "files.h"
#include "message_queue.h"

namespace {

using platform::Currency;

// The events Inicializar requires, in the order it checks them, with the name its message gives.
template <typename Event>
void VerificaEvento(const Event& evento, const char* nome) {
  // Event is a callable such as std::function; an unassigned one converts to false.
  if (!evento) throw std::runtime_error(std::string("Evento \"") + nome + "\" não programado");
}

}  // namespace

TYrCliSiTef::TYrCliSiTef(TComponent* AOwner, TefEngineEnvironment environment)
    : TComponent(AOwner),
      fEnvironment(std::move(environment)),
      fIdentificacao(std::make_unique<TYrCliSiTefIdentificacao>()),
      fTEFList(std::make_unique<TYrCliSiTefClassList>()),
      fpRespostasPendentes(std::make_unique<TYrCliSiTefRespostasPendentes>()) {
  // The environment can supply the back-end; otherwise the default one is made with this object as
  // its owner.
  std::unique_ptr<TYrCliSiTefClass> tef = fEnvironment.create_clisitef_back_end
                                              ? fEnvironment.create_clisitef_back_end(*this)
                                              : std::make_unique<TYrCliSiTefCliSiTef>(this);
  // The raw pointer is taken before the move and stays valid while fTEFList holds the object.
  fTefCliSiTef = tef.get();
  fTEFList->Add(std::move(tef));
  SetGPAtual(TYrCliSiTefTipo::gpTefDial);
}

TYrCliSiTef::~TYrCliSiTef() = default;

TYrCliSiTefCliSiTef* TYrCliSiTef::TEFCliSiTef() const {
  // Null when the back-end from the environment is of another type.
  return dynamic_cast<TYrCliSiTefCliSiTef*>(fTefCliSiTef);
}

TYrCliSiTefClass& TYrCliSiTef::TefAtual() const {
  // SetGPAtual only points fTefClass at a back-end for gpCliSiTef, so after selecting any other GP
  // it can still be null, and every routed call throws here.
  if (fTefClass == nullptr) {
    throw EYrCliSiTefErro("Nenhum Gerenciador Padrão selecionado (GPAtual: " + EnumName(fGPAtual) +
                          ")");
  }
  return *fTefClass;
}

std::string TYrCliSiTef::NomeTef() const { return fTefClass ? fTefClass->Name() : std::string(); }

// --- Life cycle and routing ---

void TYrCliSiTef::Inicializar(TYrCliSiTefTipo GP) {
  VerificaEvento(OnExibeMsg, "OnExibeMsg");
  VerificaEvento(OnComandaECF, "OnComandaECF");
  VerificaEvento(OnComandaImpressao, "OnComandaImpressão");
  VerificaEvento(OnComandaECFAbreVinculado, "OnComandaECFAbreVinculado");
  VerificaEvento(OnComandaECFImprimeVia, "OnComandaECFImprimeVia");
  VerificaEvento(OnInfoECF, "OnInfoECF");

  const std::filesystem::path pasta = platform::Utf8Path(PathBackup());
  std::error_code erro;
  // The error_code overloads do not throw; a failed create_directories shows up only when the
  // recheck finds no directory.
  if (!std::filesystem::is_directory(pasta, erro)) {
    std::filesystem::create_directories(pasta, erro);
    if (!std::filesystem::is_directory(pasta, erro)) {
      throw std::runtime_error("Diretório de Backup não existente:\r\n" + PathBackup());
    }
  }

  // A named GP is started and then enabled; if either step throws, it is marked not started again,
  // and the original error stays nested inside the new one.
  if (GP != TYrCliSiTefTipo::gpNenhum) {
    SetGPAtual(GP);
    TYrCliSiTefClass& tef = TefAtual();
    try {
      tef.SetInicializado(true);
      tef.SetHabilitado(true);
    } catch (const std::exception&) {
      try {
        tef.SetInicializado(false);
      } catch (const std::exception&) {
        // The start failure is what the caller hears about.
      }
      std::throw_with_nested(std::runtime_error("Erro ao conectar com servidor TEF"));
    }
    return;
  }

  // Every enabled back-end is tried even after one fails; each failure adds its message and a
  // CRLF, and all of them are thrown together at the end.
  std::string erros;
  for (const auto& tef : *fTEFList) {
    if (!tef->Habilitado()) continue;
    try {
      tef->SetInicializado(true);
    } catch (const std::exception& e) {
      try {
        tef->SetInicializado(false);
      } catch (const std::exception&) {
        // The start failure is what the caller hears about.
      }
      erros += e.what();
      erros += "\r\n";
    }
  }
  if (!erros.empty()) throw std::runtime_error(erros);
}

void TYrCliSiTef::DesInicializar(TYrCliSiTefTipo GP) {
  if (GP != TYrCliSiTefTipo::gpNenhum) {
    SetGPAtual(GP);
    TefAtual().SetInicializado(false);
    return;
  }
  // Unlike Inicializar, a throw here ends the loop and propagates, so later back-ends stay
  // started.
  for (const auto& tef : *fTEFList) {
    if (tef->Habilitado()) tef->SetInicializado(false);
  }
}

bool TYrCliSiTef::Inicializado(TYrCliSiTefTipo GP) {
  // Asking whether a GP is started also selects it as current.
  if (GP != TYrCliSiTefTipo::gpNenhum) SetGPAtual(GP);
  return fTefClass != nullptr && fTefClass->Inicializado();
}

void TYrCliSiTef::AtivarGP(TYrCliSiTefTipo GP) {
  if (GP != TYrCliSiTefTipo::gpNenhum) {
    SetGPAtual(GP);
    TefAtual().AtivarGP();
    return;
  }
  for (const auto& tef : *fTEFList) {
    if (tef->Habilitado()) tef->AtivarGP();
  }
}

void TYrCliSiTef::ATV(TYrCliSiTefTipo GP) {
  if (GP != TYrCliSiTefTipo::gpNenhum) SetGPAtual(GP);
  TefAtual().ATV();
}

bool TYrCliSiTef::ADM(TYrCliSiTefTipo GP) {
  if (GP != TYrCliSiTefTipo::gpNenhum) SetGPAtual(GP);
  return TefAtual().ADM();
}

bool TYrCliSiTef::CRT(double Valor, const std::string& IndiceFPG_ECF,
                      const std::string& DocumentoVinculado, int Moeda,
                      const std::string& NumeroCartaoDigitado,
                      const std::string& DataVencimentoDigitado, const std::string& CVVDigitado,
                      const std::string& QtdParcela) {
  // DocumentoVinculado moves from third place to after the card fields, and Valor becomes Currency
  // before it reaches the back-end.
  return TefAtual().CRT(Currency::FromDouble(Valor), IndiceFPG_ECF, NumeroCartaoDigitado,
                        DataVencimentoDigitado, CVVDigitado, QtdParcela, DocumentoVinculado, Moeda);
}

bool TYrCliSiTef::CHQ(double Valor, const std::string& IndiceFPG_ECF,
                      const std::string& DocumentoVinculado, const std::string& CMC7,
                      char TipoPessoa, const std::string& DocumentoPessoa,
                      platform::TDateTime DataCheque, const std::string& Banco,
                      const std::string& Agencia, const std::string& AgenciaDC,
                      const std::string& Conta, const std::string& ContaDC,
                      const std::string& Cheque, const std::string& ChequeDC,
                      const std::string& Compensacao) {
  return TefAtual().CHQ(Currency::FromDouble(Valor), IndiceFPG_ECF, DocumentoVinculado, CMC7,
                        TipoPessoa, DocumentoPessoa, DataCheque, Banco, Agencia, AgenciaDC, Conta,
                        ContaDC, Cheque, ChequeDC, Compensacao);
}

bool TYrCliSiTef::CNC(const std::string& Rede, const std::string& NSU,
                      platform::TDateTime DataHoraTransacao, double Valor) {
  return TefAtual().CNC(Rede, NSU, DataHoraTransacao, Currency::FromDouble(Valor));
}

void TYrCliSiTef::CNF(const std::string& Rede, const std::string& NSU,
                      const std::string& Finalizacao, const std::string& DocumentoVinculado) {
  TefAtual().CNF(Rede, NSU, Finalizacao, DocumentoVinculado);
}

void TYrCliSiTef::NCN(const std::string& Rede, const std::string& NSU,
                      const std::string& Finalizacao, double Valor,
                      const std::string& DocumentoVinculado) {
  TefAtual().NCN(Rede, NSU, Finalizacao, Currency::FromDouble(Valor), DocumentoVinculado);
}

bool TYrCliSiTef::ConfirmarTransacao(bool Confirma, const std::string& DocumentoVinculado) {
  // Goes straight to the CliSiTef back-end whatever GP is current; any exception, and a missing
  // back-end, yield false.
  if (fTefCliSiTef == nullptr) return false;
  try {
    fTefCliSiTef->FinalizarTransacao(Confirma, platform::ToAnsi(DocumentoVinculado));
    return true;
  } catch (...) {
    // Reported as False: the caller decides what an unfinished transaction means.
    return false;
  }
}

std::string TYrCliSiTef::LerTrilha3() {
  platform::AnsiString resposta;
  TefAtual().LerTrilha3(resposta);
  return platform::FromAnsi(resposta);
}

std::string TYrCliSiTef::LerCartaoSeguro() {
  // The back-end's result is not returned: the answer is always empty.
  TefAtual().LerCartaoSeguro();
  return std::string();
}

// --- Operator interaction ---

TModalResult TYrCliSiTef::DoExibeMsg(TYrCliSiTefOperacaoMensagem Operacao,
                                     const std::string& Mensagem) {
  using Oper = TYrCliSiTefOperacaoMensagem;
  GravaLog(NomeTef() + " DoExibeMsg: Oper: " + EnumName(Operacao) + " Mensagem: " + Mensagem);
  // Focus comes back to the application only for operations that expect an answer or highlight a
  // receipt copy.
  if (Operacao == Oper::opmOK || Operacao == Oper::opmYesNo || Operacao == Oper::opmDestaqueVia) {
    RestaurarFocoAplicacao();
  }
  // The keyboard is never locked in this build, so there is nothing to unlock around the event.
  TModalResult AModalResult = mrNone;
  // With no handler assigned, mrNone is returned.
  if (OnExibeMsg) OnExibeMsg(Operacao, Mensagem, AModalResult);
  return AModalResult;
}

void TYrCliSiTef::BloquearMouseTeclado(bool) {}

void TYrCliSiTef::LimparTeclado() {
  bool Tratado = false;
  // A handler that sets Tratado takes over; the pending keyboard messages are then left alone.
  if (OnLimpaTeclado) OnLimpaTeclado(Tratado);
  if (Tratado) return;
  try {
    platform::DiscardKeyboardMessages();
  } catch (...) {
    // Keys left in the queue are harmless; the operation goes on.
  }
}

void TYrCliSiTef::RestaurarFocoAplicacao() {
  bool Tratado = false;
  if (OnRestauraFocoAplicacao) OnRestauraFocoAplicacao(Tratado);
  if (!Tratado) platform::BringApplicationToFront();
}

void TYrCliSiTef::GravaLog(const std::string& AString) const {
  // Log lines are dropped while no back-end is selected.
  if (fTefClass != nullptr) fTefClass->GravaLog(AString);
}

// --- Settings ---

void TYrCliSiTef::SetCongelado(bool& field, bool value, const char* nome) {
  // Setting the current value again is allowed even while responses are pending.
  if (value == field) return;
  if (fpRespostasPendentes->Count() > 0) {
    throw std::runtime_error(std::string("Existem Respostas Pendentes. Não é possível alterar \"") +
                             nome + "\"");
  }
  field = value;
}

void TYrCliSiTef::SetMultiplosCartoes(bool value) {
  SetCongelado(fMultiplosCartoes, value, "MultiplosCartoes");
}

void TYrCliSiTef::SetAutoEfetuarPagamento(bool value) {
  SetCongelado(fAutoEfetuarPagamento, value, "AutoEfetuarPagamento");
}

void TYrCliSiTef::SetAutoFinalizarCupom(bool value) {
  SetCongelado(fAutoFinalizarCupom, value, "AutoFinalizarCupom");
}

void TYrCliSiTef::SetNumVias(int value) {
  for (const auto& tef : *fTEFList) {
    // Only back-ends still holding the old shared value follow: with fNumVias 2, a back-end at 2
    // moves to the new value and one at 1 keeps 1.
    if (tef->NumVias() == fNumVias) tef->SetNumVias(value);
  }
  fNumVias = value;
}

void TYrCliSiTef::SetEsperaSTS(int value) {
  for (const auto& tef : *fTEFList) {
    if (tef->EsperaSTS() == fEsperaSTS) tef->SetEsperaSTS(value);
  }
  fEsperaSTS = value;
}

void TYrCliSiTef::SetArqLOG(const std::string& value) {
  for (const auto& tef : *fTEFList) {
    if (tef->ArqLOG() == fArqLOG) tef->SetArqLOG(value);
  }
  fArqLOG = value;
}

void TYrCliSiTef::SetEsperaSleep(int value) {
  // The range check runs only on a change; 10 and 500 are both accepted.
  if (value == fEsperaSleep) return;
  if (value < 10) throw std::runtime_error("Valor mínimo de EsperaSleep deve ser: 10");
  if (value > 500) throw std::runtime_error("Valor máximo de EsperaSleep deve ser: 500");
  fEsperaSleep = value;
}

const std::string& TYrCliSiTef::PathBackup() {
  // An empty path, including one set earlier, falls back to the TEF folder under base_dir.
  if (fPathBackup.empty()) fPathBackup = (fEnvironment.base_dir / "TEF").string();
  return fPathBackup;
}

void TYrCliSiTef::SetPathBackup(const std::string& value) {
  if (value == fPathBackup) return;
  // Only the current back-end's started state blocks the change.
  if (fTefClass != nullptr && fTefClass->Inicializado()) {
    throw std::runtime_error("PathBackup não pode ser modificado com o YrCliSiTef Inicializado");
  }
  fPathBackup = Trim(value);
  if (!fPathBackup.empty() && fPathBackup.back() == '\\') fPathBackup.pop_back();
}

void TYrCliSiTef::SetGPAtual(TYrCliSiTefTipo value) {
  if (value == fGPAtual) return;
  if (value == TYrCliSiTefTipo::gpCliSiTef) fTefClass = fTefCliSiTef;
  fGPAtual = value;
}

bool TYrCliSiTef::AguardandoResposta() const {
  return fTefClass != nullptr && fTefClass->AguardandoResposta();
}
std::string TYrCliSiTef::ArqTemp() const { return fTefClass ? fTefClass->ArqTmp() : ""; }
std::string TYrCliSiTef::ArqReq() const { return fTefClass ? fTefClass->ArqReq() : ""; }
std::string TYrCliSiTef::ArqSTS() const { return fTefClass ? fTefClass->ArqSTS() : ""; }
std::string TYrCliSiTef::ArqResp() const { return fTefClass ? fTefClass->ArqResp() : ""; }
std::string TYrCliSiTef::GPExeName() const { return fTefClass ? fTefClass->GPExeName() : ""; }

void TYrCliSiTef::SetEstadoReq(TYrCliSiTefReqEstado value) {
  if (value == fEstadoReq) return;
  fEstadoReq = value;
  // The handlers run only on a real change, after the new state is stored.
  if (OnMudaEstadoReq) OnMudaEstadoReq(value);
}

void TYrCliSiTef::SetEstadoResp(TYrCliSiTefRespEstado value) {
  if (value == fEstadoResp) return;
  fEstadoResp = value;
  if (OnMudaEstadoResp) OnMudaEstadoResp(value);
}
