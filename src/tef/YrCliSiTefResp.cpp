/*
 * Holds one transaction's response as content lines and the typed properties derived from them.
 * Clear resets both. LeArquivo and Assign refill the content and then call the virtual
 * ConteudoToProperty, so the subclass's mapping sets the properties. The bookkeeping setters write
 * 899 lines beside their properties. ApplyText and ApplyBookkeeping give the subclass mappings a
 * shared way to read those lines back.
 */
#include "YrCliSiTefResp.h"

TYrCliSiTefResp::TYrCliSiTefResp(const platform::Clock& clock)
    : fpConteudo(std::make_unique<TYrCliSiTefArquivo>(clock)),
      fpParcelas(std::make_unique<TYrCliSiTefRespParcelas>()) {
  // Leaves a new response in the same state as one just cleared.
  Clear();
}

void TYrCliSiTefResp::Clear() {
  fpConteudo->Clear();
  fpParcelas->Clear();
  fpImagemComprovante1aVia.clear();
  fpImagemComprovante2aVia.clear();
  // Every string property derived from the content is listed here by address. A string member
  // added to the class must also be added here, or its value survives Clear into the next
  // transaction.
  for (std::string* text :
       {&fpHeader, &fpAgencia, &fpAgenciaDC, &fpAutenticacao, &fpBanco, &fpCheque, &fpChequeDC,
        &fpCMC7, &fpCodigoAutorizacaoTransacao, &fpConta, &fpContaDC, &fpDocumentoPessoa,
        &fpFinalizacao, &fpNomeAdministradora, &fpNSU, &fpNSUTransacaoCancelada, &fpRede,
        &fpStatusTransacao, &fpTextoEspecialCliente, &fpTextoEspecialOperador, &fpTrailer,
        &fpDocumentoVinculado, &fpDocumentoVenda, &fpIndiceFPG_ECF, &fpArqBackup,
        &fpArqRespPendente,
        // Filled only by the CliSiTef mapping, or by neither: a cleared response must not keep
        // a card number or a code of the transaction before.
        &fpCodigoHASH, &fpNumeroCartao, &fpInstituicao, &fpModalidadePagto,
        &fpModalidadePagtoDescrita, &fpModalidadePagtoExtenso, &fpBandeira,
        &fpCodigoEstabelecimento, &fpNSUComprovante, &fpEstabelecimento, &fpCodigoRedeAutorizada,
        &fpCodigoRede, &fpCodigoBandeira, &fCodigoBandeira, &fCodigoRede}) {
    text->clear();
  }
  for (int* number : {&fpID, &fpMoeda, &fpNumeroLoteTransacao, &fpQtdLinhasComprovante,
                      &fpQtdParcelas, &fpTipoTransacao, &fpTipoParcelamento, &fpOrdemPagamento}) {
    *number = 0;
  }
  for (platform::TDateTime* date :
       {&fpDataCheque, &fpDataHoraTransacaoCancelada, &fpDataHoraTransacaoComprovante,
        &fpDataHoraTransacaoHost, &fpDataHoraTransacaoLocal, &fpDataPreDatado, &fpDataEntradaCDC,
        &fpDataVencimento}) {
    *date = 0;
  }
  for (platform::Currency* amount :
       {&fpValorTotal, &fpValorOriginal, &fpSaque, &fpDesconto, &fpValorEntradaCDC}) {
    *amount = platform::Currency();
  }
  // The blank is what TipoPessoa reports when the content gave no person type.
  fpTipoPessoa = ' ';
  fpParceladoPor = TYrCliSiTefRespParceladoPor::parcNenhum;
  fpTipoOperacao = TYrCliSiTefRespTipoOperacao::opOutras;
  fpCredito = false;
  fpDebito = false;
  fpCNFEnviado = false;
  fpCancelamento = false;
  fpReimpressao = false;
}

void TYrCliSiTefResp::Assign(const TYrCliSiTefResp& Source) {
  // The content is copied first, because ConteudoToProperty reads it. Assign does not clear
  // beforehand, so any property the mapping leaves untouched keeps this object's earlier value.
  // ArqBackup goes through its setter and is therefore trimmed.
  fpConteudo->Assign(*Source.fpConteudo);
  ConteudoToProperty();
  SetArqBackup(Source.fpArqBackup);
  fpTipoGP = Source.fpTipoGP;
}

void TYrCliSiTefResp::LeArquivo(const std::string& NomeArquivo) {
  // Clearing first stops a property filled by the previous file from surviving when the new file
  // lacks that line.
  Clear();
  fpConteudo->LeArquivo(NomeArquivo);
  ConteudoToProperty();
}

TYrCliSiTefInformacao& TYrCliSiTefResp::LeInformacao(int Identificacao, int Sequencia) {
  return fpConteudo->LeInformacao(Identificacao, Sequencia);
}

bool TYrCliSiTefResp::TransacaoAprovada() const { return true; }

void TYrCliSiTefResp::ConteudoToProperty() {}

void TYrCliSiTefResp::SetCNFEnviado(bool value) {
  // Only "S" or "N" is written. Reading back compares case-insensitively against "S".
  fpConteudo->GravaInformacao(899, 1, value ? "S" : "N");
  fpCNFEnviado = value;
}

void TYrCliSiTefResp::SetIndiceFPG_ECF(const std::string& value) {
  fpConteudo->GravaInformacao(899, 2, platform::ToAnsi(value));
  fpIndiceFPG_ECF = value;
}

void TYrCliSiTefResp::SetOrdemPagamento(int value) {
  // Written as decimal even for 0, so the line is present after any call.
  fpConteudo->GravaInformacao(899, 3, std::to_string(value));
  fpOrdemPagamento = value;
}

void TYrCliSiTefResp::SetDocumentoVenda(const std::string& value) {
  fpConteudo->GravaInformacao(899, 5, platform::ToAnsi(value));
  fpDocumentoVenda = value;
}

// A linear search in which the first entry matching `identificacao` wins. The value is converted
// from byte text and stored through the pointer to member; for example {133, &fpNSU} with
// identificacao 133 sets fpNSU.
bool TYrCliSiTefResp::ApplyText(std::span<const TextField> fields, int identificacao,
                                const platform::AnsiString& value) {
  for (const TextField& field : fields) {
    if (field.identificacao == identificacao) {
      this->*field.property = platform::FromAnsi(value);
      return true;
    }
  }
  return false;
}

bool TYrCliSiTefResp::ApplyBookkeeping(int sequencia, const TYrCliSiTefInformacao& value) {
  switch (sequencia) {
    case 1:
      // "S" or "s" gives true; any other text, empty included, gives false.
      fpCNFEnviado = UpperCaseAscii(value.AsString()) == "S";
      return true;
    case 2:
      fpIndiceFPG_ECF = platform::FromAnsi(value.AsString());
      return true;
    case 3:
      fpOrdemPagamento = value.AsInteger();
      return true;
    case 5:
      fpDocumentoVenda = platform::FromAnsi(value.AsString());
      return true;
    default:
      return false;
  }
}
