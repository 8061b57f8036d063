/*
 * Checks the base response TYrCliSiTefResp and its instalment list: the empty state, what Clear
 * removes and keeps, the 899 bookkeeping setters, Assign, LeInformacao and LeArquivo. A plain
 * TYrCliSiTefResp derives no properties from the library lines, while the CliSiTef subclass maps
 * them. So a base response assigned from a CliSiTef one gets the lines but not the values.
 * FillCliSiTef builds the one mapped response the tests use as a source.
 */
#include <gtest/gtest.h>

#include <functional>

#include "YrCliSiTefTef.h"
#include "tef_test_support.h"
#include "temp_dir.h"

namespace {

using Lines = std::vector<std::string>;
using platform::Currency;

// A CliSiTef response with most properties filled.
void FillCliSiTef(TYrCliSiTefRespCliSiTef& resp) {
  // Writes the 899 header and amount directly, then the library fields through GravaInformacao,
  // and maps once. The total comes to 10000 + 100 withdrawal = 10100, with one instalment and a
  // two-line first receipt.
  resp.Conteudo().GravaInformacao(899, 100, "CRT");
  resp.Conteudo().GravaInformacao(899, 103, "10000");
  for (const auto& [identificacao, value] :
       std::vector<std::pair<int, std::string>>{{100, "0202"},
                                                {105, "20240305170709"},
                                                {121, "A\nB"},
                                                {122, "C"},
                                                {130, "100"},
                                                {133, "1"},
                                                {2021, "4761"},
                                                {800, "H"},
                                                {505, "1"},
                                                {141, "01012025"},
                                                {142, "100"},
                                                {501, "1"}}) {
    resp.GravaInformacao(identificacao, value);
  }
  resp.ConteudoToProperty();
}

// A new response has no lines, a blank TipoPessoa, opOutras and gpNenhum, and it is not pending.
// TransacaoAprovada is already true.
TEST(TYrCliSiTefResp, ANewResponseIsEmpty) {
  TYrCliSiTefResp resp;
  EXPECT_EQ(resp.Conteudo().Count(), 0);
  EXPECT_EQ(resp.Parcelas().Count(), 0);
  EXPECT_TRUE(resp.ImagemComprovante1aVia().empty());
  EXPECT_EQ(resp.TipoPessoa(), ' ');
  EXPECT_EQ(resp.ParceladoPor(), TYrCliSiTefRespParceladoPor::parcNenhum);
  EXPECT_EQ(resp.TipoOperacao(), TYrCliSiTefRespTipoOperacao::opOutras);
  EXPECT_EQ(resp.TipoGP(), TYrCliSiTefTipo::gpNenhum);
  EXPECT_FALSE(resp.fMsgImpressao);
  EXPECT_FALSE(resp.Pendente());
  EXPECT_TRUE(resp.TransacaoAprovada());
}

// Clear wipes the content and every value taken from it, including the backup and pending file
// names and CNFEnviado. It keeps TipoGP, the Pendente flag and fMsgImpressao.
TEST(TYrCliSiTefResp, ClearEmptiesWhatTheContentGaveButKeepsKindAndFlags) {
  TYrCliSiTefRespCliSiTef resp;
  FillCliSiTef(resp);
  resp.SetArqBackup("a.tef");
  resp.SetArqRespPendente("b.tef");
  resp.SetTipoGP(TYrCliSiTefTipo::gpCliSiTef);
  resp.SetPendente(true);
  resp.SetCNFEnviado(true);
  ASSERT_EQ(resp.Header(), "CRT");
  ASSERT_EQ(resp.NumeroCartao(), "4761");
  ASSERT_TRUE(resp.fMsgImpressao);

  resp.Clear();
  EXPECT_EQ(resp.Conteudo().Count(), 0);
  EXPECT_EQ(resp.Parcelas().Count(), 0);
  EXPECT_TRUE(resp.ImagemComprovante1aVia().empty());
  EXPECT_TRUE(resp.ImagemComprovante2aVia().empty());
  for (const std::string& text :
       {resp.Header(), resp.NSU(), resp.ArqBackup(), resp.ArqRespPendente(), resp.NumeroCartao(),
        resp.CodigoHASH(), resp.ModalidadePagto(), resp.IndiceFPG_ECF()}) {
    EXPECT_EQ(text, "");
  }
  EXPECT_EQ(resp.ValorTotal(), Currency());
  EXPECT_EQ(resp.Saque(), Currency());
  EXPECT_EQ(resp.QtdParcelas(), 0);
  EXPECT_EQ(resp.QtdLinhasComprovante(), 0);
  EXPECT_EQ(resp.DataHoraTransacaoHost(), 0);
  EXPECT_EQ(resp.TipoPessoa(), ' ');
  EXPECT_EQ(resp.ParceladoPor(), TYrCliSiTefRespParceladoPor::parcNenhum);
  EXPECT_EQ(resp.TipoOperacao(), TYrCliSiTefRespTipoOperacao::opOutras);
  EXPECT_FALSE(resp.Credito());
  EXPECT_FALSE(resp.CNFEnviado());
  EXPECT_EQ(resp.TipoGP(), TYrCliSiTefTipo::gpCliSiTef);
  EXPECT_TRUE(resp.Pendente());
  EXPECT_TRUE(resp.fMsgImpressao);
}

// Among lines pre-filled with "old", each setter rewrites only its own 899 sequence: 001 as S or
// N, 002 the index, 003 the order and 005 the sale document. An accented index is stored as a
// Windows-1252 byte. An empty index deletes 002, but order 0 still writes "0".
TEST(TYrCliSiTefResp, BookkeepingSettersWriteTheirLines) {
  struct Case {
    const char* what;
    std::function<void(TYrCliSiTefResp&)> set;
    Lines content;
  } cases[] = {
      {"CNF yes",
       [](TYrCliSiTefResp& r) { r.SetCNFEnviado(true); },
       {"899-001 = S", "899-002 = old", "899-003 = old", "899-005 = old"}},
      {"CNF no",
       [](TYrCliSiTefResp& r) { r.SetCNFEnviado(false); },
       {"899-001 = N", "899-002 = old", "899-003 = old", "899-005 = old"}},
      {"index",
       [](TYrCliSiTefResp& r) { r.SetIndiceFPG_ECF("01"); },
       {"899-001 = old", "899-002 = 01", "899-003 = old", "899-005 = old"}},
      {"accented index",
       [](TYrCliSiTefResp& r) { r.SetIndiceFPG_ECF("Cart\xC3\xA3o"); },
       {"899-001 = old", "899-002 = Cart\xE3o", "899-003 = old", "899-005 = old"}},
      {"empty index",
       [](TYrCliSiTefResp& r) { r.SetIndiceFPG_ECF(""); },
       {"899-001 = old", "899-003 = old", "899-005 = old"}},
      {"order",
       [](TYrCliSiTefResp& r) { r.SetOrdemPagamento(3); },
       {"899-001 = old", "899-002 = old", "899-003 = 3", "899-005 = old"}},
      {"order 0",
       [](TYrCliSiTefResp& r) { r.SetOrdemPagamento(0); },
       {"899-001 = old", "899-002 = old", "899-003 = 0", "899-005 = old"}},
      {"sale document",
       [](TYrCliSiTefResp& r) { r.SetDocumentoVenda("4321"); },
       {"899-001 = old", "899-002 = old", "899-003 = old", "899-005 = 4321"}},
  };
  for (const auto& c : cases) {
    TYrCliSiTefResp resp;
    for (int sequencia : {1, 2, 3, 5}) resp.Conteudo().GravaInformacao(899, sequencia, "old");
    c.set(resp);
    EXPECT_EQ(resp.Conteudo().Conteudo(), c.content) << c.what;
  }
  // On an empty response, the setters create their lines and the getters read them back.
  TYrCliSiTefResp resp;
  resp.SetCNFEnviado(true);
  resp.SetIndiceFPG_ECF("02");
  resp.SetOrdemPagamento(2);
  resp.SetDocumentoVenda("77");
  EXPECT_TRUE(resp.CNFEnviado());
  EXPECT_EQ(resp.IndiceFPG_ECF(), "02");
  EXPECT_EQ(resp.OrdemPagamento(), 2);
  EXPECT_EQ(resp.DocumentoVenda(), "77");
}

// The name is trimmed of spaces and tabs and kept apart from the content, which gains no line.
TEST(TYrCliSiTefResp, ArqBackupIsStoredTrimmed) {
  TYrCliSiTefResp resp;
  resp.SetArqBackup("  /tef/YrCliSiTef_CliSiTef_001.tef \t");
  EXPECT_EQ(resp.ArqBackup(), "/tef/YrCliSiTef_CliSiTef_001.tef");
  EXPECT_EQ(resp.Conteudo().Count(), 0);
}

// Assign copies the lines, ArqBackup and TipoGP, then runs the target's own mapping. A CliSiTef
// copy derives the header, the 10100 total, the receipt and one instalment. ArqRespPendente and
// Pendente are not copied.
TEST(TYrCliSiTefResp, AssignCopiesTheContentAndDerivesThePropertiesOfItsOwnClass) {
  TYrCliSiTefRespCliSiTef source;
  FillCliSiTef(source);
  source.SetArqBackup("backup.tef");
  source.SetArqRespPendente("resp.tef");
  source.SetTipoGP(TYrCliSiTefTipo::gpCliSiTef);
  source.SetPendente(true);

  TYrCliSiTefRespCliSiTef copy;
  copy.Assign(source);
  EXPECT_EQ(copy.Conteudo().Conteudo(), source.Conteudo().Conteudo());
  EXPECT_EQ(copy.Header(), "CRT");
  EXPECT_EQ(copy.ValorTotal(), Currency::FromCents(10100));
  EXPECT_EQ(copy.ImagemComprovante1aVia(), (Lines{"A", "B"}));
  EXPECT_EQ(copy.Parcelas().Count(), 1);
  EXPECT_EQ(copy.ArqBackup(), "backup.tef");
  EXPECT_EQ(copy.TipoGP(), TYrCliSiTefTipo::gpCliSiTef);
  EXPECT_EQ(copy.ArqRespPendente(), "");
  EXPECT_FALSE(copy.Pendente());

  // A plain response keeps the content only.
  TYrCliSiTefResp plain;
  // The base class derives nothing from the copied lines, so Header and ValorTotal stay empty
  // while ArqBackup is still copied.
  plain.Assign(source);
  EXPECT_EQ(plain.Conteudo().Conteudo(), source.Conteudo().Conteudo());
  EXPECT_EQ(plain.Header(), "");
  EXPECT_EQ(plain.ValorTotal(), Currency());
  EXPECT_EQ(plain.ArqBackup(), "backup.tef");

  // The source is untouched, and assigning to itself changes nothing.
  EXPECT_EQ(source.Header(), "CRT");
  // A self-assignment that cleared the target before copying would lose the lines checked next.
  copy.Assign(copy);
  EXPECT_EQ(copy.Conteudo().Conteudo(), source.Conteudo().Conteudo());
  EXPECT_EQ(copy.Header(), "CRT");
}

// LeInformacao reads the stored line. 1234 read as a float gives 12.34, and an absent key reads as
// an empty string.
TEST(TYrCliSiTefResp, LeInformacaoReadsTheContent) {
  TYrCliSiTefResp resp;
  resp.Conteudo().GravaInformacao(899, 103, "1234");
  EXPECT_EQ(resp.LeInformacao(899, 103).AsFloat(), 12.34);
  EXPECT_EQ(resp.LeInformacao(899, 104).AsString(), "");
}

// LeArquivo replaces everything, so 4029 and 156, set only before the read, are gone and the
// properties match the file. A missing file throws EYrCliSiTefArquivo and leaves the response
// empty, not with its earlier content.
TEST(TYrCliSiTefResp, LeArquivoReplacesEverythingWithTheFile) {
  TempDir dir;
  TYrCliSiTefRespCliSiTef written;
  FillCliSiTef(written);
  written.Conteudo().GravarArquivo((dir / "a.tef").string(), false);

  TYrCliSiTefRespCliSiTef resp;
  resp.Conteudo().GravaInformacao(4029, 0, "999");
  resp.Conteudo().GravaInformacao(156, 0, "OTHER");
  resp.ConteudoToProperty();
  resp.LeArquivo((dir / "a.tef").string());
  EXPECT_EQ(resp.Conteudo().Conteudo(), written.Conteudo().Conteudo());
  EXPECT_EQ(resp.Rede(), "");
  EXPECT_EQ(resp.Desconto(), Currency());
  EXPECT_EQ(resp.ValorTotal(), written.ValorTotal());

  EXPECT_THROW(resp.LeArquivo((dir / "none.tef").string()), EYrCliSiTefArquivo);
  EXPECT_EQ(resp.Conteudo().Count(), 0);
  EXPECT_EQ(resp.Header(), "");
}

// The list owns its items through unique_ptr. Add returns the new index, and Insert shifts later
// items. Indexing or inserting past the end throws std::out_of_range. Extract hands an item back
// to the caller, and Delete then removes the last one left.
TEST(TYrCliSiTefRespParcelas, OwnsItsInstalments) {
  TYrCliSiTefRespParcelas parcelas;
  auto first = std::make_unique<TYrCliSiTefRespParcela>();
  EXPECT_EQ(first->Vencimento(), 0);
  EXPECT_EQ(first->Valor(), Currency());
  EXPECT_EQ(first->NSUParcela(), "");
  first->SetNSUParcela("1");
  EXPECT_EQ(parcelas.Add(std::move(first)), 0);
  auto second = std::make_unique<TYrCliSiTefRespParcela>();
  second->SetNSUParcela("0");
  second->SetValor(Currency::FromCents(5));
  parcelas.Insert(0, std::move(second));
  ASSERT_EQ(parcelas.Count(), 2);
  EXPECT_EQ(parcelas[0].NSUParcela(), "0");
  EXPECT_EQ(parcelas[0].Valor(), Currency::FromCents(5));
  EXPECT_EQ(parcelas.Items(1).NSUParcela(), "1");
  EXPECT_THROW(parcelas[2], std::out_of_range);
  EXPECT_THROW(parcelas.Insert(3, std::make_unique<TYrCliSiTefRespParcela>()), std::out_of_range);
  auto taken = parcelas.Extract(0);
  EXPECT_EQ(taken->NSUParcela(), "0");
  parcelas.Delete(0);
  EXPECT_EQ(parcelas.Count(), 0);
}

}  // namespace
