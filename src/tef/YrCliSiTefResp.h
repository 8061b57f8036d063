// The response record of one TEF transaction. Its content (key/value lines) is the source of
// truth; the typed properties are derived from it by ConteudoToProperty, which the base class
// leaves empty and the subclasses TYrCliSiTefRespCliSiTef and TYrCliSiTefRespTXT implement.
// Properties hold text (UTF-8); the content holds byte text.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "YrCliSiTefArquivo.h"
#include "YrCliSiTefConsts.h"
#include "YrCliSiTefUtil.h"

// One instalment; a new one is zeroed.
class TYrCliSiTefRespParcela {
 public:
  platform::TDateTime Vencimento() const { return fVencimento; }
  void SetVencimento(platform::TDateTime value) { fVencimento = value; }
  platform::Currency Valor() const { return fValor; }
  void SetValor(platform::Currency value) { fValor = value; }
  const std::string& NSUParcela() const { return fNSUParcela; }
  void SetNSUParcela(std::string value) { fNSUParcela = std::move(value); }

 private:
  platform::TDateTime fVencimento = 0;
  platform::Currency fValor;
  std::string fNSUParcela;
};

// The instalments of a response (owning).
class TYrCliSiTefRespParcelas : public ObjectList<TYrCliSiTefRespParcela> {};

class TYrCliSiTefResp {
 public:
  // `clock` gives the current year to the dates read without one; it must outlive the response.
  explicit TYrCliSiTefResp(const platform::Clock& clock = platform::SystemClock::Instance());
  virtual ~TYrCliSiTefResp() = default;
  TYrCliSiTefResp(const TYrCliSiTefResp&) = delete;
  TYrCliSiTefResp& operator=(const TYrCliSiTefResp&) = delete;

  // Empties the content, the instalments, both receipt copies and every property derived from
  // the content. TipoGP, Pendente and fMsgImpressao are not derived from the content and stay.
  void Clear();
  // Replaces the content with a copy of `Source`'s lines and derives the properties again
  // (ConteudoToProperty of this object's class); also copies ArqBackup and TipoGP.
  void Assign(const TYrCliSiTefResp& Source);
  // Clear, load the content from the file (TYrCliSiTefArquivo::LeArquivo, same errors), then
  // ConteudoToProperty.
  void LeArquivo(const std::string& NomeArquivo);
  // The content's LeInformacao: valid until the next lookup on the content.
  TYrCliSiTefInformacao& LeInformacao(int Identificacao, int Sequencia);

  // True in the base class.
  virtual bool TransacaoAprovada() const;
  // Derives the properties from the content; nothing in the base class.
  virtual void ConteudoToProperty();

  TYrCliSiTefArquivo& Conteudo() { return *fpConteudo; }
  const TYrCliSiTefArquivo& Conteudo() const { return *fpConteudo; }
  TYrCliSiTefRespParcelas& Parcelas() { return *fpParcelas; }
  const TYrCliSiTefRespParcelas& Parcelas() const { return *fpParcelas; }
  std::vector<std::string>& ImagemComprovante1aVia() { return fpImagemComprovante1aVia; }
  const std::vector<std::string>& ImagemComprovante1aVia() const {
    return fpImagemComprovante1aVia;
  }
  std::vector<std::string>& ImagemComprovante2aVia() { return fpImagemComprovante2aVia; }
  const std::vector<std::string>& ImagemComprovante2aVia() const {
    return fpImagemComprovante2aVia;
  }

  // Setters that also write their bookkeeping line, so that a response written to a backup file
  // and read back keeps them: 899-001 "S"/"N", 899-002 the index (an empty one removes the line),
  // 899-003 the order in decimal, 899-005 the sale a payment was made for.
  bool CNFEnviado() const { return fpCNFEnviado; }
  void SetCNFEnviado(bool value);
  const std::string& IndiceFPG_ECF() const { return fpIndiceFPG_ECF; }
  void SetIndiceFPG_ECF(const std::string& value);
  int OrdemPagamento() const { return fpOrdemPagamento; }
  void SetOrdemPagamento(int value);
  // The document the sales system gave the payment operation (its sale id). The document sent to
  // the library is another one, so a payment recovered from its backup after a restart needs this
  // line to be reported under its own sale. Empty in files written before it existed.
  const std::string& DocumentoVenda() const { return fpDocumentoVenda; }
  void SetDocumentoVenda(const std::string& value);
  // What the library did, told by its dialogue's fields whatever the request that started it, so
  // a response recovered from its backup tells the same. A reprint returned a reprint field (56,
  // 57, 58); a reversal of an earlier payment was asked for the original transaction's date or
  // NSU (515, 516) or returned the refund field (110); anything else that returned an NSU or an
  // authorisation code moved money as a payment; what returned neither (a communication test)
  // moved nothing.
  bool Reimpressao() const { return fpReimpressao; }
  bool Cancelamento() const { return fpCancelamento; }
  bool HouveTransacao() const {
    return !fpNSU.empty() || !fpNSUComprovante.empty() || !fpCodigoAutorizacaoTransacao.empty();
  }

  // Stored trimmed.
  const std::string& ArqBackup() const { return fpArqBackup; }
  void SetArqBackup(const std::string& value) { fpArqBackup = Trim(value); }
  const std::string& ArqRespPendente() const { return fpArqRespPendente; }
  void SetArqRespPendente(std::string value) { fpArqRespPendente = std::move(value); }
  TYrCliSiTefTipo TipoGP() const { return fpTipoGP; }
  void SetTipoGP(TYrCliSiTefTipo value) { fpTipoGP = value; }
  bool Pendente() const { return fpPendente; }
  void SetPendente(bool value) { fpPendente = value; }

  const std::string& Agencia() const { return fpAgencia; }
  const std::string& AgenciaDC() const { return fpAgenciaDC; }
  const std::string& Autenticacao() const { return fpAutenticacao; }
  const std::string& Banco() const { return fpBanco; }
  const std::string& Cheque() const { return fpCheque; }
  const std::string& ChequeDC() const { return fpChequeDC; }
  const std::string& CMC7() const { return fpCMC7; }
  const std::string& CodigoAutorizacaoTransacao() const { return fpCodigoAutorizacaoTransacao; }
  const std::string& Conta() const { return fpConta; }
  const std::string& CodigoHASH() const { return fpCodigoHASH; }
  const std::string& NumeroCartao() const { return fpNumeroCartao; }
  const std::string& Estabelecimento() const { return fpEstabelecimento; }
  const std::string& ContaDC() const { return fpContaDC; }
  platform::TDateTime DataCheque() const { return fpDataCheque; }
  platform::TDateTime DataHoraTransacaoCancelada() const { return fpDataHoraTransacaoCancelada; }
  platform::TDateTime DataHoraTransacaoComprovante() const {
    return fpDataHoraTransacaoComprovante;
  }
  platform::TDateTime DataHoraTransacaoHost() const { return fpDataHoraTransacaoHost; }
  platform::TDateTime DataHoraTransacaoLocal() const { return fpDataHoraTransacaoLocal; }
  platform::TDateTime DataPreDatado() const { return fpDataPreDatado; }
  const std::string& DocumentoPessoa() const { return fpDocumentoPessoa; }
  const std::string& Finalizacao() const { return fpFinalizacao; }
  const std::string& Header() const { return fpHeader; }
  int ID() const { return fpID; }
  int Moeda() const { return fpMoeda; }
  const std::string& NomeAdministradora() const { return fpNomeAdministradora; }
  const std::string& NSU() const { return fpNSU; }
  const std::string& NSUTransacaoCancelada() const { return fpNSUTransacaoCancelada; }
  int NumeroLoteTransacao() const { return fpNumeroLoteTransacao; }
  int QtdLinhasComprovante() const { return fpQtdLinhasComprovante; }
  int QtdParcelas() const { return fpQtdParcelas; }
  const std::string& Rede() const { return fpRede; }
  const std::string& StatusTransacao() const { return fpStatusTransacao; }
  const std::string& TextoEspecialCliente() const { return fpTextoEspecialCliente; }
  const std::string& TextoEspecialOperador() const { return fpTextoEspecialOperador; }
  // "F" natural person, "J" company, a blank when not given.
  char TipoPessoa() const { return fpTipoPessoa; }
  int TipoTransacao() const { return fpTipoTransacao; }
  const std::string& Trailer() const { return fpTrailer; }
  platform::Currency ValorTotal() const { return fpValorTotal; }
  platform::Currency ValorOriginal() const { return fpValorOriginal; }
  platform::Currency Saque() const { return fpSaque; }
  platform::Currency Desconto() const { return fpDesconto; }
  const std::string& DocumentoVinculado() const { return fpDocumentoVinculado; }
  int TipoParcelamento() const { return fpTipoParcelamento; }
  platform::TDateTime DataVencimento() const { return fpDataVencimento; }
  const std::string& Instituicao() const { return fpInstituicao; }
  const std::string& ModalidadePagto() const { return fpModalidadePagto; }
  const std::string& ModalidadePagtoDescrita() const { return fpModalidadePagtoDescrita; }
  const std::string& ModalidadeExtenso() const { return fpModalidadePagtoExtenso; }
  const std::string& CodigoRedeAutorizada() const { return fpCodigoRedeAutorizada; }
  bool Debito() const { return fpDebito; }
  bool Credito() const { return fpCredito; }
  TYrCliSiTefRespParceladoPor ParceladoPor() const { return fpParceladoPor; }
  platform::Currency ValorEntradaCDC() const { return fpValorEntradaCDC; }
  platform::TDateTime DataEntradaCDC() const { return fpDataEntradaCDC; }
  TYrCliSiTefRespTipoOperacao TipoOperacao() const { return fpTipoOperacao; }
  const std::string& Bandeira() const { return fpBandeira; }
  const std::string& CodigoEstabelecimento() const { return fpCodigoEstabelecimento; }
  const std::string& NSUComprovante() const { return fpNSUComprovante; }

  // Receipt lines were stored in the content (set by the CliSiTef response for fields 121/122).
  bool fMsgImpressao = false;

 protected:
  // A property a mapping fills with a line's value as text.
  struct TextField {
    int identificacao;
    std::string TYrCliSiTefResp::*property;
  };
  // Sets the property `fields` gives for `identificacao` to `value` (byte text) as text; false
  // when `fields` has none.
  bool ApplyText(std::span<const TextField> fields, int identificacao,
                 const platform::AnsiString& value);
  // The properties of the 899 bookkeeping lines, shared by both mappings: sequence 1
  // CNFEnviado, 2 IndiceFPG_ECF, 3 OrdemPagamento, 5 DocumentoVenda. False for any other line
  // (6, the request's cancellation mark of older files, is left unread: the fields tell).
  bool ApplyBookkeeping(int sequencia, const TYrCliSiTefInformacao& value);

  std::string fpAgencia;
  std::string fpAgenciaDC;
  std::string fpAutenticacao;
  std::string fpArqBackup;
  std::string fpDocumentoVenda;
  std::string fpArqRespPendente;
  std::string fpBanco;
  std::string fpCheque;
  std::string fpChequeDC;
  std::string fpCMC7;
  bool fpCNFEnviado = false;
  bool fpCancelamento = false;
  bool fpReimpressao = false;
  std::string fpCodigoAutorizacaoTransacao;
  std::string fpConta;
  std::string fpCodigoHASH;
  std::string fpNumeroCartao;
  std::string fpEstabelecimento;
  std::string fpContaDC;
  std::unique_ptr<TYrCliSiTefArquivo> fpConteudo;
  platform::TDateTime fpDataCheque = 0;
  platform::TDateTime fpDataHoraTransacaoCancelada = 0;
  platform::TDateTime fpDataHoraTransacaoComprovante = 0;
  platform::TDateTime fpDataHoraTransacaoHost = 0;
  platform::TDateTime fpDataHoraTransacaoLocal = 0;
  platform::TDateTime fpDataPreDatado = 0;
  std::string fpDocumentoPessoa;
  std::string fpFinalizacao;
  std::string fpHeader;
  int fpID = 0;
  std::string fpIndiceFPG_ECF;
  int fpMoeda = 0;
  std::string fpNomeAdministradora;
  std::string fpNSU;
  std::string fpNSUTransacaoCancelada;
  int fpNumeroLoteTransacao = 0;
  int fpOrdemPagamento = 0;
  int fpQtdLinhasComprovante = 0;
  int fpQtdParcelas = 0;
  std::string fpRede;
  std::string fpStatusTransacao;
  std::string fpTextoEspecialCliente;
  std::string fpTextoEspecialOperador;
  TYrCliSiTefTipo fpTipoGP = TYrCliSiTefTipo::gpNenhum;
  char fpTipoPessoa = ' ';
  int fpTipoTransacao = 0;
  std::string fpTrailer;
  platform::Currency fpValorTotal;
  platform::Currency fpValorOriginal;
  platform::Currency fpSaque;
  platform::Currency fpDesconto;
  std::string fpDocumentoVinculado;
  int fpTipoParcelamento = 0;
  std::unique_ptr<TYrCliSiTefRespParcelas> fpParcelas;
  std::vector<std::string> fpImagemComprovante1aVia;
  std::vector<std::string> fpImagemComprovante2aVia;
  platform::TDateTime fpDataVencimento = 0;
  std::string fpInstituicao;
  std::string fpModalidadePagto;
  std::string fpModalidadePagtoDescrita;
  std::string fpModalidadePagtoExtenso;
  std::string fpCodigoRedeAutorizada;
  bool fpDebito = false;
  bool fpCredito = false;
  TYrCliSiTefRespParceladoPor fpParceladoPor = TYrCliSiTefRespParceladoPor::parcNenhum;
  platform::Currency fpValorEntradaCDC;
  platform::TDateTime fpDataEntradaCDC = 0;
  TYrCliSiTefRespTipoOperacao fpTipoOperacao = TYrCliSiTefRespTipoOperacao::opOutras;
  std::string fpBandeira;
  std::string fpCodigoRede;
  std::string fpCodigoBandeira;
  std::string fpCodigoEstabelecimento;
  std::string fpNSUComprovante;
  bool fpPendente = false;

 private:
  // Network and brand codes that neither mapping fills.
  std::string fCodigoBandeira;
  std::string fCodigoRede;
};

// The number of instalments a mapping builds at most: a key's sequence has three digits, so no
// instalment beyond 999 can be told apart from an earlier one.
constexpr int kMaxParcelas = 999;
