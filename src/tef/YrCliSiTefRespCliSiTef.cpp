/*
 * Maps the fields the CliSiTef library returns into the content and then into the typed
 * properties. GravaInformacao stores each field escaped and gives instalment fields 141 and 142
 * their own running sequences. ConteudoToProperty walks the keyed lines in content order and
 * unescapes each one. Plain text fields are filled from the kTextos table, while the rest go
 * through the switch, which converts, accumulates or flags them. After the walk it derives
 * Cancelamento, the receipt line count and the instalment list, which it reads back from 141/142
 * by sequence.
 */
#include "YrCliSiTefRespCliSiTef.h"

#include <algorithm>

void TYrCliSiTefRespCliSiTef::GravaInformacao(int Identificacao,
                                              const platform::AnsiString& Informacao) {
  // Fields other than the instalment ones are all written at sequence 0.
  int sequencia = 0;
  if (Identificacao == 141 || Identificacao == 142) {
    // Sequences have three digits: past 999 the last one is reused rather than searched forever.
    sequencia = 1;
    // The search finds the first empty sequence of this field. With 141-001 and 141-002 filled,
    // the next 141 goes to 141-003. Fields 141 and 142 are counted separately, so the nth due date
    // and the nth amount share sequence n, and ConteudoToProperty relies on that pairing.
    while (sequencia < kMaxParcelas &&
           !fpConteudo->LeInformacao(Identificacao, sequencia).AsString().empty()) {
      ++sequencia;
    }
  }
  // fMsgImpressao records that receipt text was received. The receipt lines themselves are only
  // split into properties by ConteudoToProperty.
  if (Identificacao == 121 || Identificacao == 122) fMsgImpressao = true;
  // Stored escaped; every reader of the content here unescapes the value before using it.
  fpConteudo->GravaInformacao(Identificacao, sequencia, EscapeBytes(Informacao));
}

bool TYrCliSiTefRespCliSiTef::TransacaoAprovada() const { return true; }

void TYrCliSiTefRespCliSiTef::ConteudoToProperty() {
  using Self = TYrCliSiTefRespCliSiTef;
  using Tipo = TYrCliSiTefRespTipoOperacao;
  // Fields found in this table are copied as text and skip the switch.
  static constexpr TextField kTextos[] = {
      {101, &Self::fpModalidadePagtoExtenso},
      {102, &Self::fpModalidadePagtoDescrita},
      {120, &Self::fpAutenticacao},
      {131, &Self::fpInstituicao},
      {132, &Self::fpBandeira},
      {133, &Self::fpNSU},
      {134, &Self::fpNSUComprovante},
      {135, &Self::fpCodigoAutorizacaoTransacao},
      {156, &Self::fpRede},
      {157, &Self::fpCodigoEstabelecimento},
      {502, &Self::fpDocumentoPessoa},
      {516, &Self::fpNSUTransacaoCancelada},
      {626, &Self::fpBanco},
      {627, &Self::fpAgencia},
      {628, &Self::fpAgenciaDC},
      {629, &Self::fpConta},
      {630, &Self::fpContaDC},
      {800, &Self::fpCodigoHASH},
      {2021, &Self::fpNumeroCartao},
  };

  // These are reset because the loop only sets them when their line exists, and the total is built
  // with += and -=, so it must start at zero.
  fpValorTotal = platform::Currency();
  fpImagemComprovante1aVia.clear();
  fpImagemComprovante2aVia.clear();
  fpDebito = false;
  fpCredito = false;
  fpReimpressao = false;
  // Set by any sign that the library reversed an earlier transaction; combined with the reprint
  // flag after the loop.
  bool transacaoOriginal = false;
  bool parcelas = false;
  TYrCliSiTefInformacao value(fpConteudo->Clock());
  for (int i = 0; i < fpConteudo->Count(); ++i) {
    const TYrCliSiTefLinha& linha = fpConteudo->GetLinha(i);
    // Lines without a key carry no field and are skipped.
    if (!linha.HasKey()) continue;
    value.SetAsString(UnescapeBytes(linha.Informacao().AsString()));
    const platform::AnsiString& raw = value.AsString();
    if (ApplyText(kTextos, linha.Identificacao(), raw)) continue;
    switch (linha.Identificacao()) {
      case 56:
      case 57:
      case 58:
        fpReimpressao = true;
        break;
      case 110:
        transacaoOriginal = true;
        break;
      case 100: {
        fpModalidadePagto = platform::FromAnsi(raw);
        // The first two characters give the card type and the next two give the form. For "0203",
        // tipo 2 sets Credito and forma 3 gives parcADM and opParcelado. For "01", forma is 0,
        // which gives opAvista. A form other than 2 or 3 leaves ParceladoPor unchanged.
        const int tipo = StrToIntDef(raw.substr(0, 2), 0);
        if (tipo == 1) fpDebito = true;
        if (tipo == 2) fpCredito = true;
        const int forma = raw.size() > 2 ? StrToIntDef(raw.substr(2, 2), 0) : 0;
        if (forma == 2) fpParceladoPor = TYrCliSiTefRespParceladoPor::parcLoja;
        if (forma == 3) fpParceladoPor = TYrCliSiTefRespParceladoPor::parcADM;
        fpTipoOperacao = forma == 0                 ? Tipo::opAvista
                         : forma == 1               ? Tipo::opPreDatado
                         : forma == 2 || forma == 3 ? Tipo::opParcelado
                                                    : Tipo::opOutras;
        break;
      }
      case 105:
        // One timestamp fills the receipt, host and local date-times alike.
        fpDataHoraTransacaoComprovante = value.AsTimeStampSQL();
        fpDataHoraTransacaoHost = fpDataHoraTransacaoComprovante;
        fpDataHoraTransacaoLocal = fpDataHoraTransacaoComprovante;
        break;
      case 121:
        fpImagemComprovante1aVia = SplitLines(platform::FromAnsi(raw));
        break;
      case 122:
        fpImagemComprovante2aVia = SplitLines(platform::FromAnsi(raw));
        break;
      case 130:
        // The total is a sum of 899-103, this withdrawal and, negatively, the 4029 discount, so
        // line order does not matter. With 100.00, 20.00 and 5.00 the total is 115.00.
        fpSaque = value.AsCurrency();
        fpValorTotal += fpSaque;
        break;
      case 139:
        fpValorEntradaCDC = value.AsCurrency();
        break;
      case 140:
        fpDataEntradaCDC = value.AsDate();
        break;
      case 141:
        parcelas = true;
        break;
      case 501:
        // The integer 0 gives 'J'; any other integer gives 'F'.
        fpTipoPessoa = value.AsInteger() == 0 ? 'J' : 'F';
        break;
      case 505:
      case 511:
        // Both fields set the instalment count, and whichever comes later in the content wins.
        fpQtdParcelas = value.AsInteger();
        break;
      case 506:
        fpDataPreDatado = value.AsDate();
        break;
      case 515:
        fpDataHoraTransacaoCancelada = value.AsDate();
        transacaoOriginal = true;
        break;
      case 527:
        fpDataVencimento = value.AsDate();
        break;
      case 613:
        fpCMC7 = platform::FromAnsi(raw);
        // CMC7 keeps the whole value. The cheque number is taken as up to 6 characters starting at
        // offset 20, and it is empty when the value has 20 characters or fewer.
        fpCheque = raw.size() > 20 ? platform::FromAnsi(raw.substr(20, 6)) : "";
        break;
      case 899:
        // Bookkeeping sequences are handled first. Sequences 100 to 103 carry the request's
        // header, ID, linked document and amount.
        if (ApplyBookkeeping(linha.Sequencia(), value)) break;
        if (linha.Sequencia() == 100) fpHeader = platform::FromAnsi(raw);
        if (linha.Sequencia() == 101) fpID = value.AsInteger();
        if (linha.Sequencia() == 102) fpDocumentoVinculado = platform::FromAnsi(raw);
        if (linha.Sequencia() == 103) fpValorTotal += value.AsCurrency();
        break;
      case 4029:
        fpDesconto = value.AsCurrency();
        fpValorTotal -= fpDesconto;
        break;
    }
  }

  // A non-empty original NSU (516) also counts as a sign of a reversal.
  transacaoOriginal = transacaoOriginal || !fpNSUTransacaoCancelada.empty();
  // A reprint is never reported as a cancellation, even when the reversal fields are present.
  fpCancelamento = transacaoOriginal && !fpReimpressao;
  // The count comes from the longer of the two receipt copies.
  fpQtdLinhasComprovante =
      static_cast<int>(std::max(fpImagemComprovante1aVia.size(), fpImagemComprovante2aVia.size()));
  fpParcelas->Clear();
  // The list is rebuilt only when a 141 line was seen. Its length follows QtdParcelas, capped at
  // kMaxParcelas, so a count of 0 builds nothing. Each instalment pairs 141 and 142 at the same
  // sequence.
  if (!parcelas) return;
  for (int sequencia = 1; sequencia <= std::min(fpQtdParcelas, kMaxParcelas); ++sequencia) {
    auto parcela = std::make_unique<TYrCliSiTefRespParcela>();
    value.SetAsString(UnescapeBytes(fpConteudo->LeInformacao(141, sequencia).AsString()));
    parcela->SetVencimento(value.AsDate());
    value.SetAsString(UnescapeBytes(fpConteudo->LeInformacao(142, sequencia).AsString()));
    parcela->SetValor(value.AsCurrency());
    fpParcelas->Add(std::move(parcela));
  }
}
