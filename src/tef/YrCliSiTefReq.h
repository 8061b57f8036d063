// The request record: each property setter writes its line into the content and stores the
// value; an empty text (or a zero where noted) removes the line. Properties hold text (UTF-8);
// the content holds byte text.
#pragma once

#include <memory>
#include <string>

#include "YrCliSiTefArquivo.h"

class TYrCliSiTefReq {
 public:
  TYrCliSiTefReq();
  virtual ~TYrCliSiTefReq() = default;
  TYrCliSiTefReq(const TYrCliSiTefReq&) = delete;
  TYrCliSiTefReq& operator=(const TYrCliSiTefReq&) = delete;

  // Empties the content and sets ID to 0; the other stored values stay.
  void Clear();
  // Writes any other line; `Informacao` is text, stored as byte text.
  void GravaInformacao(int Identificacao, int Sequencia, const std::string& Informacao);

  TYrCliSiTefArquivo& Conteudo() { return *fConteudo; }
  const TYrCliSiTefArquivo& Conteudo() const { return *fConteudo; }

  // 000-000.
  const std::string& Header() const { return fHeader; }
  void SetHeader(const std::string& value);
  // 001-000 in decimal; 0 removes the line.
  int ID() const { return fID; }
  void SetID(int value);
  // 002-000; only the digits of the value are kept, also in the property.
  const std::string& DocumentoVinculado() const { return fDocumentoVinculado; }
  void SetDocumentoVinculado(const std::string& value);
  // 003-000 in whole cents, at least 3 digits; 0 removes the line.
  platform::Currency ValorTotal() const { return fValorTotal; }
  void SetValorTotal(platform::Currency value);
  // 004-000 in decimal, always written.
  int Moeda() const { return fMoeda; }
  void SetMoeda(int value);
  // 005-000.
  const std::string& CMC7() const { return fCMC7; }
  void SetCMC7(const std::string& value);
  // 006-000: the character.
  char TipoPessoa() const { return fTipoPessoa; }
  void SetTipoPessoa(char value);
  // 007-000.
  const std::string& DocumentoPessoa() const { return fDocumentoPessoa; }
  void SetDocumentoPessoa(const std::string& value);
  // 008-000 "DDMMYYYY"; 0 removes the line.
  platform::TDateTime DataCheque() const { return fDataCheque; }
  void SetDataCheque(platform::TDateTime value);
  // 010-000.
  const std::string& Rede() const { return fRede; }
  void SetRede(const std::string& value);
  // 012-000; only the digits of the value are kept, also in the property.
  const std::string& NSU() const { return fNSU; }
  void SetNSU(const std::string& value);
  // 022-000 "DDMMYYYY" and 023-000 "HHNNSS"; 0 removes both lines.
  platform::TDateTime DataHoraTransacaoComprovante() const { return fDataHoraTransacaoComprovante; }
  void SetDataHoraTransacaoComprovante(platform::TDateTime value);
  // 027-000.
  const std::string& Finalizacao() const { return fFinalizacao; }
  void SetFinalizacao(const std::string& value);
  // 033-000 to 039-000.
  const std::string& Banco() const { return fBanco; }
  void SetBanco(const std::string& value);
  const std::string& Agencia() const { return fAgencia; }
  void SetAgencia(const std::string& value);
  const std::string& AgenciaDC() const { return fAgenciaDC; }
  void SetAgenciaDC(const std::string& value);
  const std::string& Conta() const { return fConta; }
  void SetConta(const std::string& value);
  const std::string& ContaDC() const { return fContaDC; }
  void SetContaDC(const std::string& value);
  const std::string& Cheque() const { return fCheque; }
  void SetCheque(const std::string& value);
  const std::string& ChequeDC() const { return fChequeDC; }
  void SetChequeDC(const std::string& value);

 private:
  // Stores `value` in `field` and writes it as the text line `identificacao`-000.
  void SetText(std::string& field, int identificacao, const std::string& value);

  std::string fAgencia;
  std::string fAgenciaDC;
  std::string fBanco;
  std::string fCheque;
  std::string fChequeDC;
  std::string fCMC7;
  std::string fConta;
  std::string fContaDC;
  std::unique_ptr<TYrCliSiTefArquivo> fConteudo;
  platform::TDateTime fDataCheque = 0;
  platform::TDateTime fDataHoraTransacaoComprovante = 0;
  std::string fDocumentoPessoa;
  std::string fFinalizacao;
  std::unique_ptr<TYrCliSiTefInformacao> fInformacao;
  std::string fHeader;
  int fID = 0;
  int fMoeda = 0;
  std::string fNSU;
  std::string fRede;
  char fTipoPessoa = ' ';
  platform::Currency fValorTotal;
  std::string fDocumentoVinculado;
};
