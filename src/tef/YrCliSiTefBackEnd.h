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
// The operations of the TEF manager that talks through files are not available in this class:
// they raise EYrCliSiTefErro saying so (NaoDisponivel). A back-end overrides the operations its
// manager performs. The steps of the pending-response flow (YrCliSiTefPendentes.cpp) are complete
// here; their backup files are written and deleted through the component's FileOperations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "TComponent.h"
#include "YrCliSiTefConsts.h"
#include "YrCliSiTefErro.h"
#include "YrCliSiTefReq.h"
#include "YrCliSiTefResp.h"
#include "YrCliSiTefUtil.h"

class TYrCliSiTef;

class TYrCliSiTefClass : public TComponent {
 public:
  // Throws EYrCliSiTefErro "TYrCliSiTefClass deve ser criado por TYrCliSiTef" when `AOwner` is
  // not a TYrCliSiTef. Sets the owner's EstadoReq and EstadoResp to their "none" states (which
  // fires the owner's events when they change).
  explicit TYrCliSiTefClass(TComponent* AOwner);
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
  virtual void IniciarRequisicao(const std::string& Header, int ID);
  virtual void GravaIdentificacao();
  virtual void FinalizarRequisicao();
  virtual bool VerificaResposta();
  virtual void LerRespostaRequisicao();
  virtual void FinalizarResposta(bool ApagarArqResp);
  // Writes Resp durably to the first free backup file "YrCliSiTef_<Name>_NNN.tef" (NNN from 001)
  // in the component's PathBackup, sets Resp's ArqBackup and returns the name in `ArquivoBackup`.
  // Throws std::runtime_error when the file cannot be written.
  virtual void CopiarResposta(std::string& ArquivoBackup);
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
  // Start and end of the back-end; Inicializado := True / False runs them. DesInicializar marks
  // the back-end not initialised and logs "<Name> DesInicializado".
  virtual void Inicializar();
  virtual void DesInicializar();
  // Card reading: a back-end without its own hands the request to the component's current
  // back-end; when that is this back-end, there is no card reader and the call raises.
  virtual int LerTrilha3(platform::AnsiString& AResposta);
  virtual int LerCartaoSeguro();
  virtual void AtivarGP();
  virtual void VerificaAtivo();
  // Undoes the transactions found in this back-end's backup files (and its ArqResp): NCN for an
  // unconfirmed one (or a cheque), CNC for a confirmed one; one fiscal document is undone once.
  // A file whose undo fails is kept, and the failure logged; a confirmed payment's file is never
  // deleted unless its cancellation succeeded.
  virtual void CancelarTransacoesPendentesClass();
  // Confirms the earlier unconfirmed card and cheque responses of this kind in the pending list,
  // marks their backup files confirmed and deletes their response files; they stay in the list.
  virtual void ConfirmarTransacoesAnteriores();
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
  // Cancels the transaction held in Resp through the file exchange.
  virtual bool CNC();
  virtual bool CNC(const std::string& Rede, const std::string& NSU,
                   platform::TDateTime DataHoraTransacao, platform::Currency Valor);
  // Confirms (true) or undoes (false) the library transaction in progress; the component's
  // ConfirmarTransacao reaches the library back-end through it. No manager of this class has it.
  virtual void FinalizarTransacao(bool Confirma, const platform::AnsiString& DocumentoVinculado);

  // --- Properties ---

  const std::string& ArqLOG() const { return fArqLOG; }
  void SetArqLOG(std::string value) { fArqLOG = std::move(value); }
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
  // Write a backup file of the response before printing a management report.
  bool fpSalvarArquivoBackup = true;

 private:
  // One attempt at printing the report: frees the printer, shows the special texts, prints the
  // copies and waits while the texts stay on screen. Throws EYrCliSiTefECF when the printer
  // fails; the texts are removed in every case.
  void ImprimirRelatorioUmaVez();

  std::string fArqLOG;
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
