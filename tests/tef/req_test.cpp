/*
 * Checks how TYrCliSiTefReq turns each setter into a keyed request line "NNN-SSS = value", which
 * values the setters reformat or drop, what Clear resets, and that the lines stay sorted by key.
 * Each test builds a fresh request, calls setters and compares the content's line list or its CR
 * LF text. The getters give back the cleaned value, not the argument as passed.
 */
#include <gtest/gtest.h>

#include <functional>

#include "YrCliSiTefClass.h"
#include "tef_test_support.h"

namespace {

using Lines = std::vector<std::string>;
using platform::Currency;

// Setters keep only the digits of the document and the NSU ("12-34/56 x" gives 123456, " 00-123 "
// gives 00123 with its leading zeros). Amounts pad to three digits (5 cents gives 005, 1234 stays
// 1234). UTF-8 text is stored as single Windows-1252 bytes. A zero ID, amount or date writes no
// line, but Moeda 0 does.
TEST(TYrCliSiTefReq, EachSetterWritesItsLine) {
  // One moment feeds both date setters. DataCheque writes it as 05032024 (day, month, year), and
  // DataHoraTransacaoComprovante splits it into that date under 022 and 170709 (hour, minute,
  // second) under 023.
  const auto moment = DateTime(2024, 3, 5, 17, 7, 9);
  // Field what names the case in failure messages. Field content is the whole expected line list,
  // and it is empty when the setter must write nothing.
  struct Case {
    const char* what;
    std::function<void(TYrCliSiTefReq&)> set;
    Lines content;
  } cases[] = {
      {"Header", [](TYrCliSiTefReq& r) { r.SetHeader("CRT"); }, {"000-000 = CRT"}},
      {"ID", [](TYrCliSiTefReq& r) { r.SetID(43210); }, {"001-000 = 43210"}},
      {"ID 0", [](TYrCliSiTefReq& r) { r.SetID(0); }, {}},
      {"DocumentoVinculado",
       [](TYrCliSiTefReq& r) { r.SetDocumentoVinculado("12-34/56 x"); },
       {"002-000 = 123456"}},
      {"ValorTotal",
       [](TYrCliSiTefReq& r) { r.SetValorTotal(Currency::FromCents(1234)); },
       {"003-000 = 1234"}},
      {"ValorTotal small",
       [](TYrCliSiTefReq& r) { r.SetValorTotal(Currency::FromCents(5)); },
       {"003-000 = 005"}},
      {"ValorTotal 0", [](TYrCliSiTefReq& r) { r.SetValorTotal(Currency()); }, {}},
      {"Moeda", [](TYrCliSiTefReq& r) { r.SetMoeda(1); }, {"004-000 = 1"}},
      {"Moeda 0", [](TYrCliSiTefReq& r) { r.SetMoeda(0); }, {"004-000 = 0"}},
      {"CMC7", [](TYrCliSiTefReq& r) { r.SetCMC7("<123<456>"); }, {"005-000 = <123<456>"}},
      {"TipoPessoa", [](TYrCliSiTefReq& r) { r.SetTipoPessoa('F'); }, {"006-000 = F"}},
      {"DocumentoPessoa",
       [](TYrCliSiTefReq& r) { r.SetDocumentoPessoa("123.456"); },
       {"007-000 = 123.456"}},
      {"DataCheque", [&](TYrCliSiTefReq& r) { r.SetDataCheque(moment); }, {"008-000 = 05032024"}},
      {"DataCheque 0", [](TYrCliSiTefReq& r) { r.SetDataCheque(0); }, {}},
      {"Rede", [](TYrCliSiTefReq& r) { r.SetRede("REDE"); }, {"010-000 = REDE"}},
      {"NSU", [](TYrCliSiTefReq& r) { r.SetNSU(" 00-123 "); }, {"012-000 = 00123"}},
      {"DataHoraTransacaoComprovante",
       [&](TYrCliSiTefReq& r) { r.SetDataHoraTransacaoComprovante(moment); },
       {"022-000 = 05032024", "023-000 = 170709"}},
      {"DataHoraTransacaoComprovante 0",
       [](TYrCliSiTefReq& r) { r.SetDataHoraTransacaoComprovante(0); },
       {}},
      {"Finalizacao", [](TYrCliSiTefReq& r) { r.SetFinalizacao("F1"); }, {"027-000 = F1"}},
      {"Banco", [](TYrCliSiTefReq& r) { r.SetBanco("001"); }, {"033-000 = 001"}},
      {"Agencia", [](TYrCliSiTefReq& r) { r.SetAgencia("1234"); }, {"034-000 = 1234"}},
      {"AgenciaDC", [](TYrCliSiTefReq& r) { r.SetAgenciaDC("5"); }, {"035-000 = 5"}},
      {"Conta", [](TYrCliSiTefReq& r) { r.SetConta("98765"); }, {"036-000 = 98765"}},
      {"ContaDC", [](TYrCliSiTefReq& r) { r.SetContaDC("X"); }, {"037-000 = X"}},
      {"Cheque", [](TYrCliSiTefReq& r) { r.SetCheque("000123"); }, {"038-000 = 000123"}},
      {"ChequeDC", [](TYrCliSiTefReq& r) { r.SetChequeDC("9"); }, {"039-000 = 9"}},
      {"Banco accented",
       [](TYrCliSiTefReq& r) { r.SetBanco("Banc\xC3\xA3o"); },
       {"033-000 = Banc\xE3o"}},
      {"GravaInformacao",
       [](TYrCliSiTefReq& r) { r.GravaInformacao(701, 0, "Norvu XE2 1.0.12 \xC3\xA7"); },
       {"701-000 = Norvu XE2 1.0.12 \xE7"}},
  };
  for (const auto& c : cases) {
    TYrCliSiTefReq req;
    c.set(req);
    EXPECT_EQ(req.Conteudo().Conteudo(), c.content) << c.what;
  }
}

// The getters return the stored form. "a1b2" keeps only its digits as "12", while Banco gives back
// the UTF-8 text even though its line holds one Windows-1252 byte.
TEST(TYrCliSiTefReq, PropertiesKeepTheStoredValues) {
  TYrCliSiTefReq req;
  req.SetDocumentoVinculado("12-34");
  req.SetNSU("a1b2");
  req.SetValorTotal(Currency::FromCents(995));
  req.SetTipoPessoa('J');
  req.SetBanco("Banc\xC3\xA3o");
  EXPECT_EQ(req.DocumentoVinculado(), "1234");
  EXPECT_EQ(req.NSU(), "12");
  EXPECT_EQ(req.ValorTotal(), Currency::FromCents(995));
  EXPECT_EQ(req.TipoPessoa(), 'J');
  EXPECT_EQ(req.Banco(), "Banc\xC3\xA3o");
}

// An empty text deletes the line written before. A document with no digits left ("abc") counts as
// empty too, so it writes no line and reads back empty.
TEST(TYrCliSiTefReq, AnEmptyTextRemovesItsLine) {
  TYrCliSiTefReq req;
  req.SetHeader("CRT");
  req.SetRede("REDE");
  req.SetRede("");
  req.SetDocumentoVinculado("abc");
  EXPECT_EQ(req.Conteudo().Conteudo(), (Lines{"000-000 = CRT"}));
  EXPECT_EQ(req.DocumentoVinculado(), "");
}

// Clear drops every line and resets the ID to 0, yet Header and Rede still return what was set, so
// those getters do not depend on the content lines.
TEST(TYrCliSiTefReq, ClearEmptiesTheContentAndTheIdentifierOnly) {
  TYrCliSiTefReq req;
  req.SetHeader("ADM");
  req.SetID(7);
  req.SetRede("REDE");
  req.Clear();
  EXPECT_EQ(req.Conteudo().Count(), 0);
  EXPECT_EQ(req.ID(), 0);
  EXPECT_EQ(req.Header(), "ADM");
  EXPECT_EQ(req.Rede(), "REDE");
}

// Setters called in any order still give lines sorted by identification and sequence, with 999-999
// last and each line ended by CR LF in Texto.
TEST(TYrCliSiTefReq, LinesStaySortedLikeTheRequestFile) {
  TYrCliSiTefReq req;
  req.SetValorTotal(Currency::FromCents(10000));
  req.SetHeader("CRT");
  req.GravaInformacao(999, 999, "0");
  req.SetID(12);
  req.SetDocumentoVinculado("55");
  req.SetMoeda(0);
  EXPECT_EQ(req.Conteudo().Texto(),
            "000-000 = CRT\r\n001-000 = 12\r\n002-000 = 55\r\n003-000 = 10000\r\n004-000 = 0\r\n"
            "999-999 = 0\r\n");
}

}  // namespace
