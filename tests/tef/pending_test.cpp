/*
 * Tests each part of the pending-response flow on its own. Every test builds a fresh
 * CrashFileSystem and a PendingTest component over it, then seeds pending responses (t.Pendente)
 * or backup files only (t.Backup, fs.Put). It calls one method of the component or its back-end,
 * and compares exact lists against the expectation: the events the application saw (t.Eventos()),
 * the calls the back-end made (chamadas), the disk's names and steps, and the log lines. Groups
 * run from the list's amounts through printing, confirmation and undo to start-up recovery and the
 * registration of a file manager's payment.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <typeinfo>

#include "YrCliSiTefBackup.h"
#include "pending_test_support.h"

namespace {

using Lines = std::vector<std::string>;
using platform::Currency;
using KeyValues = std::vector<std::pair<std::string, std::string>>;
using Mensagem = TYrCliSiTefOperacaoMensagem;

// The event line of a failed print that asks the operator whether to try again; tests answer it
// through t.eventos.respostas, mrYes to retry and mrNo to give up.
constexpr char kImpressoraNaoResponde[] =
    "ExibeMsg opmYesNo Impressora não responde\r\nDeseja imprimir novamente ?";

// A response of class T whose content holds `lines`, mapped.
template <typename T>
std::unique_ptr<TYrCliSiTefResp> Resposta(const KeyValues& lines) {
  // The content is filled first and mapped to properties once, at the end, so every property is
  // read from the whole set of pairs.
  auto resp = std::make_unique<T>();
  for (const auto& [key, value] : lines) resp->Conteudo().GravaInformacao(key, value);
  resp->ConteudoToProperty();
  return resp;
}

// The file manager's answer to an approved card payment of 50.00 (NSU 123, document 55).
const KeyValues kRespostaAprovada = {{"000-000", "CRT"},   {"001-000", "7"},   {"002-000", "55"},
                                     {"003-000", "5000"},  {"009-000", "0"},   {"010-000", "REDE"},
                                     {"012-000", "123"},   {"027-000", "FIN"}, {"028-000", "1"},
                                     {"029-001", "\"L1\""}};

// --- The list and its amounts ---

TEST(TYrCliSiTefRespostasPendentes, SaldoRestanteCountsOnlyResponsesNotYetRegistered) {
  // SaldoRestante subtracts the cash and every response not yet registered from the total: 100.00
  // - 30.00 - 50.00 = 20.00.
  TYrCliSiTefRespostasPendentes lista;
  lista.SetValorTotalAPagar(Currency::FromCents(10000));
  lista.SetValorDinheiro(Currency::FromCents(3000));
  TYrCliSiTefResp& resp = lista[lista.Add(RespostaCliSiTef({.nsu = "1", .centavos = 5000}))];
  EXPECT_EQ(lista.SaldoRestante().Raw(), Currency::FromCents(2000).Raw());
  // With an order of 2 the response counts as registered and drops out of the balance, leaving
  // 100.00 - 30.00 = 70.00.
  resp.SetOrdemPagamento(2);
  EXPECT_EQ(lista.SaldoRestante().Raw(), Currency::FromCents(7000).Raw());
}

// Discounts come out of what was paid and withdrawals never count: 3.50 of discounts (1.50 +
// 2.00); paid 150.00 - 3.50 = 146.50; left 200.00 - 150.00 = 50.00.
TEST(TYrCliSiTefRespostasPendentes, TotalsTakeWithdrawalsAndDiscountsIntoAccount) {
  TYrCliSiTefRespostasPendentes lista;
  // 100.00 with a withdrawal of 20.00 and a discount of 1.50 (ValorTotal 118.50); 50.00 with a
  // discount of 2.00 (ValorTotal 48.00).
  lista.Add(Resposta<TYrCliSiTefRespCliSiTef>(
      {{"899-103", "10000"}, {"130-000", "2000"}, {"4029-000", "150"}}));
  lista.Add(Resposta<TYrCliSiTefRespCliSiTef>({{"899-103", "5000"}, {"4029-000", "200"}}));
  lista.SetValorTotalAPagar(Currency::FromCents(20000));
  EXPECT_EQ(lista.TotalDesconto().Raw(), Currency::FromCents(-350).Raw());
  EXPECT_EQ(lista.TotalPago().Raw(), Currency::FromCents(14650).Raw());
  EXPECT_EQ(lista.SaldoRestante().Raw(), Currency::FromCents(5000).Raw());
}

// Clear empties the list but keeps the four amounts; Raw is four decimals, so 1.00 reads 10000.
TEST(TYrCliSiTefRespostasPendentes, ClearingFreesTheResponsesAndKeepsTheAmounts) {
  TYrCliSiTefRespostasPendentes lista;
  lista.SetValorTotalAPagar(Currency::FromCents(100));
  lista.SetValorDinheiro(Currency::FromCents(20));
  lista.SetSaldoAPagar(Currency::FromCents(30));
  lista.SetAcumulado(Currency::FromCents(40));
  lista.Add(RespostaCliSiTef({.nsu = "1"}));
  lista.Clear();
  EXPECT_EQ(lista.Count(), 0);
  EXPECT_EQ(lista.ValorTotalAPagar().Raw(), 10000);
  EXPECT_EQ(lista.ValorDinheiro().Raw(), 2000);
  EXPECT_EQ(lista.SaldoAPagar().Raw(), 3000);
  EXPECT_EQ(lista.Acumulado().Raw(), 4000);
}

// --- Grouping ---

std::string Grupos(const TYrCliSiTefArrayGrupoRespostasPendentes& grupos) {
  // Writes each group as "(index,order,cents)"; Raw has four decimals, so dividing by 100 gives
  // cents.
  std::string texto;
  for (const auto& g : grupos) {
    texto += "(" + g.IndiceFPG_ECF + "," + std::to_string(g.OrdemPagamento) + "," +
             std::to_string(g.Total.Raw() / 100) + ")";
  }
  return texto;
}

// Each case checks one rule. The first merges same index and order (10.00 + 20.00 = 30.00) and
// sorts by order. The second keeps first-seen order among ties (B before D, A before C). The third
// keeps "01" and "1" as different indexes. An empty list leaves no group.
TEST(TYrCliSiTef, AgruparRespostasPendentesJoinsIndexAndOrderAndSortsByOrderKeepingTies) {
  struct Case {
    std::vector<Pagamento> pagamentos;
    std::string expected;  // (index,order,cents)...
  };
  const Case cases[] = {
      {{{.centavos = 1000, .indice = "01", .ordem = 2},
        {.centavos = 2000, .indice = "01", .ordem = 2},
        {.centavos = 500, .indice = "02", .ordem = 1}},
       "(02,1,500)(01,2,3000)"},
      {{{.centavos = 100, .indice = "A", .ordem = 3},
        {.centavos = 200, .indice = "B", .ordem = 1},
        {.centavos = 300, .indice = "C", .ordem = 3},
        {.centavos = 400, .indice = "D", .ordem = 1},
        {.centavos = 500, .indice = "A", .ordem = 3}},
       "(B,1,200)(D,1,400)(A,3,600)(C,3,300)"},
      {{{.centavos = 100, .indice = "01"}, {.centavos = 100, .indice = "1"}},
       "(01,0,100)(1,0,100)"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    CrashFileSystem fs;
    PendingTest t(fs);
    for (const Pagamento& p : c.pagamentos) t.Pendente(p);
    // The vector starts with a group that must vanish, proving the call replaces what it is given
    // rather than appending to it.
    TYrCliSiTefArrayGrupoRespostasPendentes grupos = {{"old", 9, {}}};
    t.tef->AgruparRespostasPendentes(grupos);
    EXPECT_EQ(Grupos(grupos), c.expected) << c.expected;
  }
}

// --- The checks before a payment ---

TEST(TYrCliSiTefClass, VerificaValorPagamentoRefusesWhatTheSaleDoesNotAllow) {
  // One row per rule: a value of 0 or less is refused; change may pass the balance only up to
  // TrocoMaximo; with several cards and a limit, the operations may be used up, and the last one
  // allowed must equal the balance.
  struct Case {
    const char* name;
    int64_t valor;  // cents
    double troco;
    bool multiplos;
    int maximo;
    int pendentes;  // of 10.00 each, not yet registered
    std::string expected;
  };
  // The expected message when a limit of two operations is reached or about to be reached.
  const std::string limite2 = "Multiplos Cartões Limitado a 2 operações.";
  const Case cases[] = {
      {"zero", 0, 0, false, 0, 0, "Valor inválido"},
      {"negative", -100, 0, false, 0, 0, "Valor inválido"},
      {"less than a cent", 0, 0, false, 0, 0, "Valor inválido"},
      {"the balance", 10000, 0, false, 0, 0, ""},
      {"change within the maximum", 10250, 2.5, false, 0, 0, ""},
      {"change above the maximum", 10251, 2.5, false, 0, 0,
       "Operação TEF permite Troco Máximo de R$ 2,50"},
      {"no maximum change", 50000, 0, false, 0, 0, ""},
      {"operations used up", 1000, 0, true, 2, 2, limite2},
      {"last operation below the balance", 5000, 0, true, 2, 1,
       limite2 + "\r\nEsta Operação TEF deve ser igual ao Saldo a Pagar"},
      {"last operation equal to the balance", 9000, 0, true, 2, 1, ""},
      {"not the last operation", 5000, 0, true, 3, 1, ""},
      {"no limit", 5000, 0, true, 0, 5, ""},
      {"several cards not allowed", 5000, 0, false, 2, 2, ""},
  };
  // The total is 100.00, and each pending response of 10.00 lowers the balance; with one pending,
  // the balance is 90.00, so a last operation of 90.00 passes and 50.00 fails.
  for (const Case& c : cases) {
    CrashFileSystem fs;
    PendingTest t(fs);
    t.tef->SetMultiplosCartoes(c.multiplos);
    t.tef->SetNumeroMaximoCartoes(c.maximo);
    t.tef->SetTrocoMaximo(c.troco);
    t.Lista().SetValorTotalAPagar(Currency::FromCents(10000));
    for (int i = 0; i < c.pendentes; ++i) t.Pendente({.centavos = 1000});
    // The "less than a cent" row has no integer cent value, so the amount is built from Raw 49,
    // that is 0.0049.
    const Currency valor = std::string(c.name) == "less than a cent" ? Currency::FromRaw(49)
                                                                     : Currency::FromCents(c.valor);
    EXPECT_EQ(MessageOf<std::runtime_error>([&] { t.BackEnd().VerificaValorPagamento(valor); }),
              c.expected)
        << c.name;
    // An accepted value also becomes the balance to pay, rounded to two decimals.
    if (c.expected.empty()) {
      EXPECT_EQ(t.Lista().SaldoAPagar().Raw(), valor.RoundTo2Decimals().Raw()) << c.name;
    }
  }
}

// The library is charged whole cents, at most twelve digits: any other amount would be charged as
// one value and reported as another.
TEST(TYrCliSiTefClass, VerificaValorPagamentoTakesWholeCentsTheLibraryCarries) {
  // Each row pairs an amount with whether VerificaValorPagamento must accept it.
  const struct {
    Currency valor;
    bool aceito;
  } casos[] = {
      {Currency::FromCents(1), true},
      {Currency::FromCents(2147483648), true},
      {Currency::FromCents(999'999'999'999), true},
      {Currency::FromCents(1'000'000'000'000), false},
      {Currency::FromRaw(123456), false},  // 12,3456
      {Currency::FromRaw(26750), false},   // 2,675
      {Currency(), false},
      {Currency::FromCents(-100), false},
  };
  // The total is 10^12 cents, so the balance never limits these rows and only the form of the
  // amount decides.
  for (const auto& caso : casos) {
    CrashFileSystem fs;
    PendingTest t(fs);
    // 999 999 999 999 cents, twelve digits, is the largest accepted; 2 147 483 648 cents shows
    // amounts past 32 bits still pass; 10^12 cents has thirteen digits and is refused.
    t.Lista().SetValorTotalAPagar(Currency::FromCents(1'000'000'000'000));
    if (caso.aceito) {
      t.BackEnd().VerificaValorPagamento(caso.valor);
      EXPECT_EQ(t.Lista().SaldoAPagar(), caso.valor) << caso.valor.Raw();
    } else {
      EXPECT_EQ(MessageOf([&] { t.BackEnd().VerificaValorPagamento(caso.valor); }),
                "Valor inválido")
          << caso.valor.Raw();
    }
  }
}

// --- Backup files ---

TEST(TYrCliSiTefClass, CopiarRespostaWritesTheFirstFreeNameDurably) {
  // Names 1 and 3 are taken, so CopiarResposta picks 2, though a leftover 2.tmp exists; the
  // temporary file of the chosen name is simply written over.
  CrashFileSystem fs;
  PendingTest t(fs);
  fs.Put(ArquivoBackup(1), "x");
  fs.Put(ArquivoBackup(3), "x");
  fs.Put(ArquivoBackup(2) + ".tmp", "stale");
  t.BackEnd().TrocaResp(RespostaCliSiTef({.nsu = "123", .documento = "55"}));
  std::string arquivo;
  t.BackEnd().CopiarResposta(arquivo);
  const std::string esperado = ArquivoBackup(2);
  EXPECT_EQ(arquivo, esperado);
  EXPECT_EQ(t.BackEnd().Resp().ArqBackup(), esperado);
  EXPECT_EQ(fs.Bytes(esperado), t.BackEnd().Resp().Conteudo().Texto());
  // The file becomes whole on disk before its name appears: write the temporary file, sync it,
  // rename it to its name, then sync the folder so the rename itself survives a power cut.
  EXPECT_EQ(fs.steps, (Lines{"write " + esperado + ".tmp", "sync " + esperado + ".tmp",
                             "rename " + esperado + ".tmp " + esperado, "syncdir /tef"}));
  EXPECT_EQ(t.LogLines(), Lines{"YrCliSiTef CopiarResposta: CRT - 0 Arq: " + esperado});
}

// A crash at step 2 lands between writing the temporary file and syncing it; after the restart
// neither the temporary nor the final name remains.
TEST(TYrCliSiTefClass, ABackupFileThatCannotBeWrittenLeavesNoFileAndFails) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.BackEnd().TrocaResp(RespostaCliSiTef({.nsu = "123"}));
  fs.crash_at = 2;  // the sync of the temporary file
  std::string arquivo;
  EXPECT_THROW(t.BackEnd().CopiarResposta(arquivo), SimulatedCrash);
  fs.Restart();
  EXPECT_EQ(fs.Names(), Lines{});
}

// The backup files of `fs`, but the system refuses to remove them, or to sync a file.
class ArquivosComFalha final : public platform::FileOperations {
 public:
  // Passes every disk operation to the shared CrashFileSystem except the two it can be told to
  // refuse.
  explicit ArquivosComFalha(CrashFileSystem& fs) : fs_(fs) {}
  // When set, Remove does nothing and reports nothing, so the file quietly survives and the caller
  // has to notice it.
  bool recusar_remove = false;
  // When set, SyncFile throws a runtime_error naming the path, before the file is synced.
  bool recusar_sync = false;

  void Write(const std::filesystem::path& p, std::string_view b,
             platform::FileReaders = platform::FileReaders::kAnyone) override {
    fs_.Write(p, b);
  }
  void SyncFile(const std::filesystem::path& p) override {
    if (recusar_sync) throw std::runtime_error("Cannot sync " + p.string());
    fs_.SyncFile(p);
  }
  void Rename(const std::filesystem::path& a, const std::filesystem::path& b) override {
    fs_.Rename(a, b);
  }
  void SyncFolder(const std::filesystem::path& p) override { fs_.SyncFolder(p); }
  void Remove(const std::filesystem::path& p) override {
    if (!recusar_remove) fs_.Remove(p);
  }
  bool Exists(const std::filesystem::path& p) override { return fs_.Exists(p); }
  std::string Read(const std::filesystem::path& p) override { return fs_.Read(p); }
  std::vector<std::filesystem::path> Find(const std::filesystem::path& p) override {
    return fs_.Find(p);
  }
  std::vector<platform::FolderEntry> List(const std::filesystem::path& p) override {
    return fs_.List(p);
  }
  void RemoveEmptyFolder(const std::filesystem::path& p) override { fs_.RemoveEmptyFolder(p); }

 private:
  CrashFileSystem& fs_;
};

// An empty name and a missing file take no disk step at all; an existing file is removed and its
// folder synced, so the removal survives a restart.
TEST(YrCliSiTefBackup, ApagarArquivoDeletesDurablyAndRaisesWhenTheFileSurvives) {
  CrashFileSystem fs;
  fs.Put("/tef/a.tef", "x");
  ApagarArquivo(fs, "");
  ApagarArquivo(fs, "/tef/missing.tef");
  EXPECT_TRUE(fs.steps.empty());
  ApagarArquivo(fs, "/tef/a.tef");
  EXPECT_EQ(fs.steps, (Lines{"remove /tef/a.tef", "syncdir /tef"}));
  fs.Restart();
  EXPECT_EQ(fs.Names(), Lines{});

  // With removal refused the file is still there afterwards, and ApagarArquivo raises
  // EYrCliSiTefArquivo naming it.
  fs.Put("/tef/b.tef", "x");
  ArquivosComFalha presos(fs);
  presos.recusar_remove = true;
  EXPECT_EQ(MessageOf<EYrCliSiTefArquivo>([&] { ApagarArquivo(presos, "/tef/b.tef"); }),
            "Erro ao apagar o arquivo:\r\n/tef/b.tef");
}

// Reading a backup that is not on disk raises EYrCliSiTefArquivo with the file's name in its
// message.
TEST(YrCliSiTefBackup, ReadingAMissingBackupNamesTheFile) {
  CrashFileSystem fs;
  TYrCliSiTefRespCliSiTef resp;
  EXPECT_EQ(MessageOf<EYrCliSiTefArquivo>([&] { LerArquivoBackup(fs, "/tef/x.tef", resp); }),
            "Arquivo: \r\n/tef/x.tef\r\nnão encontrado");
}

// Both marks written to one file come back after a read, along with the index, order, NSU and
// document.
TEST(YrCliSiTefBackup, AResponseReadBackKeepsItsBookkeeping) {
  CrashFileSystem fs;
  auto resp = RespostaCliSiTef({.nsu = "123", .documento = "55", .indice = "03", .ordem = 2});
  MarcarConfirmacao(fs, "/tef/a.tef", *resp);
  MarcarDesfazimento(fs, "/tef/a.tef", *resp);
  TYrCliSiTefRespCliSiTef lida;
  LerArquivoBackup(fs, "/tef/a.tef", lida);
  EXPECT_TRUE(lida.CNFEnviado());
  EXPECT_TRUE(DesfazimentoDecidido(lida));
  EXPECT_EQ(lida.IndiceFPG_ECF(), "03");
  EXPECT_EQ(lida.OrdemPagamento(), 2);
  EXPECT_EQ(lida.NSU(), "123");
  EXPECT_EQ(lida.DocumentoVinculado(), "55");
  // A response that was never marked is not taken as decided for undo.
  EXPECT_FALSE(DesfazimentoDecidido(*RespostaCliSiTef({.nsu = "1"})));
}

// --- Printing ---

TEST(TYrCliSiTef, FinalizarCupomOnlyLogs) {
  // FinalizarCupom only logs, once per call, naming the flag when it is true; the application sees
  // no event.
  CrashFileSystem fs;
  PendingTest t(fs);
  t.tef->FinalizarCupom(false);
  t.tef->FinalizarCupom(true);
  EXPECT_TRUE(t.Eventos().empty());
  EXPECT_EQ(t.LogLines(),
            (Lines{"FinalizarCupom", "FinalizarCupom, DesbloquearMouseTecladoNoTermino"}));
}

// The pending response with backup file 1 goes through the whole flow. It is printed in a linked
// receipt with both copies, the receipt is closed, and it is confirmed once and reported. Then its
// file is deleted and the list emptied. "500000" is 50.00 in Raw units.
TEST(TYrCliSiTef, APaymentIsPrintedInALinkedReceiptThenConfirmedAndItsFileDeleted) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.Pendente({.nsu = "123", .documento = "55", .centavos = 5000, .indice = "01"}, 1);
  t.tef->ImprimirTransacoesPendentes();
  EXPECT_EQ(t.Eventos(), (Lines{"InfoECF ineEstadoECF", "AbreVinculado 55 01 500000",
                                "ImprimeVia trVinculado 1 VIA 1", "ImprimeVia trVinculado 2 VIA 2",
                                "ComandarECF opeFechaVinculado", "DepoisConfirmar 123"}));
  EXPECT_EQ(t.BackEnd().chamadas, Lines{"CNF REDE 123  55"});
  EXPECT_EQ(t.Lista().Count(), 0);
  EXPECT_EQ(fs.Names(), Lines{});
  EXPECT_EQ(t.LogLines()[0], "ImprimirTransacoesPendentes");
}

// An empty list takes no step: no event, and not even a log file is created.
TEST(TYrCliSiTef, NothingIsPrintedWithoutPendingResponses) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.tef->ImprimirTransacoesPendentes();
  EXPECT_TRUE(t.Eventos().empty());
  EXPECT_FALSE(std::filesystem::exists(t.LogPath()));
}

// Each row gives the two copies' lines and the number of copies wanted. A second copy with no
// lines is skipped, a first copy with no lines prints nothing at all, not even the linked receipt,
// and one copy wanted prints only the first.
TEST(TYrCliSiTef, TheCopiesPrintedDependOnWhichHaveLines) {
  struct Case {
    const char* name;
    std::string via1, via2;
    int num_vias;
    Lines expected;
  };
  const Case cases[] = {
      {"both copies",
       "A",
       "B",
       2,
       {"AbreVinculado 55 01 500000", "ImprimeVia trVinculado 1 A", "ImprimeVia trVinculado 2 B",
        "ComandarECF opeFechaVinculado"}},
      {"empty second copy",
       "A",
       "",
       2,
       {"AbreVinculado 55 01 500000", "ImprimeVia trVinculado 1 A",
        "ComandarECF opeFechaVinculado"}},
      {"empty first copy", "", "B", 2, {}},
      {"one copy wanted",
       "A",
       "B",
       1,
       {"AbreVinculado 55 01 500000", "ImprimeVia trVinculado 1 A",
        "ComandarECF opeFechaVinculado"}},
  };
  for (const Case& c : cases) {
    CrashFileSystem fs;
    PendingTest t(fs);
    t.BackEnd().SetNumVias(c.num_vias);
    t.Pendente({.nsu = "1", .documento = "55", .via1 = c.via1, .via2 = c.via2});
    t.tef->ImprimirTransacoesPendentes();
    // Every run starts by asking the printer's state and ends with the report of NSU 1, whatever
    // was printed in between.
    Lines expected = {"InfoECF ineEstadoECF"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    expected.push_back("DepoisConfirmar 1");
    EXPECT_EQ(t.Eventos(), expected) << c.name;
  }
}

// A file manager's response with special texts and the receipt copies given ("" none).
std::unique_ptr<TYrCliSiTefResp> ComTextos(const std::string& operador, const std::string& cliente,
                                           const std::string& via) {
  // A file manager's response of 10.50 with NSU 9. A copy is added as one receipt line (028-000
  // the count, 029-001 the line), plus the operator's text (030-000) and the client's (031-000),
  // each only when given.
  KeyValues lines = {{"002-000", "55"},
                     {"003-000", "1050"},
                     {"010-000", "REDE"},
                     {"012-000", "9"},
                     {"027-000", "FIN"}};
  if (!via.empty()) {
    lines.insert(lines.end(), {{"028-000", "1"}, {"029-001", "\"" + via + "\""}});
  }
  if (!operador.empty()) lines.emplace_back("030-000", operador);
  if (!cliente.empty()) lines.emplace_back("031-000", cliente);
  return Resposta<TYrCliSiTefRespTXT>(lines);
}

// Without a receipt the texts are shown as one message to acknowledge. The operator's text and the
// client's are joined by a blank line, the blank line stays when the client's text is empty, and
// both empty means no message. Nothing waits.
TEST(TYrCliSiTef, AResponseWithoutReceiptShowsItsSpecialTextsToBeAcknowledged) {
  struct Case {
    std::string operador, cliente;
    Lines expected;
  };
  const Case cases[] = {
      {"OPER", "CLI", {"ExibeMsg opmOK OPER\r\n\r\nCLI"}},
      {"OPER", "", {"ExibeMsg opmOK OPER\r\n\r\n"}},
      {"", "CLI", {"ExibeMsg opmOK CLI"}},
      {"", "", {}},
  };
  for (const Case& c : cases) {
    CrashFileSystem fs;
    PendingTest t(fs);
    t.Lista().Add(ComTextos(c.operador, c.cliente, ""));
    t.tef->ImprimirTransacoesPendentes();
    Lines expected = {"InfoECF ineEstadoECF"};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    expected.push_back("DepoisConfirmar 9");
    EXPECT_EQ(t.Eventos(), expected) << c.operador << "/" << c.cliente;
    EXPECT_TRUE(t.sleeper.pauses.empty());
  }
}

// With a receipt, both texts are shown while it prints and removed after it. The flow then waits
// until five seconds have passed since they appeared.
TEST(TYrCliSiTef, SpecialTextsStayOnScreenForFiveSecondsWhileTheReceiptPrints) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.Lista().Add(ComTextos("OPER", "CLI", "L1"));
  t.tef->ImprimirTransacoesPendentes();
  EXPECT_EQ(t.Eventos(), (Lines{"InfoECF ineEstadoECF", "ExibeMsg opmExibirMsgOperador OPER",
                                "ExibeMsg opmExibirMsgCliente CLI", "AbreVinculado 55  105000",
                                "ImprimeVia trVinculado 1 L1", "ImprimeVia trVinculado 2 L1",
                                "ExibeMsg opmRemoverMsgOperador ", "ExibeMsg opmRemoverMsgCliente ",
                                "ComandarECF opeFechaVinculado", "DepoisConfirmar 9"}));
  // EsperaSTS (7) milliseconds between checks, until 5 seconds have passed.
  EXPECT_EQ(t.sleeper.pauses.size(), 715u);
  for (const auto pause : t.sleeper.pauses) EXPECT_EQ(pause.count(), 7);
}

// When the print fails, the texts are removed before the operator is asked. With mrNo the receipt
// is cancelled, the undo reported, and the list emptied.
TEST(TYrCliSiTef, SpecialTextsAreRemovedWhenPrintingFails) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.Lista().Add(ComTextos("OPER", "", "L1"));
  t.eventos.falhar_linha = "ImprimeVia trVinculado 1 L1";
  t.eventos.respostas = {mrNo};
  t.tef->ImprimirTransacoesPendentes();
  EXPECT_EQ(t.Eventos(),
            (Lines{"InfoECF ineEstadoECF", "ExibeMsg opmExibirMsgOperador OPER",
                   "AbreVinculado 55  105000", "ImprimeVia trVinculado 1 L1",
                   "ExibeMsg opmRemoverMsgOperador ", "ExibeMsg opmRemoverMsgCliente ",
                   kImpressoraNaoResponde, "ComandarECF opeCancelaCupom", "DepoisCancelar 9"}));
  EXPECT_EQ(t.Lista().Count(), 0);
}

// The payment with order kOrdemCHQEmGerencial is left out of the linked receipt. It is printed
// after it in a management report, with a blank line and a prompt to tear off the first copy
// between its copies. Both are then confirmed and reported together.
TEST(TYrCliSiTef, AManagementReportOrderSwitchesTheLinkedPassToAReport) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.Pendente({.nsu = "1", .documento = "55", .centavos = 1000, .indice = "01", .ordem = 1});
  t.Pendente({.nsu = "2",
              .documento = "55",
              .centavos = 2000,
              .header = "CHQ",
              .indice = "02",
              .ordem = kOrdemCHQEmGerencial});
  t.tef->ImprimirTransacoesPendentes();
  EXPECT_EQ(t.Eventos(),
            (Lines{"InfoECF ineEstadoECF", "AbreVinculado 55 01 100000",
                   "ImprimeVia trVinculado 1 VIA 1", "ImprimeVia trVinculado 2 VIA 2",
                   "ComandarECF opeFechaVinculado", "ComandarECF opeAbreGerencial",
                   "ImprimeVia trGerencial 1 VIA 1", "ComandarECF opePulaLinhas",
                   "ExibeMsg opmDestaqueVia Destaque a 1ª Via", "ImprimeVia trGerencial 2 VIA 2",
                   "ComandarECF opeFechaGerencial", "DepoisConfirmar 1 2"}));
}

// The printer answers "V" twice: the open fiscal receipt is finished (FinalizarCupom, the log's
// fourth line) and the state asked again. Because it is still not free, EYrCliSiTefECF is raised
// and nothing is printed, confirmed or deleted.
TEST(TYrCliSiTef, AFiscalReceiptInProgressIsFinishedFirstAndAPrinterStillBusyRefusesToPrint) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.Pendente({.nsu = "1", .documento = "55"}, 1);
  t.eventos.estados = {"V", "V"};
  EXPECT_EQ(MessageOf<EYrCliSiTefECF>([&] { t.tef->ImprimirTransacoesPendentes(); }),
            "ECF não está LIVRE");
  EXPECT_EQ(t.Eventos(), (Lines{"InfoECF ineEstadoECF", "InfoECF ineEstadoECF"}));
  EXPECT_EQ(t.LogLines()[0], "ImprimirTransacoesPendentes");
  EXPECT_EQ(t.LogLines()[3], "FinalizarCupom");
  EXPECT_EQ(t.Lista().Count(), 1);
  EXPECT_TRUE(t.BackEnd().chamadas.empty());
  EXPECT_EQ(fs.Names(), Lines{ArquivoBackup(1)});
}

// The first state decides what to close before printing: "C" the linked receipt, "G" and "R" the
// management report, "N" and "P" nothing. The second answer is "L", free. With no lines in the
// first copy, nothing else is printed.
TEST(TYrCliSiTef, AnOpenReceiptOrReportIsClosedBeforePrinting) {
  struct Case {
    const char* estado;
    Lines comandos;
  };
  const Case cases[] = {
      {"C", {"ComandarECF opeFechaVinculado"}},
      {"G", {"ComandarECF opeFechaGerencial"}},
      {"R", {"ComandarECF opeFechaGerencial"}},
      {"N", {}},
      {"P", {}},
  };
  for (const Case& c : cases) {
    CrashFileSystem fs;
    PendingTest t(fs);
    t.Pendente({.nsu = "1", .documento = "55", .via1 = ""});
    t.eventos.estados = {c.estado, "L"};
    t.tef->ImprimirTransacoesPendentes();
    Lines expected = {"InfoECF ineEstadoECF"};
    expected.insert(expected.end(), c.comandos.begin(), c.comandos.end());
    expected.insert(expected.end(), {"InfoECF ineEstadoECF", "DepoisConfirmar 1"});
    EXPECT_EQ(t.Eventos(), expected) << c.estado;
  }
}

// With mrYes the failed linked receipt is not reopened. After asking the state again, both copies
// are printed in a management report, and the payment is still confirmed exactly once.
TEST(TYrCliSiTef, APrinterFailureIsRetriedInAManagementReport) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.Pendente({.nsu = "1", .documento = "55"}, 1);
  t.eventos.falhar_linha = "ImprimeVia trVinculado 1 VIA 1";
  t.eventos.respostas = {mrYes};
  t.tef->ImprimirTransacoesPendentes();
  EXPECT_EQ(
      t.Eventos(),
      (Lines{"InfoECF ineEstadoECF", "AbreVinculado 55 01 500000", "ImprimeVia trVinculado 1 VIA 1",
             kImpressoraNaoResponde, "InfoECF ineEstadoECF", "ComandarECF opeAbreGerencial",
             "ImprimeVia trGerencial 1 VIA 1", "ComandarECF opePulaLinhas",
             "ExibeMsg opmDestaqueVia Destaque a 1ª Via", "ImprimeVia trGerencial 2 VIA 2",
             "ComandarECF opeFechaGerencial", "DepoisConfirmar 1"}));
  EXPECT_EQ(t.BackEnd().chamadas, Lines{"CNF REDE 1  55"});
}

// With mrNo the receipt is cancelled, the payment undone with NCN, the undo reported, and its file
// deleted.
TEST(TYrCliSiTef, APrinterFailureTheOperatorGivesUpUndoesThePayments) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.Pendente({.nsu = "1", .documento = "55"}, 1);
  t.eventos.falhar_linha = "ImprimeVia trVinculado 1 VIA 1";
  t.eventos.respostas = {mrNo};
  t.tef->ImprimirTransacoesPendentes();
  EXPECT_EQ(t.Eventos(),
            (Lines{"InfoECF ineEstadoECF", "AbreVinculado 55 01 500000",
                   "ImprimeVia trVinculado 1 VIA 1", kImpressoraNaoResponde,
                   "ComandarECF opeCancelaCupom", "AntesCancelar 1", "DepoisCancelar 1"}));
  EXPECT_EQ(t.BackEnd().chamadas, Lines{"NCN REDE 1  500000 55"});
  EXPECT_EQ(t.Lista().Count(), 0);
  EXPECT_EQ(fs.Names(), Lines{});
}

// An exception from the application's printing handler is not treated as a printer failure. It
// reaches the caller, and the response stays pending and unconfirmed.
TEST(TYrCliSiTef, AnErrorOtherThanThePrintersLeavesThePendingListAsItWas) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.Pendente({.nsu = "1", .documento = "55"}, 1);
  t.tef->OnComandaECFImprimeVia = [](TYrCliSiTefTipoRelatorio, int, const Lines&, int&) {
    throw std::logic_error("handler");
  };
  EXPECT_EQ(MessageOf<std::logic_error>([&] { t.tef->ImprimirTransacoesPendentes(); }), "handler");
  EXPECT_EQ(t.Lista().Count(), 1);
  EXPECT_TRUE(t.BackEnd().chamadas.empty());
}

// Each response's authentication is shown on its own once the report is made, in list order.
// SetExibirMsgAutenticacao(false) suppresses the message and leaves only the state query and the
// report.
TEST(TYrCliSiTef, TheChequeAuthenticationIsShownAfterItsReceipt) {
  CrashFileSystem fs;
  PendingTest t(fs);
  for (const char* autenticacao : {"AUT1", "AUT2"}) {
    t.Lista().Add(Resposta<TYrCliSiTefRespTXT>({{"012-000", "9"}, {"032-000", autenticacao}}));
  }
  t.tef->ImprimirTransacoesPendentes();
  EXPECT_EQ(
      t.Eventos(),
      (Lines{"InfoECF ineEstadoECF", "ExibeMsg opmOK Favor anotar no verso do Cheque:\r\nAUT1",
             "DepoisConfirmar 9 9", "ExibeMsg opmOK Favor anotar no verso do Cheque:\r\nAUT2"}));

  CrashFileSystem fs2;
  PendingTest sem(fs2);
  sem.tef->SetExibirMsgAutenticacao(false);
  sem.Lista().Add(Resposta<TYrCliSiTefRespTXT>({{"012-000", "9"}, {"032-000", "AUT1"}}));
  sem.tef->ImprimirTransacoesPendentes();
  EXPECT_EQ(sem.Eventos(), (Lines{"InfoECF ineEstadoECF", "DepoisConfirmar 9"}));
}

// --- Confirmation ---

TEST(TYrCliSiTef, ConfirmationMarksEachFileConfirmedAndDeletesItOnlyAfterTheReport) {
  // Only the unconfirmed response gets a CNF. During the report both files are still on disk and
  // file 1 already reads as confirmed, so a stop at that point would not confirm it again. The
  // files go only after the report returns.
  CrashFileSystem fs;
  PendingTest t(fs);
  t.Pendente({.nsu = "1", .documento = "55"}, 1);
  t.Pendente({.nsu = "2", .documento = "55", .confirmado = true}, 2);
  Lines durante;
  t.tef->OnDepoisConfirmarTransacoes = [&](TYrCliSiTefRespostasPendentes& lista) {
    durante = fs.Names();
    EXPECT_EQ(lista.Count(), 2);
    TYrCliSiTefRespCliSiTef lida;
    LerArquivoBackup(fs, ArquivoBackup(1), lida);
    EXPECT_TRUE(lida.CNFEnviado());
  };
  t.tef->ConfirmarTransacoesPendentes();
  EXPECT_EQ(t.BackEnd().chamadas, Lines{"CNF REDE 1  55"});
  EXPECT_EQ(durante, (Lines{ArquivoBackup(1), ArquivoBackup(2)}));
  EXPECT_EQ(fs.Names(), Lines{});
  EXPECT_EQ(t.Lista().Count(), 0);
  EXPECT_EQ(t.LogLines(), Lines{"ConfirmarTransacoesPendentes"});
}

// The CNF of NSU 1 fails and the one of NSU 2 still goes. Both are reported; the failed one keeps
// its file byte for byte, and its failure is logged.
TEST(TYrCliSiTef, AFailedConfirmationKeepsItsFileUnconfirmedAndTheOthersGoOn) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.Pendente({.nsu = "1", .documento = "55"}, 1);
  t.Pendente({.nsu = "2", .documento = "56"}, 2);
  const std::string antes = fs.Bytes(ArquivoBackup(1));
  t.BackEnd().falhar_em = "CNF REDE 1 ";
  t.tef->ConfirmarTransacoesPendentes();
  EXPECT_EQ(t.BackEnd().chamadas, (Lines{"CNF REDE 1  55", "CNF REDE 2  56"}));
  EXPECT_EQ(t.Eventos(), Lines{"DepoisConfirmar 1 2"});
  EXPECT_EQ(fs.Names(), Lines{ArquivoBackup(1)});
  EXPECT_EQ(fs.Bytes(ArquivoBackup(1)), antes);
  EXPECT_EQ(t.LogLines(), (Lines{"ConfirmarTransacoesPendentes",
                                 "ConfirmarTransacoesPendentes: NSU: 1 - falhou"}));
}

// The CNF is sent, but the mark cannot be synced. The file is removed before the report, so no
// file remains that reads as unconfirmed. The log keeps the sync error.
TEST(TYrCliSiTef, AConfirmedPaymentWhoseFileCannotBeMarkedLosesTheFileAtOnce) {
  CrashFileSystem fs;
  ArquivosComFalha falhas(fs);
  PendingTest t(fs, &falhas);
  t.Pendente({.nsu = "1", .documento = "55"}, 1);
  Lines durante = {"not fired"};
  t.tef->OnDepoisConfirmarTransacoes = [&](TYrCliSiTefRespostasPendentes&) {
    durante = fs.Names();
  };
  falhas.recusar_sync = true;
  t.tef->ConfirmarTransacoesPendentes();
  EXPECT_EQ(t.BackEnd().chamadas, Lines{"CNF REDE 1  55"});
  // A file that still said "not confirmed" would be confirmed again by the next start-up.
  EXPECT_EQ(durante, Lines{});
  EXPECT_EQ(t.LogLines(), (Lines{"ConfirmarTransacoesPendentes",
                                 "ConfirmarTransacoesPendentes: NSU: 1 - Cannot "
                                 "sync " +
                                     ArquivoBackup(1) + ".tmp"}));
}

// The report's exception reaches the caller only after the files are deleted and the list emptied.
TEST(TYrCliSiTef, AnExceptionOfTheConfirmationEventStillDeletesTheFilesAndEmptiesTheList) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.Pendente({.nsu = "1", .documento = "55"}, 1);
  t.tef->OnDepoisConfirmarTransacoes = [](TYrCliSiTefRespostasPendentes&) {
    throw std::logic_error("result");
  };
  EXPECT_EQ(MessageOf<std::logic_error>([&] { t.tef->ConfirmarTransacoesPendentes(); }), "result");
  EXPECT_EQ(t.Lista().Count(), 0);
  EXPECT_EQ(fs.Names(), Lines{});
}

// Only card responses of the library's kind that are not yet confirmed get a CNF here: 1 and 4. 2
// is already confirmed, 3 is ADM, and 5 is of another kind. Each confirmed file gets its mark, and
// 1's response file is deleted. All five stay in the list.
TEST(TYrCliSiTefClass, ConfirmarTransacoesAnterioresConfirmsEarlierCardsOfTheCurrentKind) {
  CrashFileSystem fs;
  PendingTest t(fs);
  fs.Put("/tef/resp.001", "x");
  t.Pendente({.nsu = "1", .documento = "55"}, 1).SetArqRespPendente("/tef/resp.001");
  t.Pendente({.nsu = "2", .documento = "55", .confirmado = true}, 2);
  t.Pendente({.nsu = "3", .documento = "55", .header = "ADM"}, 3);
  t.Pendente({.nsu = "4", .documento = "55", .header = "CHQ"}, 4);
  t.Pendente({.nsu = "5", .documento = "55"}, 5).SetTipoGP(TYrCliSiTefTipo::gpTefDial);
  t.BackEnd().ConfirmarTransacoesAnteriores();
  EXPECT_EQ(t.BackEnd().chamadas, (Lines{"CNF REDE 1  55", "CNF REDE 4  55"}));
  EXPECT_EQ(t.Lista().Count(), 5);
  EXPECT_TRUE(t.Lista()[0].CNFEnviado());
  for (int numero : {1, 4}) {
    TYrCliSiTefRespCliSiTef lida;
    LerArquivoBackup(fs, ArquivoBackup(numero), lida);
    EXPECT_TRUE(lida.CNFEnviado()) << numero;
  }
  EXPECT_FALSE(fs.Exists("/tef/resp.001"));
  EXPECT_EQ(t.LogLines(), Lines{"ConfirmarTransacoesAnteriores"});
}

// --- Undo ---

TEST(TYrCliSiTef, TwoBackupsOfOneFiscalDocumentAreUndoneOnceAndBothDeleted) {
  // Files 3 and 2 are undone, from the last one back. File 1 shares document 55 with 2, so it is
  // not undone a second time but is still deleted. Only response 1, the one in the pending list,
  // is reported as undone.
  CrashFileSystem fs;
  PendingTest t(fs);
  t.Backup({.nsu = "1", .documento = "55"}, 1);
  t.Backup({.nsu = "2", .documento = "55"}, 2);
  t.Backup({.nsu = "3", .documento = "56"}, 3);
  t.Pendente({.nsu = "1", .documento = "55"});
  t.tef->CancelarTransacoesPendentes();
  // Unconfirmed files are taken from the last one; 001 is of the fiscal document undone with 002.
  EXPECT_EQ(t.BackEnd().chamadas, (Lines{"NCN REDE 3  500000 56", "NCN REDE 2  500000 55"}));
  EXPECT_EQ(t.Eventos(), (Lines{"AntesCancelar 3", "AntesCancelar 2", "DepoisCancelar 1"}));
  EXPECT_EQ(fs.Names(), Lines{});
  EXPECT_EQ(t.Lista().Count(), 0);
}

// A disabled back-end sends nothing and leaves the backup in place.
TEST(TYrCliSiTef, OnlyEnabledBackEndsUndo) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.Backup({.nsu = "1", .documento = "55"}, 1);
  t.BackEnd().SetHabilitado(false);
  t.tef->CancelarTransacoesPendentes();
  EXPECT_TRUE(t.BackEnd().chamadas.empty());
  EXPECT_EQ(fs.Names(), Lines{ArquivoBackup(1)});
}

// The undo order shown: confirmed ADM 3 cancelled with CNC, unconfirmed 2 undone with NCN,
// confirmed card 1 cancelled with CNC, and cheque 4 undone with NCN last. Each is announced just
// before it, and every file ends deleted.
TEST(TYrCliSiTefClass, TransactionsThatNeedCareAreUndoneFirst) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.BackEnd().cnc_disponivel = true;
  t.Backup({.nsu = "1", .documento = "51", .confirmado = true}, 1);
  t.Backup({.nsu = "2", .documento = "52"}, 2);
  t.Backup({.nsu = "3", .documento = "53", .header = "ADM", .confirmado = true}, 3);
  t.Backup({.nsu = "4", .documento = "54", .header = "CHQ", .confirmado = true}, 4);
  t.BackEnd().CancelarTransacoesPendentesClass();
  EXPECT_EQ(t.Eventos(),
            (Lines{"AntesCancelar 3", "AntesCancelar 2", "AntesCancelar 1", "AntesCancelar 4"}));
  EXPECT_EQ(t.BackEnd().chamadas,
            (Lines{"CNC 3", "NCN REDE 2  500000 52", "CNC 1", "NCN REDE 4  500000 54"}));
  EXPECT_EQ(fs.Names(), Lines{});
  EXPECT_EQ(t.LogLines(), Lines{"CliSiTef CancelarTransacoesPendentesClass "});
}

// A confirmed payment is not undone when CNC is unavailable or refused. Its file stays unchanged
// and the log names the file, the NSU and the reason. Sharing document 55 with the unconfirmed
// payment undone first does not make it a duplicate to be dropped.
TEST(TYrCliSiTefClass, AConfirmedPaymentTheBackEndCannotCancelKeepsItsFileAndSaysSo) {
  struct Case {
    const char* name;
    bool cnc_disponivel;
    std::string motivo;
  };
  const Case cases[] = {
      {"library back-end", false, "Operação \"CNC\" não disponível no Gerenciador Padrão CliSiTef"},
      {"cancellation refused", true, "CNC nao efetuado"},
  };
  for (const Case& c : cases) {
    CrashFileSystem fs;
    PendingTest t(fs);
    t.BackEnd().cnc_disponivel = c.cnc_disponivel;
    t.BackEnd().resultado = false;
    // Confirmed, and of the same fiscal document as an unconfirmed one that is undone first: it
    // is no duplicate of it, and it is never undone.
    t.Backup({.nsu = "1", .documento = "55", .confirmado = true}, 1);
    t.Backup({.nsu = "2", .documento = "55"}, 2);
    const std::string antes = fs.Bytes(ArquivoBackup(1));
    t.tef->CancelarTransacoesPendentes();
    Lines chamadas = {"NCN REDE 2  500000 55"};
    if (c.cnc_disponivel) chamadas.push_back("CNC 1");
    EXPECT_EQ(t.BackEnd().chamadas, chamadas) << c.name;
    EXPECT_EQ(fs.Names(), Lines{ArquivoBackup(1)}) << c.name;
    EXPECT_EQ(fs.Bytes(ArquivoBackup(1)), antes) << c.name;
    EXPECT_EQ(t.LogLines(),
              (Lines{"CliSiTef CancelarTransacoesPendentesClass ",
                     "CliSiTef CancelarTransacoesPendentesClass: transação confirmada não "
                     "cancelada, arquivo mantido: " +
                         ArquivoBackup(1) + " NSU: 1 - " + c.motivo}))
        << c.name;
  }
}

// Two undos each only announce the kept confirmed payment. The start-up then sends no CNF, reports
// it (the "*" in the event), asks for the reprint, and deletes the file.
TEST(TYrCliSiTefClass, AConfirmedPaymentKeptByTheUndoIsReportedNotConfirmedAgainAtStartUp) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.Backup({.nsu = "1", .documento = "55", .confirmado = true}, 1);
  t.tef->CancelarTransacoesPendentes();
  t.tef->CancelarTransacoesPendentes();
  t.BackEnd().ConfirmarTransacoesBackup();
  EXPECT_TRUE(t.BackEnd().chamadas.empty());
  EXPECT_EQ(t.Eventos(), (Lines{"AntesCancelar 1", "DepoisCancelar", "AntesCancelar 1",
                                "DepoisCancelar", "DepoisConfirmar 1*",
                                "ExibeMsg opmOK Transação TEF efetuada.\r\nFavor reimprimir "
                                "último Cupom.\r\nNSU: 1\r\n\r\nNº Documento: 55\r\n\r\n(Para "
                                "Cielo utilizar os 6 últimos dígitos.)"}));
  EXPECT_EQ(fs.Names(), Lines{});
}

// A failed NCN keeps the file and logs why. The next recovery finds the file marked for undo and
// finishes the undo with NCN, announcing and reporting it as undone, never as confirmed.
TEST(TYrCliSiTefClass, AnUndoThatFailsKeepsItsFileAndTheNextStartUpFinishesTheUndo) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.Backup({.nsu = "1", .documento = "55"}, 1);
  t.BackEnd().falhar_em = "NCN";
  t.tef->CancelarTransacoesPendentes();
  EXPECT_EQ(fs.Names(), Lines{ArquivoBackup(1)});
  EXPECT_EQ(t.LogLines()[1], "CliSiTef CancelarTransacoesPendentesClass: arquivo mantido: " +
                                 ArquivoBackup(1) + " - falhou");

  t.BackEnd().falhar_em.clear();
  t.BackEnd().chamadas.clear();
  t.BackEnd().ConfirmarTransacoesBackup();
  EXPECT_EQ(t.BackEnd().chamadas, Lines{"NCN REDE 1  500000 55"});
  EXPECT_EQ(t.Eventos(), (Lines{"AntesCancelar 1", "DepoisCancelar"}));
  EXPECT_EQ(fs.Names(), Lines{});
}

// The notice receives the library response read back from the file; its exception is swallowed,
// and the NCN and the file's deletion still happen.
TEST(TYrCliSiTefClass, TheNoticeBeforeAnUndoMayFailWithoutStoppingIt) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.Backup({.nsu = "1", .documento = "55"}, 1);
  TYrCliSiTefTipo tipo = TYrCliSiTefTipo::gpNenhum;
  t.tef->OnAntesCancelarTransacao = [&](TYrCliSiTefResp& resp) {
    tipo = resp.TipoGP();
    EXPECT_EQ(typeid(resp), typeid(TYrCliSiTefRespCliSiTef));
    EXPECT_EQ(resp.NSU(), "1");
    throw std::logic_error("notice");
  };
  t.tef->CancelarTransacoesPendentes();
  EXPECT_EQ(t.BackEnd().chamadas, Lines{"NCN REDE 1  500000 55"});
  EXPECT_EQ(fs.Names(), Lines{});
}

// The list is emptied before the undo report's exception reaches the caller.
TEST(TYrCliSiTef, AnExceptionOfTheUndoEventStillEmptiesTheList) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.Pendente({.nsu = "1"});
  t.tef->OnDepoisCancelarTransacoes = [](TYrCliSiTefRespostasPendentes&) {
    throw std::logic_error("undo");
  };
  EXPECT_EQ(MessageOf<std::logic_error>([&] { t.tef->CancelarTransacoesPendentes(); }), "undo");
  EXPECT_EQ(t.Lista().Count(), 0);
}

// --- Start-up recovery ---

constexpr char kReimprimir[] =
    "ExibeMsg opmOK Transação TEF efetuada.\r\nFavor reimprimir último Cupom.\r\nNSU: ";

// Recovery sets aside the pending list and works only from the two backups: both are confirmed,
// then reported while their files still exist. The files are deleted, and the reprint message
// lists the NSUs and documents, each joined by "\r\n".
TEST(TYrCliSiTefClass, TheRecoveryConfirmsReportsAndDeletesTheLeftoverBackups) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.Backup({.nsu = "1", .documento = "55", .centavos = 1250, .via1 = "A\nB"}, 1);
  t.Backup({.nsu = "2", .documento = "56"}, 2);
  t.Pendente({.nsu = "9"});
  Lines durante;
  t.tef->OnDepoisConfirmarTransacoes = [&](TYrCliSiTefRespostasPendentes& lista) {
    durante = fs.Names();
    // The recovered response carries the saved fields: 12.50 is Raw 125000, and the first copy
    // "A\nB" comes back as two lines. TransacaoConfirmada reads true during the report and false
    // once recovery ends.
    ASSERT_EQ(lista.Count(), 2);
    // The library fields of a recovered payment, which the result needs.
    const TYrCliSiTefResp& resp = lista[0];
    EXPECT_EQ(typeid(resp), typeid(TYrCliSiTefRespCliSiTef));
    EXPECT_TRUE(resp.Pendente());
    EXPECT_TRUE(resp.CNFEnviado());
    EXPECT_EQ(resp.NSU(), "1");
    EXPECT_EQ(resp.ValorTotal().Raw(), 125000);
    EXPECT_EQ(resp.DocumentoVinculado(), "55");
    EXPECT_EQ(resp.ImagemComprovante1aVia(), (Lines{"A", "B"}));
    EXPECT_EQ(resp.TipoGP(), TYrCliSiTefTipo::gpCliSiTef);
    EXPECT_TRUE(t.tef->TransacaoConfirmada());
  };
  t.BackEnd().ConfirmarTransacoesBackup();
  EXPECT_EQ(t.BackEnd().chamadas, (Lines{"CNF REDE 1  55", "CNF REDE 2  56"}));
  EXPECT_EQ(t.BackEnd().transacao_confirmada_no_cnf, (std::vector<bool>{true, true}));
  EXPECT_FALSE(t.tef->TransacaoConfirmada());
  EXPECT_EQ(durante, (Lines{ArquivoBackup(1), ArquivoBackup(2)}));
  EXPECT_EQ(fs.Names(), Lines{});
  EXPECT_EQ(t.Lista().Count(), 0);
  EXPECT_EQ(t.Eventos().back(), std::string(kReimprimir) +
                                    "1\r\n2\r\n\r\nNº Documento: 55\r\n56\r\n\r\n(Para Cielo "
                                    "utilizar os 6 últimos dígitos.)");
}

// The failed CNF keeps file 1 unchanged and logs it, and only NSU 2 is reported. A second run,
// with only that file, reports nothing but still shows the reprint message, its lists empty, and
// leaves TransacaoConfirmada false.
TEST(TYrCliSiTefClass, ABackupWhoseConfirmationFailsStaysAndTheReprintMessageIsShown) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.Backup({.nsu = "1", .documento = "55"}, 1);
  t.Backup({.nsu = "2", .documento = "56"}, 2);
  const std::string antes = fs.Bytes(ArquivoBackup(1));
  t.BackEnd().falhar_em = "CNF REDE 1 ";
  t.BackEnd().ConfirmarTransacoesBackup();
  EXPECT_EQ(t.Eventos(),
            (Lines{"DepoisConfirmar 2*", std::string(kReimprimir) +
                                             "2\r\n\r\nNº Documento: 56\r\n\r\n(Para Cielo "
                                             "utilizar os 6 últimos dígitos.)"}));
  EXPECT_EQ(fs.Names(), Lines{ArquivoBackup(1)});
  EXPECT_EQ(fs.Bytes(ArquivoBackup(1)), antes);
  EXPECT_EQ(t.LogLines()[0], "CliSiTef ConfirmarTransacoesBackup: arquivo mantido: " +
                                 ArquivoBackup(1) + " - falhou");

  // Alone, it is not reported, and the message still shows.
  t.eventos.eventos.clear();
  t.BackEnd().ConfirmarTransacoesBackup();
  EXPECT_EQ(t.Eventos(),
            Lines{std::string(kReimprimir) +
                  "\r\nNº Documento: \r\n(Para Cielo utilizar os 6 últimos dígitos.)"});
  EXPECT_FALSE(t.tef->TransacaoConfirmada());
}

// Even without backups the pending list is emptied, and nothing is sent or shown.
TEST(TYrCliSiTefClass, WithoutBackupsTheRecoveryDoesNothing) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.Pendente({.nsu = "9"});
  t.BackEnd().ConfirmarTransacoesBackup();
  EXPECT_TRUE(t.Eventos().empty());
  EXPECT_TRUE(t.BackEnd().chamadas.empty());
  EXPECT_EQ(t.Lista().Count(), 0);
  EXPECT_FALSE(t.tef->TransacaoConfirmada());
}

// A file marked for undo is undone with NCN, is not reported, and is deleted.
TEST(TYrCliSiTefClass, TheRecoveryFinishesAnUndoThatWasDecidedAndReportsNothingOfIt) {
  CrashFileSystem fs;
  PendingTest t(fs);
  auto resp = RespostaCliSiTef({.nsu = "1", .documento = "55"});
  MarcarDesfazimento(fs, ArquivoBackup(1), *resp);
  t.BackEnd().ConfirmarTransacoesBackup();
  EXPECT_EQ(t.BackEnd().chamadas, Lines{"NCN REDE 1  500000 55"});
  EXPECT_TRUE(t.Eventos().empty());
  EXPECT_EQ(fs.Names(), Lines{});
}

// The report's exception leaves the recovery ended: TransacaoConfirmada false, the list empty and
// the files deleted.
TEST(TYrCliSiTefClass, AnExceptionOfTheRecoveryEventStillDeletesTheFilesAndEndsTheRecovery) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.Backup({.nsu = "1", .documento = "55"}, 1);
  t.tef->OnDepoisConfirmarTransacoes = [](TYrCliSiTefRespostasPendentes&) {
    throw std::logic_error("result");
  };
  EXPECT_EQ(MessageOf<std::logic_error>([&] { t.BackEnd().ConfirmarTransacoesBackup(); }),
            "result");
  EXPECT_FALSE(t.tef->TransacaoConfirmada());
  EXPECT_EQ(t.Lista().Count(), 0);
  EXPECT_EQ(fs.Names(), Lines{});
}

// --- Registration of a file manager's payment ---

TEST(TYrCliSiTefClass, AnApprovedPaymentIsBackedUpPrintedAndConfirmed) {
  // File 1 holds another sale, so the payment's backup becomes file 2. After the flow only file 1
  // remains, untouched. The response file /tef/intpos.001 is kept on the response in the report.
  // The calls show reading and finishing the response, then a CNF carrying the response's FIN
  // field.
  CrashFileSystem fs;
  PendingTest t(fs);
  t.BackEnd().UsarGerenciadorDeArquivos();
  t.BackEnd().resposta_gerenciador = kRespostaAprovada;
  t.BackEnd().SetArqResp("/tef/intpos.001");
  fs.Put("/tef/intpos.001", "resposta");
  fs.Put(ArquivoBackup(1), "outra venda");
  t.Lista().SetValorTotalAPagar(Currency::FromCents(5000));
  TYrCliSiTefResp* pendente = nullptr;
  t.tef->OnDepoisConfirmarTransacoes = [&](TYrCliSiTefRespostasPendentes& lista) {
    pendente = &lista[0];
    EXPECT_EQ(typeid(lista[0]), typeid(TYrCliSiTefRespTXT));
    EXPECT_EQ(lista[0].ArqRespPendente(), "/tef/intpos.001");
    EXPECT_EQ(lista[0].ArqBackup(), ArquivoBackup(2));
    EXPECT_EQ(lista[0].IndiceFPG_ECF(), "01");
  };
  EXPECT_TRUE(t.BackEnd().ProcessarRespostaPagamento("01", Currency::FromCents(5000)));
  EXPECT_NE(pendente, nullptr);
  EXPECT_EQ(t.BackEnd().chamadas,
            (Lines{"LerRespostaRequisicao", "FinalizarResposta 0", "CNF REDE 123 FIN 55"}));
  EXPECT_EQ(t.Eventos(), (Lines{"InfoECF ineEstadoECF", "AbreVinculado 55 01 500000",
                                "ImprimeVia trVinculado 1 L1", "ImprimeVia trVinculado 2 L1",
                                "ComandarECF opeFechaVinculado"}));
  EXPECT_EQ(fs.Names(), Lines{ArquivoBackup(1)});
  // The first five log lines trace the flow's order: processing, backup copy, finishing the
  // receipt, printing.
  const Lines log = t.LogLines();
  EXPECT_EQ(Lines(log.begin(), log.begin() + 5),
            (Lines{"CliSiTef ProcessarRespostaPagamento: CRT - 7 Indice: 01 Valor:50,00",
                   "YrCliSiTef CopiarResposta: CRT - 7 Arq: " + ArquivoBackup(2), "FinalizarCupom",
                   "ImprimirTransacoesPendentes", "InfoECF: ineEstadoECF"}));
}

// 50.00 of 80.00 leaves 30.00 to pay, so the payment stays pending with its backup and nothing is
// printed or confirmed.
TEST(TYrCliSiTefClass, ABalanceLeftToPayWaitsForTheOtherPayments) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.BackEnd().UsarGerenciadorDeArquivos();
  t.BackEnd().resposta_gerenciador = kRespostaAprovada;
  t.Lista().SetValorTotalAPagar(Currency::FromCents(8000));
  EXPECT_TRUE(t.BackEnd().ProcessarRespostaPagamento("01", Currency::FromCents(5000)));
  EXPECT_EQ(t.BackEnd().chamadas, (Lines{"LerRespostaRequisicao", "FinalizarResposta 0"}));
  EXPECT_TRUE(t.Eventos().empty());
  EXPECT_EQ(t.Lista().Count(), 1);
  EXPECT_EQ(fs.Names(), Lines{ArquivoBackup(1)});
}

// With AutoEfetuarPagamento the component registers the payment itself. With the answers set in
// t.pagamento the first registration fails, the operator's mrYes retries it, and the second
// succeeds, as the events show.
TEST(TYrCliSiTefClass, AutoEfetuarPagamentoRegistersThePaymentRetryingWhileThePrinterFails) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.tef->SetAutoEfetuarPagamento(true);
  t.BackEnd().UsarGerenciadorDeArquivos();
  t.BackEnd().resposta_gerenciador = kRespostaAprovada;
  t.Lista().SetValorTotalAPagar(Currency::FromCents(5000));
  t.Lista().SetSaldoAPagar(Currency::FromCents(5000));
  t.pagamento = {0, 1};
  t.eventos.respostas = {mrYes};
  EXPECT_TRUE(t.BackEnd().ProcessarRespostaPagamento("01", Currency::FromCents(5000)));
  EXPECT_EQ(t.Eventos(),
            (Lines{"Pagamento 01 500000", kImpressoraNaoResponde, "Pagamento 01 500000"}));
  ASSERT_EQ(t.Lista().Count(), 1);
  // Registered payments no longer count in the balance, so nothing is printed yet.
  EXPECT_EQ(t.Lista()[0].OrdemPagamento(), 2);
  EXPECT_EQ(t.Lista().SaldoAPagar().Raw(), 0);
  EXPECT_EQ(t.BackEnd().chamadas, (Lines{"LerRespostaRequisicao", "FinalizarResposta 0"}));
}

// A cheque answer, with SetCHQEmGerencial on, is registered under kOrdemCHQEmGerencial instead of
// the registered order.
TEST(TYrCliSiTefClass, AChequeInManagementReportsIsRegisteredUnderItsOwnOrder) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.tef->SetAutoEfetuarPagamento(true);
  t.tef->SetCHQEmGerencial(true);
  t.BackEnd().UsarGerenciadorDeArquivos();
  t.Lista().SetValorTotalAPagar(Currency::FromCents(10000));
  KeyValues cheque = kRespostaAprovada;
  cheque[0].second = "CHQ";
  t.BackEnd().resposta_gerenciador = cheque;
  EXPECT_TRUE(t.BackEnd().ProcessarRespostaPagamento("02", Currency::FromCents(5000)));
  ASSERT_EQ(t.Lista().Count(), 1);
  EXPECT_EQ(t.Lista()[0].OrdemPagamento(), kOrdemCHQEmGerencial);
}

// The only registration fails and the operator answers mrNo: the receipt is cancelled, the payment
// undone with NCN and reported, and its file deleted.
TEST(TYrCliSiTefClass, APaymentThePrinterCannotRegisterIsUndone) {
  CrashFileSystem fs;
  PendingTest t(fs);
  t.tef->SetAutoEfetuarPagamento(true);
  t.BackEnd().UsarGerenciadorDeArquivos();
  t.BackEnd().resposta_gerenciador = kRespostaAprovada;
  t.pagamento = {0};
  t.eventos.respostas = {mrNo};
  EXPECT_TRUE(t.BackEnd().ProcessarRespostaPagamento("01", Currency::FromCents(5000)));
  EXPECT_EQ(t.Eventos(),
            (Lines{"Pagamento 01 500000", kImpressoraNaoResponde, "ComandarECF opeCancelaCupom",
                   "AntesCancelar 123", "DepoisCancelar 123"}));
  EXPECT_EQ(t.BackEnd().chamadas, (Lines{"LerRespostaRequisicao", "NCN REDE 123 FIN 500000 55"}));
  EXPECT_EQ(t.Lista().Count(), 0);
  EXPECT_EQ(fs.Names(), Lines{});
}

TEST(TYrCliSiTefClass, ARefusedPaymentMayEndTheSaleAtTheOperatorsWord) {
  struct Case {
    TModalResult resposta;
    Lines eventos;
    Lines chamadas;
  };
  // The question asked when a payment of the whole balance is refused while another payment waits.
  const std::string pergunta =
      "ExibeMsg opmYesNo Gostaria de continuar a transação com outra(s) forma(s) de pagamento ?";
  const Case cases[] = {
      {mrYes, {pergunta}, {}},
      {mrNo,
       {pergunta, "ComandarECF opeCancelaCupom", "AntesCancelar 123", "DepoisCancelar 123"},
       {"NCN REDE 123 FIN 500000 55"}},
  };
  for (const Case& c : cases) {
    CrashFileSystem fs;
    PendingTest t(fs);
    t.BackEnd().UsarGerenciadorDeArquivos();
    // A first card of 50.00 is approved and waits for the rest of the 100.00; the second, of
    // the whole balance, is refused.
    t.Lista().SetValorTotalAPagar(Currency::FromCents(10000));
    t.BackEnd().resposta_gerenciador = kRespostaAprovada;
    t.BackEnd().ProcessarRespostaPagamento("01", Currency::FromCents(5000));
    t.BackEnd().chamadas.clear();
    KeyValues recusada = kRespostaAprovada;
    // Element 4 is field 009-000; changing its "0" to "05" makes ProcessarRespostaPagamento return
    // false. mrYes keeps the first payment pending, and mrNo cancels the receipt and undoes it.
    recusada[4].second = "05";
    t.BackEnd().resposta_gerenciador = recusada;
    t.eventos.respostas = {c.resposta};
    EXPECT_FALSE(t.BackEnd().ProcessarRespostaPagamento("02", Currency::FromCents(5000)));
    EXPECT_EQ(t.Eventos(), c.eventos) << c.resposta;
    Lines chamadas = {"LerRespostaRequisicao", "ProcessarResposta", "FinalizarResposta 1"};
    chamadas.insert(chamadas.end(), c.chamadas.begin(), c.chamadas.end());
    EXPECT_EQ(t.BackEnd().chamadas, chamadas) << c.resposta;
    EXPECT_EQ(t.Lista().Count(), c.resposta == mrYes ? 1 : 0) << c.resposta;
  }

  // Below the balance, or with nothing pending, nobody is asked.
  for (const bool pendente : {false, true}) {
    CrashFileSystem fs;
    PendingTest t(fs);
    t.BackEnd().UsarGerenciadorDeArquivos();
    t.Lista().SetValorTotalAPagar(Currency::FromCents(20000));
    t.BackEnd().resposta_gerenciador = kRespostaAprovada;
    // With pendente true, the refused 50.00 is below the 150.00 still to pay; with it false,
    // nothing is pending. In neither case is the operator asked.
    if (pendente) t.BackEnd().ProcessarRespostaPagamento("01", Currency::FromCents(5000));
    KeyValues recusada = kRespostaAprovada;
    recusada[4].second = "05";
    t.BackEnd().resposta_gerenciador = recusada;
    EXPECT_FALSE(
        t.BackEnd().ProcessarRespostaPagamento("01", Currency::FromCents(pendente ? 5000 : 30000)));
    EXPECT_TRUE(t.Eventos().empty()) << pendente;
  }
}

}  // namespace
