/*
 * Builds a request record: each setter formats its value, writes it to the content under the key
 * `identificacao`-000, and keeps the value in the field its getter returns. Text values go through
 * SetText and GravaInformacao, which convert them to byte text. Integers, amounts and dates go
 * through the shared scratch object fInformacao, which formats the value before the content writes
 * it. Clear empties the content and resets only ID, so the other getters can report values the
 * content no longer holds.
 */
#include "YrCliSiTefReq.h"

TYrCliSiTefReq::TYrCliSiTefReq()
    : fConteudo(std::make_unique<TYrCliSiTefArquivo>()),
      fInformacao(std::make_unique<TYrCliSiTefInformacao>()) {}

void TYrCliSiTefReq::Clear() {
  fConteudo->Clear();
  fID = 0;
}

void TYrCliSiTefReq::GravaInformacao(int Identificacao, int Sequencia,
                                     const std::string& Informacao) {
  // Every text setter reaches the content through here, so the text-to-byte conversion happens in
  // this one place.
  fConteudo->GravaInformacao(Identificacao, Sequencia, platform::ToAnsi(Informacao));
}

void TYrCliSiTefReq::SetText(std::string& field, int identificacao, const std::string& value) {
  // The field keeps the value exactly as passed. Setters that filter first, such as
  // SetDocumentoVinculado, pass the filtered copy, so "12.345-6" becomes "123456" in both the line
  // and the property.
  GravaInformacao(identificacao, 0, value);
  field = value;
}

void TYrCliSiTefReq::SetHeader(const std::string& value) { SetText(fHeader, 0, value); }

void TYrCliSiTefReq::SetID(int value) {
  // fInformacao is a scratch object shared by every typed setter; it only has to live from this
  // formatting call until the write below.
  fInformacao->SetAsInteger(value);
  fConteudo->GravaInformacao(1, 0, *fInformacao);
  fID = value;
}

void TYrCliSiTefReq::SetDocumentoVinculado(const std::string& value) {
  SetText(fDocumentoVinculado, 2, OnlyDigits(value));
}

void TYrCliSiTefReq::SetValorTotal(platform::Currency value) {
  fInformacao->SetAsCurrency(value);
  fConteudo->GravaInformacao(3, 0, *fInformacao);
  fValorTotal = value;
}

void TYrCliSiTefReq::SetMoeda(int value) {
  // Written with std::to_string rather than through fInformacao, so every value is written, 0
  // included; 5 becomes "5".
  fConteudo->GravaInformacao(4, 0, std::to_string(value));
  fMoeda = value;
}

void TYrCliSiTefReq::SetCMC7(const std::string& value) { SetText(fCMC7, 5, value); }

void TYrCliSiTefReq::SetTipoPessoa(char value) {
  // A one-character line built from the character itself; the default ' ' is written as a single
  // blank.
  fConteudo->GravaInformacao(6, 0, platform::AnsiString(1, value));
  fTipoPessoa = value;
}

void TYrCliSiTefReq::SetDocumentoPessoa(const std::string& value) {
  SetText(fDocumentoPessoa, 7, value);
}

void TYrCliSiTefReq::SetDataCheque(platform::TDateTime value) {
  fInformacao->SetAsDate(value);
  fConteudo->GravaInformacao(8, 0, *fInformacao);
  fDataCheque = value;
}

void TYrCliSiTefReq::SetRede(const std::string& value) { SetText(fRede, 10, value); }

void TYrCliSiTefReq::SetNSU(const std::string& value) { SetText(fNSU, 12, OnlyDigits(value)); }

void TYrCliSiTefReq::SetDataHoraTransacaoComprovante(platform::TDateTime value) {
  // The same scratch object is formatted twice, as a date for 22 and then as a time for 23. Each
  // write must come before the next SetAs call, which replaces the format.
  fInformacao->SetAsDate(value);
  fConteudo->GravaInformacao(22, 0, *fInformacao);
  fInformacao->SetAsTime(value);
  fConteudo->GravaInformacao(23, 0, *fInformacao);
  fDataHoraTransacaoComprovante = value;
}

void TYrCliSiTefReq::SetFinalizacao(const std::string& value) { SetText(fFinalizacao, 27, value); }
void TYrCliSiTefReq::SetBanco(const std::string& value) { SetText(fBanco, 33, value); }
void TYrCliSiTefReq::SetAgencia(const std::string& value) { SetText(fAgencia, 34, value); }
void TYrCliSiTefReq::SetAgenciaDC(const std::string& value) { SetText(fAgenciaDC, 35, value); }
void TYrCliSiTefReq::SetConta(const std::string& value) { SetText(fConta, 36, value); }
void TYrCliSiTefReq::SetContaDC(const std::string& value) { SetText(fContaDC, 37, value); }
void TYrCliSiTefReq::SetCheque(const std::string& value) { SetText(fCheque, 38, value); }
void TYrCliSiTefReq::SetChequeDC(const std::string& value) { SetText(fChequeDC, 39, value); }
