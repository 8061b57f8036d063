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
  // Size of the dialogue buffer, its terminating zero included.
  static constexpr int kTamanhoBuffer = 20001;
  // The results of the library that mean "go on with the dialogue".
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
  // backup files by an earlier run (ConfirmarTransacoesBackup).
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
  // Hash code the library returned (field 800); kept while not empty.
  const std::string& CodigoHASH() const { return fCodigoHASH; }
  void SetCodigoHASH(std::string value) { fCodigoHASH = std::move(value); }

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
  // Binds the eleven entry points in their order; those already bound are kept.
  void CarregarFuncoes();
  template <typename Function>
  void CarregarFuncao(Function& entrada, const char* nome);
  void DescarregarDLL();
  // `entrada`, or EYrCliSiTefErro "Erro ao iniciar \"TEF\"" when it is unbound.
  template <typename Function>
  Function Ligada(Function entrada) const;
  // Shows `mensagem` to the operator when not ModoServico (this build has no window system of
  // its own, so the box is the component's OnExibeMsg with opmOK).
  void MostrarCaixaMensagem(const std::string& mensagem);

  std::shared_ptr<CliSiTefLibraryBinder> fBinder;
  EntryPoints fFuncoes;
  TYrCliSiTefRespCliSiTef* fRespCliSiTef;

  bool fModoServico = false;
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
