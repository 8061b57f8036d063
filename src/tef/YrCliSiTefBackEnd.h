// The base class of every TEF back-end that the component TYrCliSiTef drives: the request and
// response records, the engine log, the life cycle, the confirmation and undo of the transaction
// held in the response, and the printing of a non-payment receipt in a management report.
//
// Ownership: a back-end is created with its component as owner and is owned by the component's
// back-end list (or, outside the list, by whoever created it, who must destroy it before the
// component). It owns its request and its response.
//
// Threads: a back-end serves its component's one caller at a time. Every event it fires goes
// through the component and runs synchronously on the calling thread. ImprimirRelatorio blocks
// while the fiscal-printer events run and, while messages stay on screen, for up to 5 seconds.
//
// The class is itself a complete back-end for a TEF manager that runs as a separate program and
// talks through files (YrCliSiTefTrocaArquivos.cpp): the engine writes the request under a
// temporary name and renames it to ArqReq, the manager acknowledges it with ArqSTS and answers in
// ArqResp. A back-end of another kind overrides the operations its manager performs. Without the
// four file names the exchange is not available: its operations raise EYrCliSiTefErro saying so
// (NaoDisponivel) before they touch anything. The steps of the pending-response flow
// (YrCliSiTefPendentes.cpp) are complete here. The exchange files and the backup files are
// written, read and deleted through the component's FileOperations; the waits sleep on the
// component's Sleeper and measure on its Clock.
//
// The response record is a plain TYrCliSiTefResp unless the constructor is asked for the file
// manager's (TefResponseClass::kTXT): only that one derives the properties of the manager's files
// and lets VerificaResposta check their operation code, identifier and trailer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "TComponent.h"
#include "YrCliSiTefConsts.h"
#include "YrCliSiTefErro.h"
#include "YrCliSiTefReq.h"
#include "YrCliSiTefResp.h"
#include "YrCliSiTefUtil.h"
#include "files.h"

class TYrCliSiTef;

// The class of the response record a back-end creates for itself.
enum class TefResponseClass {
  // TYrCliSiTefResp: content only; VerificaResposta accepts every file.
  kPlain,
  // TYrCliSiTefRespTXT: the keys of a file manager's status and response files.
  kTXT,
};

class TYrCliSiTefClass : public TComponent {
 public:
  // Throws EYrCliSiTefErro "TYrCliSiTefClass deve ser criado por TYrCliSiTef" when `AOwner` is
  // not a TYrCliSiTef. Sets the owner's EstadoReq and EstadoResp to their "none" states (which
  // fires the owner's events when they change). `resposta` chooses the class of Resp.
  explicit TYrCliSiTefClass(TComponent* AOwner,
                            TefResponseClass resposta = TefResponseClass::kPlain);
  ~TYrCliSiTefClass() override;

  // Appends "-- dd/mm hh:nn:ss:zzz - " + AString + "\r\n" (local time of the component's clock)
  // to ArqLOG, converted to Windows-1252. Nothing when ArqLOG is empty; a file that cannot be
  // written is ignored: logging never fails an operation.
  void GravaLog(const std::string& AString) const;
  // Throws EYrCliSiTefGPNaoInicializado "Gerenciador Padrão: <Name> não foi inicializado" when
  // not initialised.
  void VerificaInicializado() const;
  // A new empty response for a back-end kind: the CliSiTef response (field mapping of the library)
  // for gpCliSiTef, the response of a file-exchange manager for every other kind.
  std::unique_ptr<TYrCliSiTefResp> CriarResp(TYrCliSiTefTipo Tipo) const;

  // --- Virtual operations, in the order of the back-end interface ---

  // Setter of NumVias; stores the value.
  virtual void SetNumVias(int Value);
  // --- File exchange. Each request needs the back-end initialised and the four file names. ---

  // Starts a request: refuses one while another waits for the manager (std::runtime_error
  // "Requisição anterior não concluida"), confirms the earlier card and cheque payments before a
  // CRT or CHQ with MultiplosCartoes, checks that the manager is active (unless Header is "ATV"),
  // empties the request and the response, deletes the four exchange files (EYrCliSiTefArquivo when
  // one survives), and writes the request (Header, identifier) to ArqTmp. The identifier is `ID`
  // when above 0, else the previous one + 1.
  virtual void IniciarRequisicao(const std::string& Header, int ID);
  // Writes the point-of-sale identification lines 701, 716 and 706 into the request.
  virtual void GravaIdentificacao();
  // Fires OnAntesFinalizarRequisicao, adds the trailer 999-999, writes ArqTmp to disk and renames
  // it to ArqReq (EYrCliSiTefArquivo "Erro ao Renomear..."), then waits up to EsperaSTS seconds for
  // the manager's acknowledgement ArqSTS, firing OnAguardaResp at every check (its Interromper ends
  // the wait). No acknowledgement: EYrCliSiTefGPNaoResponde "O gerenciador padrão <Name> não está
  // ativo !". One for another request: EYrCliSiTefSTSInvalido, ArqResp deleted.
  virtual void FinalizarRequisicao();
  // True unless Resp is a TYrCliSiTefRespTXT whose operation code or identifier differ from the
  // request's, or that has no trailer.
  virtual bool VerificaResposta();
  // Waits, without time limit, for the manager's ArqResp, firing OnAguardaResp at every check;
  // a file of another request (or without trailer) is logged, deleted and waited for again (a
  // file that cannot be deleted raises EYrCliSiTefArquivo). When OnAguardaResp interrupts the wait
  // without a valid file: EYrCliSiTefArquivo "Arquivo: \r\n<ArqResp>\r\nnão encontrado". Deletes
  // ArqReq in every case.
  virtual void LerRespostaRequisicao();
  // Ends the response: deletes ArqResp when asked (EYrCliSiTefArquivo when it survives) and
  // empties the request and the response.
  virtual void FinalizarResposta(bool ApagarArqResp);
  // Writes Resp durably to the first free backup file "YrCliSiTef_<Name>_NNN.tef" (NNN from 001)
  // in the component's PathBackup, sets Resp's ArqBackup and returns the name in `ArquivoBackup`.
  // Throws std::runtime_error when the file cannot be written.
  virtual void CopiarResposta(std::string& ArquivoBackup);
  // CopiarResposta for an approved payment: when the backup cannot be written the transaction is
  // undone (NCN) and EYrCliSiTefArquivo "Erro ao gravar o arquivo:" follows.
  void CopiarRespostaOuDesfazer(std::string& ArquivoBackup);
  virtual void ProcessarResposta();
  // Registers an approved payment of a file manager: reads the response (LerRespostaRequisicao);
  // when approved, writes its backup file, adds a copy to the pending list, registers it in the
  // fiscal printer when AutoEfetuarPagamento (undoing the pending transactions when the operator
  // gives up), and prints and confirms the receipts when AutoFinalizarCupom and nothing is left to
  // pay; when refused, may undo the pending transactions at the operator's word. Returns whether
  // the response was approved.
  virtual bool ProcessarRespostaPagamento(const std::string& IndiceFPG_ECF,
                                          platform::Currency Valor);
  // Throws EYrCliSiTefErro "Nenhuma Requisição Iniciada" when the request has no Header.
  virtual void VerificaRequisicaoIniciada();
  // Prints the receipt of a non-payment operation (Resp) in a management report of the fiscal
  // printer, NumVias copies, asking the operator to retry while the printer fails. When a backup
  // file was written for it (SalvarArquivoBackup), the transaction is confirmed when printed and
  // undone when not, and the file deleted. Throws EYrCliSiTefECF "Impressão de Relatório Falhou"
  // when the operator gives up; exceptions other than EYrCliSiTefECF leave at once.
  virtual void ImprimirRelatorio();
  // Start-up recovery: confirms (CNF) each transaction found in this back-end's backup files that
  // was not confirmed, finishes the undo of those whose undo was decided, reports the confirmed
  // ones through OnDepoisConfirmarTransacoes (Pendente set), deletes their files and asks the
  // operator to reprint the last receipt. The failure of one file is logged and its file kept.
  // The component's TransacaoConfirmada is set while it runs, and cleared when it ends.
  virtual void ConfirmarTransacoesBackup();
  // The checks before a card or cheque payment of `Valor`: above 0 ("Valor inválido"), within the
  // balance plus TrocoMaximo, within NumeroMaximoCartoes operations with MultiplosCartoes, the
  // last one equal to the balance (std::runtime_error with the engine's messages). Sets the
  // pending list's SaldoAPagar to the value rounded to cents.
  virtual void VerificaValorPagamento(platform::Currency Valor);
  // Start and end of the back-end; Inicializado := True / False runs them. Inicializar (nothing
  // when initialised) deletes the request, temporary and status files, drops a leftover response
  // whose status is "FF", undoes every other leftover and the backup files
  // (CancelarTransacoesPendentesClass), then checks that the manager is active (VerificaAtivo).
  // DesInicializar marks the back-end not initialised and logs "<Name> DesInicializado".
  virtual void Inicializar();
  virtual void DesInicializar();
  // Card reading: a back-end without its own hands the request to the component's current
  // back-end; when that is this back-end, there is no card reader and the call raises.
  virtual int LerTrilha3(platform::AnsiString& AResposta);
  virtual int LerCartaoSeguro();
  // Starts GPExeName without arguments, without waiting for it, sleeps 2 seconds and restores the
  // application's focus. EYrCliSiTefErro without GPExeName; needs the back-end initialised.
  virtual void AtivarGP();
  // ATV; when the manager does not answer and AutoAtivarGP is set, tells the operator, starts the
  // manager and runs ATV again (its failure then reaches the caller); without AutoAtivarGP the
  // silence is ignored.
  virtual void VerificaAtivo();
  // Undoes the transactions found in this back-end's backup files (and its ArqResp): NCN for an
  // unconfirmed one (or a cheque), CNC for a confirmed one; one fiscal document is undone once.
  // A file whose undo fails is kept, and the failure logged; a confirmed payment's file is never
  // deleted unless its cancellation succeeded.
  virtual void CancelarTransacoesPendentesClass();
  // A backup file whose response (just read from it) cannot be recovered (MotivoBackupInvalido)
  // is renamed aside and a warning logged with the reason; true then, and the file is neither
  // confirmed, undone nor reported. When even the rename fails the file stays, logged, and is
  // skipped all the same.
  bool PosToDeLado(const std::string& arquivo, const TYrCliSiTefResp& resp);
  // Confirms the earlier unconfirmed card and cheque responses of this kind in the pending list,
  // marks their backup files confirmed and deletes their response files; they stay in the list.
  virtual void ConfirmarTransacoesAnteriores();
  // The operations of the file manager. ATV, CNF and NCN end with the acknowledgement; ADM and
  // both CNC read the response, print its receipt in a management report and return whether it
  // was approved; CRT and CHQ check the value and register the payment
  // (ProcessarRespostaPagamento). NCN tells the operator the transaction was undone.
  virtual void ATV();
  virtual bool ADM();
  virtual bool CRT(platform::Currency Valor, const std::string& IndiceFPG_ECF,
                   const std::string& NumeroCartao, const std::string& DataVencimento,
                   const std::string& CVV, const std::string& QtdParcela,
                   const std::string& DocumentoVinculado, int Moeda);
  virtual bool CHQ(platform::Currency Valor, const std::string& IndiceFPG_ECF,
                   const std::string& DocumentoVinculado, const std::string& CMC7, char TipoPessoa,
                   const std::string& DocumentoPessoa, platform::TDateTime DataCheque,
                   const std::string& Banco, const std::string& Agencia,
                   const std::string& AgenciaDC, const std::string& Conta,
                   const std::string& ContaDC, const std::string& Cheque,
                   const std::string& ChequeDC, const std::string& Compensacao);
  // Undoes the transaction held in Resp: NCN with its Rede, NSU, Finalizacao, ValorTotal and
  // DocumentoVinculado. A class that overrides one form of NCN, CNF or CNC must bring the other
  // into scope (using TYrCliSiTefClass::NCN;).
  virtual void NCN();
  virtual void NCN(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
                   platform::Currency Valor, const std::string& DocumentoVinculado);
  // Confirms the transaction held in Resp: CNF with its Rede, NSU, Finalizacao and
  // DocumentoVinculado.
  virtual void CNF();
  virtual void CNF(const std::string& Rede, const std::string& NSU, const std::string& Finalizacao,
                   const std::string& DocumentoVinculado);
  // Cancels the transaction held in Resp through the file exchange (never through the CNC with
  // arguments).
  virtual bool CNC();
  virtual bool CNC(const std::string& Rede, const std::string& NSU,
                   platform::TDateTime DataHoraTransacao, platform::Currency Valor);
  // Confirms (true) or undoes (false) the library transaction in progress; the component's
  // ConfirmarTransacao reaches the library back-end through it. No manager of this class has it.
  virtual void FinalizarTransacao(bool Confirma, const platform::AnsiString& DocumentoVinculado);

  // --- Properties ---

  const std::string& ArqLOG() const { return fArqLOG; }
  void SetArqLOG(std::string value) {
    fArqLOG = std::move(value);
    fCaminhoLOG = platform::Utf8Path(fArqLOG);
  }
  // File names of the file exchange and the manager's executable; stored trimmed.
  const std::string& ArqReq() const { return fArqReq; }
  void SetArqReq(const std::string& value) { fArqReq = Trim(value); }
  const std::string& ArqTmp() const { return fArqTmp; }
  void SetArqTmp(const std::string& value) { fArqTmp = Trim(value); }
  const std::string& ArqResp() const { return fArqResp; }
  void SetArqResp(const std::string& value) { fArqResp = Trim(value); }
  const std::string& ArqSTS() const { return fArqSTS; }
  void SetArqSTS(const std::string& value) { fArqSTS = Trim(value); }
  const std::string& GPExeName() const { return fGPExeName; }
  void SetGPExeName(const std::string& value) { fGPExeName = Trim(value); }
  bool AutoAtivarGP() const { return fAutoAtivarGP; }
  void SetAutoAtivarGP(bool value) { fAutoAtivarGP = value; }
  int EsperaSTS() const { return fEsperaSTS; }
  void SetEsperaSTS(int value) { fEsperaSTS = value; }
  bool Habilitado() const { return fHabilitado; }
  void SetHabilitado(bool value) { fHabilitado = value; }
  bool Inicializado() const { return fpInicializado; }
  // True runs Inicializar, False runs DesInicializar (also when the state already matches).
  void SetInicializado(bool value);
  TYrCliSiTefReq& Req() const { return *fpReq; }
  TYrCliSiTefResp& Resp() const { return *fpResp; }
  TYrCliSiTefTipo Tipo() const { return fpTipo; }
  int NumVias() const { return fpNumVias; }
  bool AguardandoResposta() const { return fpAguardandoResposta; }
  // True once the last confirmation (CNF) reached the TEF side, whatever failed after it in the
  // same call: such a transaction is confirmed and may never be undone.
  bool ConfirmacaoEnviada() const { return fConfirmacaoEnviada; }

  // The component that owns this back-end.
  TYrCliSiTef& YrCliSiTef() const { return fYrCliSiTef; }

 protected:
  // Throws EYrCliSiTefErro: `Operacao` is not available in this back-end.
  [[noreturn]] void NaoDisponivel(const std::string& Operacao) const;

  bool fpInicializado = false;
  std::unique_ptr<TYrCliSiTefReq> fpReq;
  std::unique_ptr<TYrCliSiTefResp> fpResp;
  TYrCliSiTefTipo fpTipo = TYrCliSiTefTipo::gpNenhum;
  // Last request identifier; starts at the seconds elapsed since local midnight.
  int32_t fpIDSeq = 0;
  int32_t fpNumVias = 2;
  bool fpAguardandoResposta = false;
  bool fConfirmacaoEnviada = false;
  // Write a backup file of the response before printing a management report.
  bool fpSalvarArquivoBackup = true;

 private:
  // One attempt at printing the report: frees the printer, shows the special texts, prints the
  // copies and waits while the texts stay on screen. Throws EYrCliSiTefECF when the printer
  // fails; the texts are removed in every case.
  void ImprimirRelatorioUmaVez();
  // NaoDisponivel(Operacao) unless the four exchange files are named.
  void VerificaArquivosDeTroca(const std::string& Operacao) const;
  // Sets AguardandoResposta, then sleeps EsperaSleep and fires OnAguardaResp(Arquivo, segundos(),
  // Interromper) until `parar` holds or Interromper is set; returns Interromper. When an
  // exception leaves the wait, FimDaEspera runs before it is passed on.
  bool Aguardar(const std::string& Arquivo, const std::function<int()>& segundos,
                const std::function<bool()>& parar);
  // Clears AguardandoResposta and fires OnAguardaResp(Arquivo, -1, Interromper).
  void FimDaEspera(const std::string& Arquivo, bool& Interromper);
  // ADM and both CNC after their request lines: the exchange, the response and its receipt.
  bool ConcluirOperacao();

  std::string fArqLOG;
  std::filesystem::path fCaminhoLOG;  // fArqLOG as a path, made once for every line
  std::string fArqReq;
  std::string fArqTmp;
  std::string fArqResp;
  std::string fArqSTS;
  bool fAutoAtivarGP = true;
  int32_t fEsperaSTS = 7;
  std::string fGPExeName;
  bool fHabilitado = false;
  TYrCliSiTef& fYrCliSiTef;
};

// The component's back-ends (owning).
class TYrCliSiTefClassList : public ObjectList<TYrCliSiTefClass> {};
