/*
 * Turns the lines of a file-based TEF manager's response into the response's properties.
 * ConteudoToProperty walks fpConteudo once. Plain text keys go through the kTextos table via
 * ApplyText, and the other keys go through a switch that converts values, builds both receipt
 * images and notes whether instalment keys are present. After the walk it fills the instalment
 * list from keys 19 to 21 by sequence and derives debit, credit and operation type from the
 * transaction type. TransacaoAprovada reads the status that the walk stores from key 9.
 */
#include "YrCliSiTefRespTXT.h"

#include <algorithm>

namespace {

// A receipt line of the file, without one leading and one trailing double quote.
std::string ReceiptLine(const platform::AnsiString& value) {
  // Only one quote is taken from each end, so "\"\"x\"\"" becomes "\"x\"". A value made of a
  // single quote, or an empty value, gives an empty line.
  std::string_view line = value;
  if (line.starts_with('"')) line.remove_prefix(1);
  if (line.ends_with('"')) line.remove_suffix(1);
  return platform::FromAnsi(line);
}

}  // namespace

bool TYrCliSiTefRespTXT::TransacaoAprovada() const {
  // For example, " 00 " trims to "00" and reads as 0, so it is approved, and "p1" is approved too.
  // An empty status falls back to -1 and is not approved.
  const std::string status = Trim(fpStatusTransacao);
  return StrToIntDef(status, -1) == 0 || UpperCaseAscii(status) == "P1";
}

void TYrCliSiTefRespTXT::ConteudoToProperty() {
  using Self = TYrCliSiTefRespTXT;
  using Tipo = TYrCliSiTefRespTipoOperacao;
  using Parcelado = TYrCliSiTefRespParceladoPor;
  // Keys copied as text straight into a string member. ApplyText returns true for a key in this
  // table, so these keys never reach the switch below.
  static constexpr TextField kTextos[] = {
      {0, &Self::fpHeader},
      {2, &Self::fpDocumentoVinculado},
      {5, &Self::fpCMC7},
      {7, &Self::fpDocumentoPessoa},
      {9, &Self::fpStatusTransacao},
      {10, &Self::fpRede},
      {12, &Self::fpNSU},
      {13, &Self::fpCodigoAutorizacaoTransacao},
      {25, &Self::fpNSUTransacaoCancelada},
      {27, &Self::fpFinalizacao},
      {30, &Self::fpTextoEspecialOperador},
      {31, &Self::fpTextoEspecialCliente},
      {32, &Self::fpAutenticacao},
      {33, &Self::fpBanco},
      {34, &Self::fpAgencia},
      {35, &Self::fpAgenciaDC},
      {36, &Self::fpConta},
      {37, &Self::fpContaDC},
      {38, &Self::fpCheque},
      {39, &Self::fpChequeDC},
      {40, &Self::fpNomeAdministradora},
      {999, &Self::fpTrailer},
  };

  // Reset before the walk: the receipt date is the sum of keys 22 and 23, and receipt lines are
  // appended, so values left from an earlier call would add up.
  fpDataHoraTransacaoComprovante = 0;
  fpImagemComprovante1aVia.clear();
  fpImagemComprovante2aVia.clear();
  // parcelas only records that some key 19 exists; the instalments are read by sequence after the
  // walk.
  bool parcelas = false;
  bool visto710 = false;
  for (int i = 0; i < fpConteudo->Count(); ++i) {
    const TYrCliSiTefLinha& linha = fpConteudo->GetLinha(i);
    // A line without a key (truncated) would read as key 000 and wipe the operation code.
    if (!linha.HasKey()) continue;
    const TYrCliSiTefInformacao& value = linha.Informacao();
    const platform::AnsiString& raw = value.AsString();
    // raw is the value still in the library's bytes, before any conversion.
    if (ApplyText(kTextos, linha.Identificacao(), raw)) continue;
    switch (linha.Identificacao()) {
      case 1:
        fpID = value.AsInteger();
        break;
      case 3:
        fpValorTotal = value.AsCurrency();
        break;
      case 4:
        fpMoeda = value.AsInteger();
        break;
      case 6:
        // Only the first byte is kept. An empty value gives a blank, which CNC() treats as no
        // person type.
        fpTipoPessoa = raw.empty() ? ' ' : raw[0];
        break;
      case 8:
        fpDataCheque = value.AsDate();
        break;
      case 11:
        fpTipoTransacao = value.AsInteger();
        break;
      case 14:
        fpNumeroLoteTransacao = value.AsInteger();
        break;
      case 15:
        fpDataHoraTransacaoHost = value.AsTimeStamp();
        break;
      case 16:
        fpDataHoraTransacaoLocal = value.AsTimeStamp();
        break;
      case 17:
        fpTipoParcelamento = value.AsInteger();
        // 0 gives store, 1 gives administrator, and any other value gives none. Transaction type
        // 40 overrides this after the walk.
        fpParceladoPor = fpTipoParcelamento == 0   ? Parcelado::parcLoja
                         : fpTipoParcelamento == 1 ? Parcelado::parcADM
                                                   : Parcelado::parcNenhum;
        break;
      case 18:
        fpQtdParcelas = value.AsInteger();
        break;
      case 19:
        parcelas = true;
        break;
      case 22:
        // Date and time come as separate keys and are added to the zero set above, so their order
        // in the file does not matter.
        fpDataHoraTransacaoComprovante += value.AsDate();
        break;
      case 23:
        fpDataHoraTransacaoComprovante += value.AsTime();
        break;
      case 24:
        fpDataPreDatado = value.AsDate();
        break;
      case 26:
        fpDataHoraTransacaoCancelada = value.AsTimeStamp();
        break;
      // The list is sorted, so 710 comes before 712 and 713: a file that has the newer keys
      // 710/711 for the first copy ignores the older 712/713.
      case 712:
        if (visto710) break;
        [[fallthrough]];
      // Key 28, or 712 when no 710 was seen, starts the first copy again: it drops the lines
      // gathered so far and stores the line count.
      case 28:
        fpImagemComprovante1aVia.clear();
        fpQtdLinhasComprovante = value.AsInteger();
        break;
      case 713:
        if (visto710) break;
        [[fallthrough]];
      case 29:
      case 711:
        // Lines are appended in list order, with their surrounding quotes stripped.
        fpImagemComprovante1aVia.push_back(ReceiptLine(raw));
        break;
      case 707:
        fpValorOriginal = value.AsCurrency();
        break;
      case 708:
        fpSaque = value.AsCurrency();
        break;
      case 709:
        fpDesconto = value.AsCurrency();
        break;
      case 710:
        fpImagemComprovante1aVia.clear();
        fpQtdLinhasComprovante = value.AsInteger();
        visto710 = true;
        break;
      case 714:
        // 714 starts the second copy; its lines follow as 715.
        fpImagemComprovante2aVia.clear();
        break;
      case 715:
        fpImagemComprovante2aVia.push_back(ReceiptLine(raw));
        break;
      case 899:
        // Each 899 line is passed with its own sequence number.
        ApplyBookkeeping(linha.Sequencia(), value);
        break;
    }
  }

  // Without second-copy lines, both copies hold the same lines.
  if (fpImagemComprovante2aVia.empty()) fpImagemComprovante2aVia = fpImagemComprovante1aVia;

  // The instalment list is rebuilt on every call.
  fpParcelas->Clear();
  if (parcelas) {
    // Sequences run from 1 to fpQtdParcelas, capped at kMaxParcelas. For example, key 18 = 3 reads
    // 19/20/21 at sequences 1 to 3 into three instalments. A count of 0 or below adds none.
    for (int sequencia = 1; sequencia <= std::min(fpQtdParcelas, kMaxParcelas); ++sequencia) {
      auto parcela = std::make_unique<TYrCliSiTefRespParcela>();
      parcela->SetVencimento(fpConteudo->LeInformacao(19, sequencia).AsDate());
      parcela->SetValor(fpConteudo->LeInformacao(20, sequencia).AsCurrency());
      parcela->SetNSUParcela(
          platform::FromAnsi(fpConteudo->LeInformacao(21, sequencia).AsString()));
      fpParcelas->Add(std::move(parcela));
    }
  }

  // For example, t=22 gives debit and instalments, t=11 gives credit and instalments, t=40 gives
  // debit, instalments by administrator (overriding key 17), and t=30 gives neither debit nor
  // credit, with opOutras.
  const int t = fpTipoTransacao;
  fpDebito = (t >= 20 && t <= 25) || t == 40;
  fpCredito = t >= 10 && t <= 12;
  if (t == 10 || t == 20 || t == 23) {
    fpTipoOperacao = Tipo::opAvista;
  } else if (t == 11 || t == 12 || t == 22) {
    fpTipoOperacao = Tipo::opParcelado;
  } else if (t == 21 || t == 24 || t == 25) {
    fpTipoOperacao = Tipo::opPreDatado;
  } else if (t == 40) {
    fpTipoOperacao = Tipo::opParcelado;
    fpParceladoPor = Parcelado::parcADM;
  } else {
    fpTipoOperacao = Tipo::opOutras;
  }
}
