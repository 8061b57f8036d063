#include "YrCliSiTefRespCliSiTef.h"

#include <algorithm>

void TYrCliSiTefRespCliSiTef::GravaInformacao(int Identificacao,
                                              const platform::AnsiString& Informacao) {
  int sequencia = 0;
  if (Identificacao == 141 || Identificacao == 142) {
    // Sequences have three digits: past 999 the last one is reused rather than searched forever.
    sequencia = 1;
    while (sequencia < kMaxParcelas &&
           !fpConteudo->LeInformacao(Identificacao, sequencia).AsString().empty()) {
      ++sequencia;
    }
  }
  if (Identificacao == 121 || Identificacao == 122) fMsgImpressao = true;
  fpConteudo->GravaInformacao(Identificacao, sequencia, EscapeBytes(Informacao));
}

bool TYrCliSiTefRespCliSiTef::TransacaoAprovada() const { return true; }

void TYrCliSiTefRespCliSiTef::ConteudoToProperty() {
  fpValorTotal = platform::Currency();
  fpImagemComprovante1aVia.clear();
  fpImagemComprovante2aVia.clear();
  fpDebito = false;
  fpCredito = false;
  bool parcelas = false;
  TYrCliSiTefInformacao value(fpConteudo->Clock());
  for (int i = 0; i < fpConteudo->Count(); ++i) {
    const TYrCliSiTefLinha& linha = fpConteudo->GetLinha(i);
    if (!linha.HasKey()) continue;
    value.SetAsString(UnescapeBytes(linha.Informacao().AsString()));
    const platform::AnsiString& raw = value.AsString();
    const auto text = [&raw] { return platform::FromAnsi(raw); };
    switch (linha.Identificacao()) {
      case 100: {
        fpModalidadePagto = text();
        const int tipo = StrToIntDef(raw.substr(0, 2), 0);
        if (tipo == 1) fpDebito = true;
        if (tipo == 2) fpCredito = true;
        const int forma = raw.size() > 2 ? StrToIntDef(raw.substr(2, 2), 0) : 0;
        if (forma == 2) fpParceladoPor = TYrCliSiTefRespParceladoPor::parcLoja;
        if (forma == 3) fpParceladoPor = TYrCliSiTefRespParceladoPor::parcADM;
        fpTipoOperacao = forma == 0                 ? TYrCliSiTefRespTipoOperacao::opAvista
                         : forma == 1               ? TYrCliSiTefRespTipoOperacao::opPreDatado
                         : forma == 2 || forma == 3 ? TYrCliSiTefRespTipoOperacao::opParcelado
                                                    : TYrCliSiTefRespTipoOperacao::opOutras;
        break;
      }
      case 101:
        fpModalidadePagtoExtenso = text();
        break;
      case 102:
        fpModalidadePagtoDescrita = text();
        break;
      case 105:
        fpDataHoraTransacaoComprovante = value.AsTimeStampSQL();
        fpDataHoraTransacaoHost = fpDataHoraTransacaoComprovante;
        fpDataHoraTransacaoLocal = fpDataHoraTransacaoComprovante;
        break;
      case 120:
        fpAutenticacao = text();
        break;
      case 121:
        fpImagemComprovante1aVia = SplitLines(text());
        break;
      case 122:
        fpImagemComprovante2aVia = SplitLines(text());
        break;
      case 130:
        fpSaque = value.AsCurrency();
        fpValorTotal += fpSaque;
        break;
      case 131:
        fpInstituicao = text();
        break;
      case 132:
        fpBandeira = text();
        break;
      case 133:
        fpNSU = text();
        break;
      case 134:
        fpNSUComprovante = text();
        break;
      case 135:
        fpCodigoAutorizacaoTransacao = text();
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
      case 156:
        fpRede = text();
        break;
      case 157:
        fpCodigoEstabelecimento = text();
        break;
      case 501:
        fpTipoPessoa = value.AsInteger() == 0 ? 'J' : 'F';
        break;
      case 502:
        fpDocumentoPessoa = text();
        break;
      case 505:
      case 511:
        fpQtdParcelas = value.AsInteger();
        break;
      case 506:
        fpDataPreDatado = value.AsDate();
        break;
      case 515:
        fpDataHoraTransacaoCancelada = value.AsDate();
        break;
      case 516:
        fpNSUTransacaoCancelada = text();
        break;
      case 527:
        fpDataVencimento = value.AsDate();
        break;
      case 613:
        fpCMC7 = text();
        fpCheque = raw.size() > 20 ? platform::FromAnsi(raw.substr(20, 6)) : "";
        break;
      case 626:
        fpBanco = text();
        break;
      case 627:
        fpAgencia = text();
        break;
      case 628:
        fpAgenciaDC = text();
        break;
      case 629:
        fpConta = text();
        break;
      case 630:
        fpContaDC = text();
        break;
      case 800:
        fpCodigoHASH = text();
        break;
      case 899:
        if (ApplyBookkeeping(linha.Sequencia(), value)) break;
        switch (linha.Sequencia()) {
          case 100:
            fpHeader = text();
            break;
          case 101:
            fpID = value.AsInteger();
            break;
          case 102:
            fpDocumentoVinculado = text();
            break;
          case 103:
            fpValorTotal += value.AsCurrency();
            break;
        }
        break;
      case 2021:
        fpNumeroCartao = text();
        break;
      case 4029:
        fpDesconto = value.AsCurrency();
        fpValorTotal -= fpDesconto;
        break;
    }
  }
  fpQtdLinhasComprovante =
      static_cast<int>(std::max(fpImagemComprovante1aVia.size(), fpImagemComprovante2aVia.size()));
  fpParcelas->Clear();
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
