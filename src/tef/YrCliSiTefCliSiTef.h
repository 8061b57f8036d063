// The CliSiTef back-end: the TEF back-end that reaches the SiTef network through the vendor's
// client library "CliSiTef32I.dll", bound at run time function by function, instead of exchanging
// files with a TEF manager. Every TEF function is an interactive dialogue driven by the library
// (IniciarFuncao, then ContinuarFuncao until a final code); each need of the dialogue becomes an
// event of the owning component.
//
// Ownership: created with its component as owner and owned by the component's back-end list. It
// owns its settings, its pre-set answers and the binder it was given (shared with the caller).
//
// Threads: like the component, it serves one caller at a time and fires every event synchronously
// on the calling thread. ContinuarFuncao (and so ATV, ADM, CRT, CHQ, CNC, LerTrilha3) blocks for
// as long as the library and the event handlers take; a handler may re-enter the component but
// must not start another dialogue ("Requisição anterior não concluida").
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "YrCliSiTefBackEnd.h"
#include "YrCliSiTefBackup.h"
#include "YrCliSiTefRespCliSiTef.h"
#include "dynamic_library.h"

// Where the back-end takes the library's entry points from. The build's binder loads the library
// file; engine tests hand in the functions of an in-process fake.
class CliSiTefLibraryBinder {
 public:
  virtual ~CliSiTefLibraryBinder() = default;
  // Loads the library file `path` (each call adds one reference, as a system load does) and
  // returns the address of its entry point `name`. Null when the file cannot be loaded or has no
  // such entry point; `error` then says why.
  virtual void* Bind(const std::string& path, const char* name, std::string& error) = 0;
  // Releases one reference of the library at `path` when it is loaded; nothing otherwise.
  virtual void Release(const std::string& path) = 0;
};

// The binder of the build: the platform's dynamic-library loader.
class DynamicLibraryBinder final : public CliSiTefLibraryBinder {
 public:
  void* Bind(const std::string& path, const char* name, std::string& error) override;
  void Release(const std::string& path) override;
};

// Signatures of the library's entry points. Texts are zero-terminated Windows-1252 strings.
using TConfiguraIntSiTefInterativoEx = int(CALLING_CONVENTION*)(const char* EnderecoIP,
                                                                const char* CodigoLoja,
                                                                const char* NumeroTerminal,
                                                                int Reservado,
                                                                const char* ParametrosAdicionais);
using TIniciaFuncaoSiTefInterativo = int(CALLING_CONVENTION*)(int Funcao, const char* Valor,
                                                              const char* Documento,
                                                              const char* Data, const char* Hora,
                                                              const char* Operador,
                                                              const char* Restricoes);
using TContinuaFuncaoSiTefInterativo = int(CALLING_CONVENTION*)(
    int32_t* ProximoComando, int32_t* TipoCampo, int16_t* TamanhoMinimo, int16_t* TamanhoMaximo,
    char* Buffer, int32_t TamanhoBuffer, int32_t Continua);
using TFinalizaTransacaoSiTefInterativo = int(CALLING_CONVENTION*)(int Confirma,
                                                                   const char* Documento,
                                                                   const char* Data,
                                                                   const char* Hora);
using TEscreveMensagemPermanentePinPad = int(CALLING_CONVENTION*)(const char* Mensagem);
using TObtemQuantidadeTransacoesPendentes = int(CALLING_CONVENTION*)(const char* Data,
                                                                     const char* CupomFiscal);
using TVerificaPresencaPinPad = int(CALLING_CONVENTION*)();
using TLeTrilha3 = int(CALLING_CONVENTION*)(const char* Mensagem);
using TLeCartaoDiretoEx = int(CALLING_CONVENTION*)(char* Mensagem, char* Trilha1, char* Trilha2,
                                                   int16_t TempoEspera, int Reservado);
using TLeCartaoSeguro = int(CALLING_CONVENTION*)(const char* Mensagem);
using TLeCartaoDiretoSeguro = int(CALLING_CONVENTION*)(const char* Mensagem);

class TYrCliSiTefCliSiTef : public TYrCliSiTefClass {
 public:
  using TYrCliSiTefClass::CNC;
  using TYrCliSiTefClass::CNF;
  using TYrCliSiTefClass::NCN;

  // The library file's name.
  static constexpr const char* kNomeDLL = "CliSiTef32I.dll";
  // The back-end's name, which its backup files carry: "YrCliSiTef_CliSiTef_001.tef".
  static constexpr const char* kNome = "CliSiTef";
  // The library's eleven entry points, in the order Inicializar binds them.
  static constexpr std::array<const char*, 11> kFuncoes = {"ConfiguraIntSiTefInterativoEx",
                                                           "IniciaFuncaoSiTefInterativo",
                                                           "LeTrilha3",
                                                           "LeCartaoSeguro",
                                                           "LeCartaoDiretoSeguro",
                                                           "LeCartaoDiretoEx",
                                                           "ContinuaFuncaoSiTefInterativo",
                                                           "FinalizaTransacaoSiTefInterativo",
                                                           "EscreveMensagemPermanentePinPad",
                                                           "ObtemQuantidadeTransacoesPendentes",
                                                           "VerificaPresencaPinPad"};
  // Size of the dialogue buffer, its terminating zero included.
  static constexpr int kTamanhoBuffer = 20001;
  // The library's result that means "go on with the dialogue".
  static constexpr int kContinua = 10000;

  // `AOwner` must be the component (EYrCliSiTefErro otherwise). Name "CliSiTef", kind
  // gpCliSiTef, no file names, the settings at their defaults, every entry point unbound, a
  // CliSiTef response. `binder` null: the platform's dynamic-library loader.
  explicit TYrCliSiTefCliSiTef(TComponent* AOwner,
                               std::shared_ptr<CliSiTefLibraryBinder> binder = nullptr);
  ~TYrCliSiTefCliSiTef() override;

  // --- Start, end and small operations ---

  // Stores 2, whatever the value: the library prints two copies.
  void SetNumVias(int Value) override;
  // Once initialised, does nothing. Otherwise binds the eleven entry points (EYrCliSiTefErro
  // "Erro ao carregar a função:<name> de: CliSiTef32I.dll" for the first that cannot be bound;
  // those bound stay bound), logs and calls ConfiguraIntSiTefInterativoEx; results 1-3, 6-8 and
  // 10-13 raise EYrCliSiTefErro with their message and leave the back-end not initialised (but
  // bound). Then logs "CliSiTef Inicializado CliSiTEF", asks the fiscal printer's state (its
  // failure ignored), marks the back-end initialised and confirms the transactions left in
  // backup files by an earlier run (ConfirmarTransacoesBackup); then undoes the transaction of a
  // function an earlier run started and kept no backup of (DesfazerFuncaoInterrompida).
  void Inicializar() override;
  // Releases the library once and unbinds the entry points of configuration, dialogue,
  // confirmation, pinpad message, pending count and LeTrilha3/LeCartaoSeguro; then the base
  // class marks the back-end not initialised. The next Inicializar binds them again.
  void DesInicializar() override;
  // Throws EYrCliSiTefErro "CliSiTef não pode ser ativado localmente".
  void AtivarGP() override;
  // Nothing: the library needs no running manager.
  void VerificaAtivo() override {}
  // Writes `Mensagem` on the pinpad's display between operations; the library's result.
  int DefineMensagemPermanentePinPad(const platform::AnsiString& Mensagem);
  // The library's count of transactions pending at date `Data` for the fiscal receipt
  // `CupomFiscal` (empty: any).
  int ObtemQuantidadeTransacoesPendentes(platform::TDateTime Data,
                                         const platform::AnsiString& CupomFiscal);
  // "PINPAD conectado com sucesso..." (library result 1), "Nenhum PINPAD conectado..." (0),
  // "Erro na DLL ou arquivo .INI do PINPAD" (-1), "" (any other result).
  std::string VerificarPresencaPinPad();
  // The three above, and every call that needs an entry point which is not bound (before
  // Inicializar, after DesInicializar), throw EYrCliSiTefErro "Erro ao iniciar \"TEF\"".

  // The additional-parameters text ConfiguraIntSiTefInterativoEx receives: "[" + the lines of
  // ParametrosAdicionais joined by ";" + "];{ValorIncluiTaxa=0;};", then
  // "[ParmsClient=1=<CNPJLoja>;2=<CNPJReRode>];" when the component has both tax numbers.
  std::string ParametrosConfiguracao() const;

  // --- TEF operations ---
  //
  // Each writes its pre-set answers into Respostas, starts its library function (OperacaoATV,
  // ...) with its restrictions, runs the dialogue and returns True when the final code is 0;
  // otherwise it shows the code's message (ExibirErro) and returns False. An approved CRT or CHQ
  // goes to ProcessarRespostaPagamento, an approved ATV, ADM or CNC to ProcessarResposta. CRT
  // and CHQ first check the value (VerificaValorPagamento). The exceptions of that check, of the
  // start and of event handlers reach the caller. CRT: Restricoes, or "[10];" when empty; with
  // OperacaoCRT 201 the value is pre-set for fields 146 and 147. CHQ: Restricoes, or "[15;25]";
  // fields 501, 502, 506 and 517 pre-set from its arguments. CNC: starts with value 0 and pre-sets
  // 146, 147 (Valor), 515 (DataHoraTransacao as DDMMYYYY) and 516 (NSU). DocumentoVinculado,
  // Moeda and Rede take no part: the document sent is the one IniciarFuncao makes.

  void ATV() override;
  bool ADM() override;
  bool CRT(platform::Currency Valor, const std::string& IndiceFPG_ECF,
           const std::string& NumeroCartao, const std::string& DataVencimento,
           const std::string& CVV, const std::string& QtdParcela,
           const std::string& DocumentoVinculado, int Moeda) override;
  bool CHQ(platform::Currency Valor, const std::string& IndiceFPG_ECF,
           const std::string& DocumentoVinculado, const std::string& CMC7, char TipoPessoa,
           const std::string& DocumentoPessoa, platform::TDateTime DataCheque,
           const std::string& Banco, const std::string& Agencia, const std::string& AgenciaDC,
           const std::string& Conta, const std::string& ContaDC, const std::string& Cheque,
           const std::string& ChequeDC, const std::string& Compensacao) override;
  bool CNC(const std::string& Rede, const std::string& NSU, platform::TDateTime DataHoraTransacao,
           platform::Currency Valor) override;
  // FinalizarTransacao(true, DocumentoVinculado); the other arguments take no part.
  void CNF(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
           const std::string& DocumentoVinculado) override;
  // FinalizarTransacao(false, DocumentoVinculado); the other arguments take no part.
  void NCN(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
           platform::Currency Valor, const std::string& DocumentoVinculado) override;
  // Ends the library transaction of the last dialogue: empties Respostas and the started state.
  // After a reprint, nothing more. When the response holds receipt lines and the component has
  // not confirmed already: a confirmation first fires OnComandaImpressao, and a result of 0
  // (not printed) turns it into an undo; then FinalizaTransacaoSiTefInterativo gets the
  // decision, the document, the date and the time. An undone transaction shows "Transação
  // \"TEF\" não efetuada."; a confirmed refund asks the operator to keep the receipt.
  void FinalizarTransacao(bool Confirma, const platform::AnsiString& DocumentoVinculado) override;

  // Throws EYrCliSiTefErro "Nenhuma Requisição Iniciada" when no function was started since the
  // last FinalizarTransacao.
  void VerificaRequisicaoIniciada() override;
  // After ATV, ADM, CNC: a response with receipt lines joins the pending list, is printed in a
  // management report and announced (OnDepoisConfirmarTransacoes); the list is emptied after.
  void ProcessarResposta() override;
  // After CRT, CHQ: the approved response is backed up and joins the pending list; with
  // AutoEfetuarPagamento the payment is registered in the fiscal printer; once the balance is
  // paid (AutoFinalizarCupom) the receipts are printed and the transactions confirmed. True.
  bool ProcessarRespostaPagamento(const std::string& IndiceFPG_ECF,
                                  platform::Currency Valor) override;
  // Reads the loyalty card through the library's LeTrilha3 dialogue; the identifier goes to the
  // component's IDAmigo. `AResposta` is not written. The library's final code.
  int LerTrilha3(platform::AnsiString& AResposta) override;
  // Reads a card directly (LeCartaoDiretoEx); its tracks go to the component's IDAmigo. The
  // library's result.
  int LerCartaoSeguro() override;

  // --- The dialogue ---

  // Starts library function `Modalidade` (three-letter code `Funcao`, amount `Valor`,
  // restrictions `Restricoes`): clears the response and writes the request's bookkeeping lines
  // into it (899-100 to 899-103), logs the start and returns the library's result. Throws
  // EYrCliSiTefErro "Requisição anterior não concluida" (calling nothing) while a dialogue waits.
  int IniciarFuncao(int Modalidade, const platform::AnsiString& Funcao, platform::Currency Valor,
                    const platform::AnsiString& Restricoes);
  // Runs the dialogue until the library returns a final code, and returns it. The typed-card
  // arguments come from CRT (empty otherwise; QtdParcela "0"). The response's content is turned
  // into properties at the end, also when an event handler's exception ends the dialogue (the
  // exception then reaches the caller). An unassigned event answers nothing: a menu chooses no
  // option (the library gets Continua -1), a prompt keeps its pre-set answer, a wait goes on.
  // The answers to the card number, expiry and security code (fields 512, 513, 514) reach the
  // library only: the log and the response hold as many "*" instead. An answer longer than
  // 20000 bytes is cut to fit the buffer, and the cut logged.
  int ContinuarFuncao(bool LeituraIDAmigo, const std::string& NumeroCartao,
                      const std::string& DataVencimento, const std::string& CVV,
                      const std::string& QtdParcela);
  // Shows the message of final code `STS` (not 0) with opmExcept.
  void ExibirErro(int STS);
  // The library's text with every "@" and then every "/n" turned into a line break (CR LF).
  static std::string FormatarMensagem(const std::string& Mensagem);

  // --- Settings. Byte texts are Windows-1252 (convert with platform::ToAnsi). ---

  bool ModoServico() const { return fModoServico; }
  // True: no message box is ever shown; messages go to the component's DoExibeMsg.
  void SetModoServico(bool value) { fModoServico = value; }
  const platform::AnsiString& EnderecoIP() const { return fEnderecoIP; }
  void SetEnderecoIP(platform::AnsiString value) { fEnderecoIP = std::move(value); }
  const platform::AnsiString& CodigoLoja() const { return fCodigoLoja; }
  void SetCodigoLoja(platform::AnsiString value) { fCodigoLoja = std::move(value); }
  const platform::AnsiString& NumeroTerminal() const { return fNumeroTerminal; }
  void SetNumeroTerminal(platform::AnsiString value) { fNumeroTerminal = std::move(value); }
  const platform::AnsiString& Operador() const { return fOperador; }
  void SetOperador(platform::AnsiString value) { fOperador = std::move(value); }
  // Configuration parameters, one per line (text); the setter copies the lines.
  const std::vector<std::string>& ParametrosAdicionais() const { return fParametrosAdicionais; }
  void SetParametrosAdicionais(const std::vector<std::string>& value) {
    fParametrosAdicionais = value;
  }
  // Restrictions ADM, CRT and CHQ pass to the library ("{DevolveStringQRCode=1}": QR codes come
  // back to the application).
  const platform::AnsiString& Restricoes() const { return fRestricoes; }
  void SetRestricoes(platform::AnsiString value) { fRestricoes = std::move(value); }
  // Library function codes of the operations.
  int OperacaoATV() const { return fOperacaoATV; }
  void SetOperacaoATV(int value) { fOperacaoATV = value; }
  int OperacaoADM() const { return fOperacaoADM; }
  void SetOperacaoADM(int value) { fOperacaoADM = value; }
  int OperacaoCRT() const { return fOperacaoCRT; }
  void SetOperacaoCRT(int value) { fOperacaoCRT = value; }
  int OperacaoCHQ() const { return fOperacaoCHQ; }
  void SetOperacaoCHQ(int value) { fOperacaoCHQ = value; }
  int OperacaoCNC() const { return fOperacaoCNC; }
  void SetOperacaoCNC(int value) { fOperacaoCNC = value; }
  int OperacaoReImpressao() const { return fOperacaoReImpressao; }
  void SetOperacaoReImpressao(int value) { fOperacaoReImpressao = value; }
  // Folder of the library (text); empty: the bare file name, found by the system's search order.
  const std::string& PathDLL() const { return fPathDLL; }
  void SetPathDLL(std::string value) { fPathDLL = std::move(value); }
  // The file the library is loaded from: PathDLL trimmed, with a path delimiter when it has
  // none, followed by "CliSiTef32I.dll".
  std::string CaminhoDLL() const;
  // Pre-set answers, one line per field: code "=" answer (text). Emptied by FinalizarTransacao.
  std::vector<std::string>& Respostas() { return fRespostas; }
  // The known transaction being cancelled: the dialogue answers fields 515, 516 and 146 from
  // these while CancelandoTransacaoTEF is set.
  bool CancelandoTransacaoTEF() const { return fCancelandoTransacaoTEF; }
  void SetCancelandoTransacaoTEF(bool value) { fCancelandoTransacaoTEF = value; }
  const std::string& CancelandoTransacaoNSU() const { return fCancelandoTransacaoNSU; }
  void SetCancelandoTransacaoNSU(std::string value) { fCancelandoTransacaoNSU = std::move(value); }
  platform::TDateTime CancelandoTransacaoDATA() const { return fCancelandoTransacaoDATA; }
  void SetCancelandoTransacaoDATA(platform::TDateTime value) { fCancelandoTransacaoDATA = value; }
  platform::Currency CancelandoTransacaoVALOR() const { return fCancelandoTransacaoVALOR; }
  void SetCancelandoTransacaoVALOR(platform::Currency value) { fCancelandoTransacaoVALOR = value; }
  // Hash code the library returned (field 800) in the last dialogue; the first one when it
  // returned several.
  const std::string& CodigoHASH() const { return fCodigoHASH; }
  void SetCodigoHASH(std::string value) { fCodigoHASH = std::move(value); }

  // A function was started and not yet finalised; the last dialogue was a reprint, a refund.
  bool IniciouRequisicao() const { return fIniciouRequisicao; }
  bool Reimpressao() const { return fReimpressao; }
  bool Devolucao() const { return fDevolucao; }

 private:
  // The library's entry points, null while unbound.
  struct EntryPoints {
    TConfiguraIntSiTefInterativoEx ConfiguraIntSiTefInterativoEx = nullptr;
    TIniciaFuncaoSiTefInterativo IniciaFuncaoSiTefInterativo = nullptr;
    TLeTrilha3 LeTrilha3 = nullptr;
    TLeCartaoSeguro LeCartaoSeguro = nullptr;
    TLeCartaoDiretoSeguro LeCartaoDiretoSeguro = nullptr;
    TLeCartaoDiretoEx LeCartaoDiretoEx = nullptr;
    TContinuaFuncaoSiTefInterativo ContinuaFuncaoSiTefInterativo = nullptr;
    TFinalizaTransacaoSiTefInterativo FinalizaTransacaoSiTefInterativo = nullptr;
    TEscreveMensagemPermanentePinPad EscreveMensagemPermanentePinPad = nullptr;
    TObtemQuantidadeTransacoesPendentes ObtemQuantidadeTransacoesPendentes = nullptr;
    TVerificaPresencaPinPad VerificaPresencaPinPad = nullptr;
  };
  // What one step of the dialogue works with.
  struct Passo;

  // Binds the eleven entry points in their order; those already bound are kept.
  void CarregarFuncoes();
  template <typename Function>
  void CarregarFuncao(Function& entrada, const char* nome);
  void DescarregarDLL();
  // `entrada`, or EYrCliSiTefErro "Erro ao iniciar \"TEF\"" when it is unbound.
  template <typename Function>
  Function Ligada(Function entrada) const {
    if (entrada == nullptr) throw EYrCliSiTefErro("Erro ao iniciar \"TEF\"");
    return entrada;
  }
  // The file that names the function last started (TYrCliSiTefFuncaoIniciada), written before
  // the library is asked to start one (EYrCliSiTefArquivo "Erro ao gravar o arquivo:..." when it
  // cannot be, and the library is not asked).
  std::string ArquivoFuncaoIniciada() const;
  void GuardarFuncaoIniciada(const TYrCliSiTefFuncaoIniciada& Funcao);
  // True when a whole backup file holds the transaction of document `Documento`.
  bool BackupGuardaDocumento(const std::string& Documento);
  // Deletes that file once the function is settled with the library; a failure is logged.
  void EsquecerFuncaoIniciada();
  // At start-up, for a function no backup holds (not `Guardada`): when the library still has its
  // transaction pending, undoes it (no sale was ever told of it). Then deletes the file. Failures
  // are logged.
  void DesfazerFuncaoInterrompida(const TYrCliSiTefFuncaoIniciada& Funcao, bool Guardada);
  // Shows `mensagem` to the operator when not ModoServico (this build has no window system of
  // its own, so the box is the component's OnExibeMsg with opmOK).
  void MostrarCaixaMensagem(const std::string& mensagem);

  // The pre-set answer for field `codigo` (text), empty when there is none.
  std::string Resposta(int codigo) const;
  // Writes the pre-set answer of field `codigo`; an empty value removes it.
  void DefineResposta(int codigo, const std::string& valor);
  // Starts the function and, when the library opens a dialogue, runs it; shows the message of a
  // final code other than 0. The final code.
  int ExecutarFuncao(int Modalidade, const char* Funcao, platform::Currency Valor,
                     const platform::AnsiString& Restricoes, const std::string& NumeroCartao = "",
                     const std::string& DataVencimento = "", const std::string& CVV = "",
                     const std::string& QtdParcela = "0");
  // The current date "YYYYMMDD" and time "HHNNSS" the library takes.
  void DataHoraAtual(std::string& data, std::string& hora) const;
  // `valor` with two decimals and the regional decimal separator.
  std::string ValorComDecimais(platform::Currency valor) const;

  // The dialogue's steps (YrCliSiTefCliSiTefDialogo.cpp).
  void ExecutarComando(Passo& passo);
  void MostrarMenu(Passo& passo);
  void GuardarCampo(Passo& passo);
  void LerCampo(Passo& passo);
  void LerCampoCheque(Passo& passo);
  void LerCampoValor(Passo& passo);
  void ObterValorOperador(Passo& passo);
  void ObterCampo(Passo& passo, TYrCliSiTefCliSiTefOperacaoCampo operacao);
  void RemoverMensagens();
  // Ends the dialogue: unlock, log the response's content, derive its properties, not waiting.
  void FinalizarDialogo();
  // Tells the library to stop the function in progress (Continua -1 until it ends it), for a
  // dialogue the service leaves because an event failed.
  void InterromperFuncao(TContinuaFuncaoSiTefInterativo continuar);

  std::shared_ptr<CliSiTefLibraryBinder> fBinder;
  EntryPoints fFuncoes;
  TYrCliSiTefRespCliSiTef* fRespCliSiTef;
  // The dialogue's buffer, used again by every step.
  std::unique_ptr<std::array<char, kTamanhoBuffer>> fBuffer;

  bool fModoServico = false;
  bool fIniciouRequisicao = false;
  bool fReimpressao = false;
  bool fDevolucao = false;
  platform::AnsiString fEnderecoIP;
  platform::AnsiString fCodigoLoja;
  platform::AnsiString fNumeroTerminal;
  platform::AnsiString fOperador;
  std::vector<std::string> fParametrosAdicionais;
  platform::AnsiString fRestricoes;
  int fOperacaoATV = 111;
  int fOperacaoADM = 110;
  int fOperacaoCRT = 0;
  int fOperacaoCHQ = 1;
  int fOperacaoCNC = 200;
  int fOperacaoReImpressao = 112;
  std::string fPathDLL;
  std::vector<std::string> fRespostas;
  bool fCancelandoTransacaoTEF = false;
  std::string fCancelandoTransacaoNSU;
  platform::TDateTime fCancelandoTransacaoDATA = 0;
  platform::Currency fCancelandoTransacaoVALOR;
  std::string fCodigoHASH;
};
