/*
 * Tests how TYrCliSiTefRespTXT turns "key = value" lines into typed properties: text, integers,
 * cent amounts, dates, receipt copies, instalments, card kind, approval and trailer. The lines
 * either go straight into Conteudo() through Map or are read from a CRLF file with LeArquivo. Each
 * case builds a fresh response, so no keys carry over from one case to the next. The only
 * exception is TrailerOk, which maps twice into one object.
 */
#include <gtest/gtest.h>

#include <functional>

#include "YrCliSiTefClass.h"
#include "tef_test_support.h"
#include "temp_dir.h"

namespace {

using Lines = std::vector<std::string>;
using platform::Currency;

// Maps the given file lines (byte text).
void Map(TYrCliSiTefRespTXT& resp, const Lines& lines) {
  // Every line passed here contains " = ". The key is the text before the first separator, and the
  // value starts three characters after it.
  for (const auto& line : lines) {
    const size_t separator = line.find(" = ");
    resp.Conteudo().GravaInformacao(line.substr(0, separator), line.substr(separator + 3));
  }
  // Properties are derived only after every key has been stored, so this call must come after the
  // last GravaInformacao.
  resp.ConteudoToProperty();
}

// Each key feeds one string property. The value is written as single-byte escapes but must compare
// equal to the literal "Operação", so mapping converts the byte text.
TEST(TYrCliSiTefRespTXT, MapsTextFields) {
  using Getter = std::function<std::string(const TYrCliSiTefResp&)>;
  // The std::function lets a const member function pointer be called with the response as its
  // argument.
  struct Case {
    const char* key;
    Getter property;
  } cases[] = {
      {"000-000", &TYrCliSiTefResp::Header},
      {"002-000", &TYrCliSiTefResp::DocumentoVinculado},
      {"005-000", &TYrCliSiTefResp::CMC7},
      {"007-000", &TYrCliSiTefResp::DocumentoPessoa},
      {"009-000", &TYrCliSiTefResp::StatusTransacao},
      {"010-000", &TYrCliSiTefResp::Rede},
      {"012-000", &TYrCliSiTefResp::NSU},
      {"013-000", &TYrCliSiTefResp::CodigoAutorizacaoTransacao},
      {"025-000", &TYrCliSiTefResp::NSUTransacaoCancelada},
      {"027-000", &TYrCliSiTefResp::Finalizacao},
      {"030-000", &TYrCliSiTefResp::TextoEspecialOperador},
      {"031-000", &TYrCliSiTefResp::TextoEspecialCliente},
      {"032-000", &TYrCliSiTefResp::Autenticacao},
      {"033-000", &TYrCliSiTefResp::Banco},
      {"034-000", &TYrCliSiTefResp::Agencia},
      {"035-000", &TYrCliSiTefResp::AgenciaDC},
      {"036-000", &TYrCliSiTefResp::Conta},
      {"037-000", &TYrCliSiTefResp::ContaDC},
      {"038-000", &TYrCliSiTefResp::Cheque},
      {"039-000", &TYrCliSiTefResp::ChequeDC},
      {"040-000", &TYrCliSiTefResp::NomeAdministradora},
      {"999-999", &TYrCliSiTefResp::Trailer},
      {"899-002", &TYrCliSiTefResp::IndiceFPG_ECF},
  };
  // The key is streamed into the failure message, which shows which mapping broke.
  for (const auto& c : cases) {
    TYrCliSiTefRespTXT resp;
    Map(resp, {std::string(c.key) + " = Opera\xE7\xE3o"});
    EXPECT_EQ(c.property(resp), "Operação") << c.key;
  }
}

TEST(TYrCliSiTefRespTXT, MapsNumbersAmountsAndDates) {
  // The ten-digit date-times (DDMMhhmmss) carry no year, so it comes from this clock. For example,
  // 3112235959 becomes 2025-12-31 23:59:59.
  const platform::FixedClock clock(LocalInstant(2025, 7, 1));
  TYrCliSiTefRespTXT resp(clock);
  Map(resp,
      {"001-000 = 17",         "003-000 = 12,34",      "004-000 = 1",        "006-000 = F",
       "008-000 = 01022024",   "011-000 = 10",         "014-000 = 77",       "015-000 = 3112235959",
       "016-000 = 0101000001", "018-000 = 3",          "022-000 = 05032024", "023-000 = 170709",
       "024-000 = 10042024",   "026-000 = 0202101010", "707-000 = 5000",     "708-000 = 1000",
       "709-000 = 250",        "899-001 = S",          "899-003 = 4",        "899-004 = x"});
  EXPECT_EQ(resp.ID(), 17);
  // A comma marks the decimals, so "12,34" is 1234 cents. Keys 707 to 709 are plain integers, so
  // 5000 there is 5000 cents.
  EXPECT_EQ(resp.ValorTotal(), Currency::FromCents(1234));
  EXPECT_EQ(resp.Moeda(), 1);
  EXPECT_EQ(resp.TipoPessoa(), 'F');
  // Eight-digit dates read as DDMMYYYY: 01022024 is 1 February 2024.
  EXPECT_DOUBLE_EQ(resp.DataCheque(), DateTime(2024, 2, 1));
  EXPECT_EQ(resp.TipoTransacao(), 10);
  EXPECT_EQ(resp.NumeroLoteTransacao(), 77);
  EXPECT_DOUBLE_EQ(resp.DataHoraTransacaoHost(), DateTime(2025, 12, 31, 23, 59, 59));
  EXPECT_DOUBLE_EQ(resp.DataHoraTransacaoLocal(), DateTime(2025, 1, 1, 0, 0, 1));
  EXPECT_EQ(resp.QtdParcelas(), 3);
  // The date from 022 (05032024) and the time from 023 (170709, hhmmss) combine into one instant.
  EXPECT_DOUBLE_EQ(resp.DataHoraTransacaoComprovante(), DateTime(2024, 3, 5, 17, 7, 9));
  EXPECT_DOUBLE_EQ(resp.DataPreDatado(), DateTime(2024, 4, 10));
  EXPECT_DOUBLE_EQ(resp.DataHoraTransacaoCancelada(), DateTime(2025, 2, 2, 10, 10, 10));
  EXPECT_EQ(resp.ValorOriginal(), Currency::FromCents(5000));
  EXPECT_EQ(resp.Saque(), Currency::FromCents(1000));
  EXPECT_EQ(resp.Desconto(), Currency::FromCents(250));
  // An "S" in 899-001 reads as true.
  EXPECT_TRUE(resp.CNFEnviado());
  EXPECT_EQ(resp.OrdemPagamento(), 4);
}

// This goes through a real file, so an empty value after the separator gives a blank, and a longer
// value keeps only its first character.
TEST(TYrCliSiTefRespTXT, PersonKindIsTheFirstCharacterOrABlank) {
  struct Case {
    const char* line;
    char tipo;
  } cases[] = {{"006-000 = J", 'J'}, {"006-000 = FJ", 'F'}, {"006-000 = ", ' '}};
  for (const auto& c : cases) {
    TYrCliSiTefRespTXT resp;
    TempDir dir;
    WriteTextFile(dir / "r.txt", std::string(c.line) + "\r\n");
    resp.LeArquivo((dir / "r.txt").string());
    EXPECT_EQ(resp.TipoPessoa(), c.tipo) << c.line;
  }
}

// 710/711 win over both 712/713 and 028/029, and 710's count of 2 gives QtdLinhasComprovante.
TEST(TYrCliSiTefRespTXT, FirstCopyFrom710And711IgnoresTheOlderKeys) {
  TYrCliSiTefRespTXT resp;
  Map(resp, {"028-000 = 1", "029-001 = \"OLD\"", "710-000 = 2", "711-001 = \"NEW 1\"",
             "711-002 = \"NEW 2\"", "712-000 = 1", "713-001 = \"IGNORED\""});
  EXPECT_EQ(resp.ImagemComprovante1aVia(), (Lines{"NEW 1", "NEW 2"}));
  EXPECT_EQ(resp.QtdLinhasComprovante(), 2);
  // Without 714/715 the second copy is the first.
  EXPECT_EQ(resp.ImagemComprovante2aVia(), (Lines{"NEW 1", "NEW 2"}));
}

// With no 710, the 712/713 pair is used, and the older 028/029 lines are still ignored.
TEST(TYrCliSiTefRespTXT, FirstCopyFrom712And713Without710) {
  TYrCliSiTefRespTXT resp;
  Map(resp,
      {"028-000 = 1", "029-001 = \"OLD\"", "712-000 = 2", "713-001 = \"A\"", "713-002 = \"B\""});
  EXPECT_EQ(resp.ImagemComprovante1aVia(), (Lines{"A", "B"}));
  EXPECT_EQ(resp.QtdLinhasComprovante(), 2);
}

// At most one double quote is stripped from each end. Inner quotes and spaces stay, and a lone
// quote leaves an empty line.
TEST(TYrCliSiTefRespTXT, ReceiptLinesLoseOneQuoteAtEachEnd) {
  struct Case {
    const char* value;
    const char* line;
  } cases[] = {
      {"\"TEXT\"", "TEXT"},
      {"\"\"TEXT\"\"", "\"TEXT\""},
      {"TEXT", "TEXT"},
      {"\"TEXT", "TEXT"},
      {"TEXT\"", "TEXT"},
      {"\"", ""},
      {"\"  Cart\xE3o \"", "  Cartão "},
  };
  for (const auto& c : cases) {
    TYrCliSiTefRespTXT resp;
    Map(resp, {"028-000 = 1", std::string("029-001 = ") + c.value});
    EXPECT_EQ(resp.ImagemComprovante1aVia(), Lines{c.line}) << c.value;
  }
}

TEST(TYrCliSiTefRespTXT, SecondCopyFrom714And715) {
  TYrCliSiTefRespTXT resp;
  Map(resp, {"028-000 = 1", "029-001 = \"FIRST\"", "714-000 = 2", "715-001 = \"SECOND 1\"",
             "715-002 = \"SECOND 2\""});
  EXPECT_EQ(resp.ImagemComprovante1aVia(), (Lines{"FIRST"}));
  EXPECT_EQ(resp.ImagemComprovante2aVia(), (Lines{"SECOND 1", "SECOND 2"}));
  // A 714 without lines leaves the second copy empty, so it takes the first.
  TYrCliSiTefRespTXT empty_second;
  // A count of 0 gives an empty second copy, which falls back to the first.
  Map(empty_second, {"028-000 = 1", "029-001 = \"FIRST\"", "714-000 = 0"});
  EXPECT_EQ(empty_second.ImagemComprovante2aVia(), (Lines{"FIRST"}));
}

TEST(TYrCliSiTefRespTXT, InstalmentsFrom019To021) {
  TYrCliSiTefRespTXT resp;
  // 018 gives the count. Each instalment n takes its due date from 019-00n, its amount in cents
  // from 020-00n and its NSU from 021-00n.
  Map(resp, {"018-000 = 2", "019-001 = 10012025", "019-002 = 10022025", "020-001 = 5000",
             "020-002 = 5001", "021-001 = 111", "021-002 = 222"});
  ASSERT_EQ(resp.Parcelas().Count(), 2);
  EXPECT_DOUBLE_EQ(resp.Parcelas()[0].Vencimento(), DateTime(2025, 1, 10));
  EXPECT_EQ(resp.Parcelas()[0].Valor(), Currency::FromCents(5000));
  EXPECT_EQ(resp.Parcelas()[0].NSUParcela(), "111");
  EXPECT_DOUBLE_EQ(resp.Parcelas()[1].Vencimento(), DateTime(2025, 2, 10));
  EXPECT_EQ(resp.Parcelas()[1].Valor(), Currency::FromCents(5001));
  EXPECT_EQ(resp.Parcelas()[1].NSUParcela(), "222");

  TYrCliSiTefRespTXT without019;
  Map(without019, {"018-000 = 2", "020-001 = 5000", "021-001 = 111"});
  // The list is built only when 019 lines exist, even with amounts and NSUs present.
  EXPECT_EQ(without019.Parcelas().Count(), 0);
  TYrCliSiTefRespTXT absurd;
  Map(absurd, {"018-000 = 2147483647", "019-001 = 10012025"});
  // The count from 018 is capped, so a huge value cannot allocate or loop that many times.
  EXPECT_EQ(absurd.Parcelas().Count(), kMaxParcelas);
}

TEST(TYrCliSiTefRespTXT, TransactionTypeGivesCardKindAndOperation) {
  using P = TYrCliSiTefRespParceladoPor;
  using T = TYrCliSiTefRespTipoOperacao;
  struct Case {
    int tipo;
    bool debito, credito;
    T operacao;
    P parcelado;
  } cases[] = {
      {10, false, true, T::opAvista, P::parcNenhum},
      {11, false, true, T::opParcelado, P::parcNenhum},
      {12, false, true, T::opParcelado, P::parcNenhum},
      {20, true, false, T::opAvista, P::parcNenhum},
      {21, true, false, T::opPreDatado, P::parcNenhum},
      {22, true, false, T::opParcelado, P::parcNenhum},
      {23, true, false, T::opAvista, P::parcNenhum},
      {24, true, false, T::opPreDatado, P::parcNenhum},
      {25, true, false, T::opPreDatado, P::parcNenhum},
      {40, true, false, T::opParcelado, P::parcADM},
      {0, false, false, T::opOutras, P::parcNenhum},
      {13, false, false, T::opOutras, P::parcNenhum},
      {26, false, false, T::opOutras, P::parcNenhum},
      {99, false, false, T::opOutras, P::parcNenhum},
  };
  for (const auto& c : cases) {
    TYrCliSiTefRespTXT resp;
    // 017 is held at 7 in every case, so only the type changes ParceladoPor.
    Map(resp, {"011-000 = " + std::to_string(c.tipo), "017-000 = 7"});
    EXPECT_EQ(resp.Debito(), c.debito) << c.tipo;
    EXPECT_EQ(resp.Credito(), c.credito) << c.tipo;
    EXPECT_EQ(resp.TipoOperacao(), c.operacao) << c.tipo;
    EXPECT_EQ(resp.ParceladoPor(), c.parcelado) << c.tipo;
  }
}

TEST(TYrCliSiTefRespTXT, InstalmentTypeGivesWhoFinances) {
  using P = TYrCliSiTefRespParceladoPor;
  struct Case {
    const char* value;
    P parcelado;
  } cases[] = {{"0", P::parcLoja}, {"1", P::parcADM}, {"2", P::parcNenhum}, {"x", P::parcLoja}};
  for (const auto& c : cases) {
    TYrCliSiTefRespTXT resp;
    Map(resp, {std::string("017-000 = ") + c.value});
    EXPECT_EQ(resp.ParceladoPor(), c.parcelado) << c.value;
    EXPECT_EQ(resp.TipoParcelamento(), StrToIntDef(c.value, 0)) << c.value;
  }
}

TEST(TYrCliSiTefRespTXT, ApprovalFollowsTheStatus) {
  struct Case {
    const char* status;
    bool aprovada;
  } cases[] = {
      {"0", true},   {"00", true},  {" 0 ", true}, {"p1", true},  {"P1", true},  {" P1", true},
      {"P2", false}, {"12", false}, {"", false},   {"FF", false}, {"-1", false}, {"0A", false},
  };
  for (const auto& c : cases) {
    TYrCliSiTefRespTXT resp;
    // An empty status means no 009 key is written at all, which must read as not approved.
    if (*c.status != '\0') Map(resp, {std::string("009-000 = ") + c.status});
    EXPECT_EQ(resp.TransacaoAprovada(), c.aprovada) << "status \"" << c.status << "\"";
  }
}

TEST(TYrCliSiTefRespTXT, TrailerOkWhenTheTrailerIsPresent) {
  TYrCliSiTefRespTXT resp;
  Map(resp, {"000-000 = CRT"});
  EXPECT_FALSE(resp.TrailerOk());
  // Mapping again onto the same object adds keys to the earlier content and derives the properties
  // again.
  Map(resp, {"999-999 = 0"});
  EXPECT_TRUE(resp.TrailerOk());
}

TEST(TYrCliSiTefRespTXT, ALineWithoutKeyDoesNotWipeTheOperationCode) {
  TempDir dir;
  // The file ends in a truncated "999-9", holds a line with no separator and one with an empty
  // key.
  WriteTextFile(dir / "resp.txt",
                "000-000 = CRT\r\n001-000 = 5\r\n009-000 = 0\r\nzz truncated\r\n = x\r\n999-9");
  TYrCliSiTefRespTXT resp;
  resp.LeArquivo((dir / "resp.txt").string());
  EXPECT_EQ(resp.Header(), "CRT");
  EXPECT_EQ(resp.ID(), 5);
  EXPECT_TRUE(resp.TransacaoAprovada());
  EXPECT_FALSE(resp.TrailerOk());
  // All six lines are stored, yet neither odd line changes the header, and the truncated last line
  // does not count as a trailer.
  EXPECT_EQ(resp.Conteudo().Count(), 6);
}

}  // namespace
