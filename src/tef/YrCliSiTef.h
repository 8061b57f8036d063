// The TEF component: the one object of the TEF engine the rest of the service talks to. It keeps
// the engine's settings and the identification of the point-of-sale application, owns the
// back-ends and the pending responses of the sale in progress, routes every operation to the
// current back-end (selected by GPAtual), and turns every need of the engine for the outside world
// into an event.
//
// Threads: the component holds no locks and serves one caller at a time; whoever shares it
// between threads must hold one lock around each whole operation. Every operation runs on the
// calling thread and fires its events synchronously on that thread, possibly re-entering the
// component from inside a handler (a handler may read properties and call DoExibeMsg or the
// fiscal-printer operations). Calls that may block for as long as the operator, the TEF network or
// an event handler takes: Inicializar, AtivarGP, ATV, ADM, CRT, CHQ, CNC, CNF, NCN,
// ConfirmarTransacao, LerTrilha3, LerCartaoSeguro, DoExibeMsg, RestaurarFocoAplicacao,
// LimparTeclado and the fiscal-printer operations (EstadoECF, InfoECFAs..., ComandarECF, ECF...).
// Setters and getters never block, apart from the EstadoReq/EstadoResp setters, which fire their
// events.
//
// Events: each is a std::function named as the event, empty when unassigned. In/out parameters
// are references set to the start value given beside the event before each call; the component
// reads them back afterwards. An unassigned event is not fired and its in/out parameters keep
// their start values (so an unassigned fiscal-printer command reports "not treated"). Objects
// passed to an event stay owned by the component and are valid during the call only. An exception
// a handler raises reaches the caller of the operation, except where an operation says otherwise.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TComponent.h"
#include "YrCliSiTefClass.h"
#include "date_time.h"
#include "file_operations.h"
#include "files.h"
#include "regional_settings.h"
#include "sleeper.h"

// Identification of the point-of-sale application. Each setter stores the value trimmed, and only
// when it differs from the current value.
class TYrCliSiTefIdentificacao {
 public:
  const std::string& NomeAplicacao() const { return fNomeAplicacao; }
  void SetNomeAplicacao(const std::string& value) { Store(fNomeAplicacao, value); }
  const std::string& RazaoSocial() const { return fRazaoSocial; }
  void SetRazaoSocial(const std::string& value) { Store(fRazaoSocial, value); }
  const std::string& SoftwareHouse() const { return fSoftwareHouse; }
  void SetSoftwareHouse(const std::string& value) { Store(fSoftwareHouse, value); }
  const std::string& VersaoAplicacao() const { return fVersaoAplicacao; }
  void SetVersaoAplicacao(const std::string& value) { Store(fVersaoAplicacao, value); }

 private:
  static void Store(std::string& field, const std::string& value) {
    std::string trimmed = Trim(value);
    if (trimmed != field) field = std::move(trimmed);
  }

  std::string fNomeAplicacao;
  std::string fRazaoSocial;
  std::string fSoftwareHouse;
  std::string fVersaoAplicacao;
};

// Event types. Start values of the in/out parameters are given per event.

// AModalResult starts at 0 (none).
using TYrCliSiTefExibeMsg = std::function<void(
    TYrCliSiTefOperacaoMensagem Operacao, const std::string& Mensagem, TModalResult& AModalResult)>;
// Interromper starts False.
using TYrCliSiTefAguardaRespEvent =
    std::function<void(const std::string& Arquivo, int SegundosTimeOut, bool& Interromper)>;
// In/out values are set by the caller.
using TYrCliSiTefCliSiTefExibeMenu =
    std::function<void(const std::string& Titulo, const std::vector<std::string>& Opcoes,
                       int& ItemSelecionado, bool& VoltarMenu)>;
using TYrCliSiTefCliSiTefObtemCampo =
    std::function<void(const std::string& Titulo, int TamanhoMinimo, int TamanhoMaximo,
                       int TipoCampo, TYrCliSiTefCliSiTefOperacaoCampo Operacao,
                       platform::AnsiString& Resposta, bool& Digitado, bool& VoltarMenu)>;
using TYrCliSiTefCliSiTefObtemCheque = std::function<void(
    const std::string& Titulo, int TipoCampo, TYrCliSiTefCliSiTefOperacaoCampo Operacao,
    platform::AnsiString& Resposta, bool& Digitado, bool& VoltarMenu)>;
using TYrCliSiTefSenhaConfirmacao =
    std::function<void(const std::string& Titulo, bool& VoltarMenu)>;
using TYrClisiTefCliSiTefExibeQRCode = std::function<void(const std::string& QRCode)>;
// RetornoECF starts at -1: above 0 done, 0 failed, negative not treated.
using TYrCliSiTefComandaECF =
    std::function<void(TYrCliSiTefOperacaoECF Operacao, TYrCliSiTefResp& Resp, int& RetornoECF)>;
// RetornoImpressao starts at -1.
using TYrCliSiTefComandaImpressao =
    std::function<void(int& RetornoImpressao, TYrCliSiTefResp& Resp, bool Cancelado)>;
using TYrCliSiTefComandaECFSubtotaliza =
    std::function<void(platform::Currency DescAcre, int& RetornoECF)>;
using TYrCliSiTefComandaECFPagamento =
    std::function<void(const std::string& IndiceECF, platform::Currency Valor, int& RetornoECF)>;
using TYrCliSiTefComandaECFAbreVinculado =
    std::function<void(const std::string& COO, const std::string& IndiceECF,
                       platform::Currency Valor, int& RetornoECF)>;
// Via is the 1-based copy number; ImagemComprovante the receipt lines.
using TYrCliSiTefComandaECFImprimeVia =
    std::function<void(TYrCliSiTefTipoRelatorio TipoRelatorio, int Via,
                       const std::vector<std::string>& ImagemComprovante, int& RetornoECF)>;
// RetornoECF starts empty.
using TYrCliSiTefObterInfoECF =
    std::function<void(TYrCliSiTefInfoECF Operacao, std::string& RetornoECF)>;
using TYrCliSiTefAntesFinalizarReq = std::function<void(TYrCliSiTefReq& Req)>;
using TYrCliSiTefProcessarTransacoesPendentes =
    std::function<void(TYrCliSiTefRespostasPendentes& RespostasPendentes)>;
using TYrCliSiTefAntesCancelarTransacao = std::function<void(TYrCliSiTefResp& RespostaPendente)>;
using TYrCliSiTefMudaEstadoReq = std::function<void(TYrCliSiTefReqEstado EstadoReq)>;
using TYrCliSiTefMudaEstadoResp = std::function<void(TYrCliSiTefRespEstado EstadoResp)>;
// Tratado starts False.
using TYrCliSiTefExecutaAcao = std::function<void(bool& Tratado)>;
using TYrCliSiTefBloqueiaMouseTeclado = std::function<void(bool Bloqueia, bool& Tratado)>;

// What the engine takes from its surroundings. Tests pin the clock, pass a sleeper that moves
// that clock, pin the regional settings and the base folder.
struct TefEngineEnvironment {
  // "Now" for the log, the request identifiers and the waits. Must outlive the component.
  const platform::Clock* clock = &platform::SystemClock::Instance();
  // The pause between checks of the waits. Must outlive the component.
  const platform::Sleeper* sleeper = &platform::ThreadSleeper::Instance();
  // Decimal separator of the amounts the engine logs and shows.
  platform::RegionalSettings regional_settings = platform::RegionalSettings::Brazilian();
  // The folder the default backup folder "TEF" is placed in: the executable's folder, or the
  // service's base directory.
  std::filesystem::path base_dir = platform::ExecutableDirectory();
  // Makes the back-end that serves gpCliSiTef, owned by `owner` (it must be created with
  // &owner as its owner). Empty: the library back-end of this build. Tests hand in their own.
  std::function<std::unique_ptr<TYrCliSiTefClass>(TYrCliSiTef& owner)> create_clisitef_back_end;
  // Every write, sync, rename, delete, read and search of the backup files of pending
  // transactions, and of the files exchanged with a file manager. Must outlive the component.
  platform::FileOperations* files = &platform::SystemFileOperations::Instance();
};

class TYrCliSiTefCliSiTef;

class TYrCliSiTef : public TComponent {
 public:
  // Sets the defaults, creates the identification block, the back-end list with the CliSiTef
  // back-end, and the pending list, then sets GPAtual to gpTefDial: a new component has no
  // current back-end until GPAtual becomes gpCliSiTef.
  explicit TYrCliSiTef(TComponent* AOwner = nullptr, TefEngineEnvironment environment = {});
  ~TYrCliSiTef() override;

  // --- Life cycle and routing. GP: when not gpNenhum, GPAtual := GP first. ---

  // Checks that OnExibeMsg, OnComandaECF, OnComandaImpressao, OnComandaECFAbreVinculado,
  // OnComandaECFImprimeVia and OnInfoECF are assigned (std::runtime_error "Evento \"...\" não
  // programado" for the first one that is not), creates the backup folder (std::runtime_error
  // "Diretório de Backup não existente:\r\n" + folder when it cannot), then starts the current
  // back-end and enables it; a back-end that fails to start is ended again and the failure
  // becomes std::runtime_error "Erro ao conectar com servidor TEF" (the back-end's exception
  // nested in it). With gpNenhum: starts every enabled back-end and raises their messages, each
  // followed by "\r\n".
  void Inicializar(TYrCliSiTefTipo GP);
  // Ends the current back-end; with gpNenhum every enabled back-end.
  void DesInicializar(TYrCliSiTefTipo GP);
  // The current back-end's Inicializado; False without a current back-end.
  bool Inicializado(TYrCliSiTefTipo GP);
  // The current back-end's AtivarGP; with gpNenhum that of every enabled back-end.
  void AtivarGP(TYrCliSiTefTipo GP);
  void ATV(TYrCliSiTefTipo GP);
  bool ADM(TYrCliSiTefTipo GP);
  // Amounts in reais are converted to currency (x 10 000, ties to even) before they reach the
  // back-end.
  bool CRT(double Valor, const std::string& IndiceFPG_ECF, const std::string& DocumentoVinculado,
           int Moeda, const std::string& NumeroCartaoDigitado,
           const std::string& DataVencimentoDigitado, const std::string& CVVDigitado,
           const std::string& QtdParcela);
  bool CHQ(double Valor, const std::string& IndiceFPG_ECF, const std::string& DocumentoVinculado,
           const std::string& CMC7, char TipoPessoa, const std::string& DocumentoPessoa,
           platform::TDateTime DataCheque, const std::string& Banco, const std::string& Agencia,
           const std::string& AgenciaDC, const std::string& Conta, const std::string& ContaDC,
           const std::string& Cheque, const std::string& ChequeDC, const std::string& Compensacao);
  bool CNC(const std::string& Rede, const std::string& NSU, platform::TDateTime DataHoraTransacao,
           double Valor);
  void CNF(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
           const std::string& DocumentoVinculado);
  void NCN(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
           double Valor, const std::string& DocumentoVinculado);
  // Confirms or undoes the library transaction in progress through the CliSiTef back-end's
  // FinalizarTransacao, the document as byte text. True when it returns; False when it raises
  // (the exception is swallowed) or there is no CliSiTef back-end. Never raises.
  bool ConfirmarTransacao(bool Confirma, const std::string& DocumentoVinculado);
  // Does nothing.
  void ConfirmarESolicitarImpressaoTransacoesPendentes() {}

  // --- Pending responses of the sale: receipts, confirmation and undo ---

  // Prints the receipts of every pending response through the fiscal-printer events, then
  // confirms them all (ConfirmarTransacoesPendentes); when the printer fails and the operator
  // gives up, cancels the fiscal receipt and undoes them (CancelarTransacoesPendentes). Nothing
  // when the list is empty. Throws EYrCliSiTefECF "ECF não está LIVRE", printing, confirming and
  // undoing nothing, when the printer cannot be freed first; any exception other than a printer
  // failure leaves at once with the list unchanged. Empties the list.
  void ImprimirTransacoesPendentes();
  // Confirms each pending response not yet confirmed (the current back-end's CNF with its Rede,
  // NSU, Finalizacao and DocumentoVinculado), marks its backup file confirmed, fires
  // OnDepoisConfirmarTransacoes with the list, then deletes the backup and response files and
  // empties the list, also when the event raises (its exception then reaches the caller). The
  // failure of one response is logged and the loop goes on; a response whose confirmation failed
  // keeps its backup file for the next start-up. The files are deleted only after the event, so
  // a crash in between reports the confirmed payments again at the next start-up instead of
  // never.
  void ConfirmarTransacoesPendentes();
  // Undoes every transaction found in the backup files of each enabled back-end
  // (CancelarTransacoesPendentesClass), fires OnDepoisCancelarTransacoes with the list (the
  // pending responses still in it), and empties the list whatever happens. This is what the
  // owner calls when the sale is abandoned, e.g. when the operator's connection closes.
  void CancelarTransacoesPendentes();
  // Closes the fiscal receipt: in this build it only logs "FinalizarCupom" (followed by
  // ", DesbloquearMouseTecladoNoTermino" when the argument is true).
  void FinalizarCupom(bool DesbloquearMouseTecladoNoTermino);
  // Replaces `Grupo` with one record per distinct (IndiceFPG_ECF, OrdemPagamento) of the pending
  // responses, in list order, each with the sum of their ValorTotal; then sorts the records by
  // OrdemPagamento, records of equal order keeping their order.
  void AgruparRespostasPendentes(TYrCliSiTefArrayGrupoRespostasPendentes& Grupo) const;
  // The current back-end's LerTrilha3; its byte-text answer as text.
  std::string LerTrilha3();
  // Calls the current back-end's LerCartaoSeguro; the text result is always empty.
  std::string LerCartaoSeguro();

  // --- Operator interaction ---

  // Logs "<back-end> DoExibeMsg: Oper: <opm...> Mensagem: <Mensagem>", restores the focus for
  // opmOK, opmYesNo and opmDestaqueVia, fires OnExibeMsg and returns the AModalResult it left.
  TModalResult DoExibeMsg(TYrCliSiTefOperacaoMensagem Operacao, const std::string& Mensagem);
  // Does nothing in this build: the keyboard is never locked and OnBloqueiaMouseTeclado is not
  // fired.
  void BloquearMouseTeclado(bool Bloqueia);
  // Fires OnLimpaTeclado; unless the handler set Tratado, discards the pending keyboard messages
  // (errors while doing so are ignored).
  void LimparTeclado();
  // Fires OnRestauraFocoAplicacao; unless the handler set Tratado, brings the application to the
  // front.
  void RestaurarFocoAplicacao();
  // One line of the engine log, through the current back-end's GravaLog; nothing without one.
  void GravaLog(const std::string& AString) const;

  // --- Fiscal printer (ECF). Each logs through the current back-end, fires its event and turns a
  // failure into EYrCliSiTefECF, logged before it is raised. ---

  // The printer's state letter, upper-cased: L V P C R G N O. Any other answer raises
  // EYrCliSiTefECF with the list of valid states.
  char EstadoECF();
  // Fires OnInfoECF; a handler's exception becomes EYrCliSiTefECF with its message.
  std::string InfoECFAsString(TYrCliSiTefInfoECF Operacao);
  // The answer as a number rounded to 2 decimals, "." and "," both read as the decimal separator;
  // DefaultValue when it is not a number. A result of -98787158 raises EYrCliSiTefErro "Erro na
  // conversão do Valor Retornado de: OnInfoECF( <ine...>)".
  double InfoECFAsDouble(TYrCliSiTefInfoECF Operacao, int DefaultValue);
  // Fires OnComandaECF with the current back-end's response; returns RetornoECF when above 0.
  int ComandarECF(TYrCliSiTefOperacaoECF Operacao);
  // With OnComandaECFSubtotaliza: fires it, then ComandarECF(opeImprimePagamentos), and returns
  // its result; without: ComandarECF(opeSubTotalizaCupom) and returns 0.
  int ECFSubtotaliza(double DescAcres);
  int ECFPagamento(const std::string& Indice, double Valor);
  int ECFAbreVinculado(const std::string& COO, const std::string& Indice, double Valor);
  int ECFImprimeVia(TYrCliSiTefTipoRelatorio TipoRelatorio, int Via,
                    const std::vector<std::string>& ImagemComprovante);
  // Runs `Tentativa` until it completes. While the printer fails (EYrCliSiTefECF) the operator is
  // asked "Impressora não responde\r\nDeseja imprimir novamente ?": yes runs `AntesDeRepetir`
  // (when given) and tries again. False when the operator gives up; any other exception passes
  // through.
  bool RepetirEnquantoImpressoraFalhar(const std::function<void()>& Tentativa,
                                       const std::function<void()>& AntesDeRepetir = nullptr);
  // ComandarECF(opeCancelaCupom) once the operator has given up: whatever the printer answers
  // changes nothing then, so its failure is ignored.
  void CancelarCupomSemFalha();

  // --- Published settings ---

  bool Televenda() const { return FTelevenda; }
  void SetTelevenda(bool value) { FTelevenda = value; }
  const std::string& About() const { return fAbout; }
  // Writing does nothing.
  void SetAbout(const std::string&) {}
  TYrCliSiTefIdentificacao& Identificacao() const { return *fIdentificacao; }
  const std::string& ImpressoraCupom() const { return fImpressoraCupom; }
  void SetImpressoraCupom(const std::string& value) { fImpressoraCupom = value; }
  // The three settings below cannot change while responses are pending: std::runtime_error
  // "Existem Respostas Pendentes. Não é possível alterar \"<name>\"".
  bool MultiplosCartoes() const { return fMultiplosCartoes; }
  void SetMultiplosCartoes(bool value);
  bool AutoEfetuarPagamento() const { return fAutoEfetuarPagamento; }
  void SetAutoEfetuarPagamento(bool value);
  bool AutoFinalizarCupom() const { return fAutoFinalizarCupom; }
  void SetAutoFinalizarCupom(bool value);
  // Negative values are stored as 0.
  int NumeroMaximoCartoes() const { return fNumeroMaximoCartoes; }
  void SetNumeroMaximoCartoes(int value) { fNumeroMaximoCartoes = value > 0 ? value : 0; }
  bool AutoAtivarGP() const { return fAutoAtivarGP; }
  void SetAutoAtivarGP(bool value) { fAutoAtivarGP = value; }
  bool ExibirMsgAutenticacao() const { return fExibirMsgAutenticacao; }
  void SetExibirMsgAutenticacao(bool value) { fExibirMsgAutenticacao = value; }
  // NumVias, EsperaSTS and ArqLOG propagate to every back-end whose own value still equals the
  // component's previous value (NumVias through the back-end's SetNumVias).
  int NumVias() const { return fNumVias; }
  void SetNumVias(int value);
  int EsperaSTS() const { return fEsperaSTS; }
  void SetEsperaSTS(int value);
  const std::string& ArqLOG() const { return fArqLOG; }
  void SetArqLOG(const std::string& value);
  // Milliseconds, 10 to 500: std::runtime_error "Valor mínimo de EsperaSleep deve ser: 10" /
  // "Valor máximo de EsperaSleep deve ser: 500" outside.
  int EsperaSleep() const { return fEsperaSleep; }
  void SetEsperaSleep(int value);
  // Read: an empty value first becomes the base folder + "TEF". Write: stored trimmed, one
  // trailing backslash removed; std::runtime_error "PathBackup não pode ser modificado com o
  // YrCliSiTef Inicializado" while the current back-end is initialised.
  const std::string& PathBackup();
  void SetPathBackup(const std::string& value);
  bool CHQEmGerencial() const { return fCHQEmGerencial; }
  void SetCHQEmGerencial(bool value) { fCHQEmGerencial = value; }
  // Reais.
  double TrocoMaximo() const { return fTrocoMaximo; }
  void SetTrocoMaximo(double value) { fTrocoMaximo = value; }
  const std::string& CNPJLoja() const { return fCNPJLoja; }
  void SetCNPJLoja(const std::string& value) { fCNPJLoja = value; }
  const std::string& CNPJReRode() const { return fCNPJReRode; }
  void SetCNPJReRode(const std::string& value) { fCNPJReRode = value; }
  // The library back-end that serves gpCliSiTef; null when the environment handed in a back-end
  // of another class.
  TYrCliSiTefCliSiTef* TEFCliSiTef() const;
  // The back-end that serves gpCliSiTef, whatever its class.
  TYrCliSiTefClass* CliSiTefBackEnd() const { return fTefCliSiTef; }

  // --- Public properties ---

  // Selecting gpCliSiTef makes the CliSiTef back-end current; any other kind leaves the current
  // back-end as it was.
  TYrCliSiTefTipo GPAtual() const { return fGPAtual; }
  void SetGPAtual(TYrCliSiTefTipo value);
  bool TecladoBloqueado() const { return fTecladoBloqueado; }
  // The current back-end; null when none is selected.
  TYrCliSiTefClass* TEF() const { return fTefClass; }
  // The current back-end's request and response; EYrCliSiTefErro without a current back-end.
  TYrCliSiTefReq& Req() const { return TefAtual().Req(); }
  TYrCliSiTefResp& Resp() const { return TefAtual().Resp(); }
  TYrCliSiTefRespostasPendentes& RespostasPendentes() const { return *fpRespostasPendentes; }
  // The current back-end's values; False / empty without a current back-end.
  bool AguardandoResposta() const;
  std::string ArqTemp() const;
  std::string ArqReq() const;
  std::string ArqSTS() const;
  std::string ArqResp() const;
  std::string GPExeName() const;
  const std::string& IDAmigo() const { return FIDAmigo; }
  void SetIDAmigo(const std::string& value) { FIDAmigo = value; }
  // A change fires OnMudaEstadoReq / OnMudaEstadoResp with the new state.
  TYrCliSiTefReqEstado EstadoReq() const { return fEstadoReq; }
  void SetEstadoReq(TYrCliSiTefReqEstado value);
  TYrCliSiTefRespEstado EstadoResp() const { return fEstadoResp; }
  void SetEstadoResp(TYrCliSiTefRespEstado value);
  // Set by the start-up recovery of backup files while it runs (ConfirmarTransacoesBackup), and
  // cleared when it ends: while it is set the library back-end leaves the library alone when it
  // finishes a transaction.
  bool TransacaoConfirmada() const { return fTransacaoConfirmada; }
  void SetTransacaoConfirmada(bool value) { fTransacaoConfirmada = value; }
  // Filled by the interactive dialogue of the last transaction.
  const std::string& CodigoRede() const { return fCodigoRede; }
  const std::string& CodigoBandeira() const { return fCodigoBandeira; }
  const std::string& CodigoNsu() const { return fCodigoNSU; }
  const std::string& CodigoNSUHost() const { return fCodigoNSUHost; }
  const std::string& CodigoAutorizacao() const { return fCodigoAutorizacao; }
  // Answers the dialogue gives by itself to the fee and withdrawal prompts.
  bool FornecerTaxaDeServico() const { return fFornecerTaxaDeServico; }
  void SetFornecerTaxaDeServico(bool value) { fFornecerTaxaDeServico = value; }
  bool FornecerTaxaDeEmbarque() const { return fFornecerTaxaDeEmbarque; }
  void SetFornecerTaxaDeEmbarque(bool value) { fFornecerTaxaDeEmbarque = value; }
  bool VisaElectonSaque() const { return fVisaElectonSaque; }
  void SetVisaElectonSaque(bool value) { fVisaElectonSaque = value; }

  const TefEngineEnvironment& Environment() const { return fEnvironment; }

  // --- Events ---

  TYrCliSiTefExibeMsg OnExibeMsg;
  TYrCliSiTefAguardaRespEvent OnAguardaResp;
  TYrCliSiTefCliSiTefExibeMenu OnExibeMenu;
  TYrCliSiTefCliSiTefObtemCampo OnObtemCampo;
  TYrCliSiTefCliSiTefObtemCheque OnObtemCheque;
  TYrCliSiTefSenhaConfirmacao OnObterSenha;
  TYrClisiTefCliSiTefExibeQRCode OnExibeQRCode;
  TYrCliSiTefComandaECF OnComandaECF;
  TYrCliSiTefComandaImpressao OnComandaImpressao;
  TYrCliSiTefComandaECFSubtotaliza OnComandaECFSubtotaliza;
  TYrCliSiTefComandaECFPagamento OnComandaECFPagamento;
  TYrCliSiTefComandaECFAbreVinculado OnComandaECFAbreVinculado;
  TYrCliSiTefComandaECFImprimeVia OnComandaECFImprimeVia;
  TYrCliSiTefObterInfoECF OnInfoECF;
  TYrCliSiTefAntesFinalizarReq OnAntesFinalizarRequisicao;
  TYrCliSiTefProcessarTransacoesPendentes OnDepoisConfirmarTransacoes;
  TYrCliSiTefAntesCancelarTransacao OnAntesCancelarTransacao;
  TYrCliSiTefProcessarTransacoesPendentes OnDepoisCancelarTransacoes;
  TYrCliSiTefMudaEstadoReq OnMudaEstadoReq;
  TYrCliSiTefMudaEstadoResp OnMudaEstadoResp;
  TYrCliSiTefExecutaAcao OnRestauraFocoAplicacao;
  TYrCliSiTefExecutaAcao OnLimpaTeclado;
  TYrCliSiTefBloqueiaMouseTeclado OnBloqueiaMouseTeclado;

 private:
  // The library back-end writes the values the dialogue returns into the fields below.
  friend class TYrCliSiTefCliSiTef;

  // The current back-end; EYrCliSiTefErro "Nenhum Gerenciador Padrão selecionado (GPAtual: ...)"
  // when none is selected.
  TYrCliSiTefClass& TefAtual() const;
  // The current back-end's name, empty without one: the prefix of the log lines.
  std::string NomeTef() const;
  // Logs `mensagem` and throws EYrCliSiTefECF with it.
  [[noreturn]] void FalhaECF(const std::string& mensagem) const;
  // Throws std::runtime_error when responses are pending and `value` differs from `field`.
  void SetCongelado(bool& field, bool value, const char* nome);

  TefEngineEnvironment fEnvironment;
  const std::string fAbout = "YrCliSiTef Ver: 4.3.4";

  bool fAutoAtivarGP = true;
  bool fAutoFinalizarCupom = true;
  bool fAutoEfetuarPagamento = false;
  bool fCHQEmGerencial = false;
  double fTrocoMaximo = 0;
  int32_t fEsperaSleep = 250;
  TYrCliSiTefReqEstado fEstadoReq = TYrCliSiTefReqEstado::reqNenhum;
  TYrCliSiTefRespEstado fEstadoResp = TYrCliSiTefRespEstado::respNenhum;
  bool fExibirMsgAutenticacao = true;
  std::unique_ptr<TYrCliSiTefIdentificacao> fIdentificacao;
  bool fMultiplosCartoes = false;
  int32_t fNumeroMaximoCartoes = 0;
  int32_t fNumVias = 2;
  std::string fPathBackup;
  TYrCliSiTefTipo fGPAtual = TYrCliSiTefTipo::gpNenhum;
  bool fTecladoBloqueado = false;
  std::string fImpressoraCupom;
  TYrCliSiTefClass* fTefClass = nullptr;
  TYrCliSiTefClass* fTefCliSiTef = nullptr;
  int32_t fEsperaSTS = 7;
  std::unique_ptr<TYrCliSiTefClassList> fTEFList;
  std::unique_ptr<TYrCliSiTefRespostasPendentes> fpRespostasPendentes;
  std::string fArqLOG;
  bool fTransacaoConfirmada = false;
  bool FTelevenda = false;
  std::string FIDAmigo;
  std::string fCNPJLoja;
  std::string fCNPJReRode;
  // Written and read by the interactive dialogue of the library back-end.
  bool fFornecerTaxaDeEmbarque = false;
  bool fFornecerTaxaDeServico = false;
  bool fVisaElectonSaque = false;
  std::string fCodigoRede;
  std::string fCodigoBandeira;
  std::string fCodigoNSU;
  std::string fCodigoNSUHost;
  std::string fCodigoAutorizacao;
  std::string fIdDaCarteiraDigital;
  std::string fNomeCarteiraDigital;
  std::string fBandeiraCarteiraDigital;
  std::string fValorAprovadoCarteiraDigital;
  std::string fCPFCliente;
  std::string FCNPJCliente;
  std::string fTelefoneCliente;
  std::string fNewCodigoAutorizacao;
  bool fMsgImpressao = false;
};
