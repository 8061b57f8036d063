// The CliSiTef back-end's TEF operations against the in-process fake library: pre-set answers,
// restrictions, the hand-over to the pending-response flow, the confirmation or undoing of the
// library transaction, and the card reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "clisitef_test_support.h"

namespace {

using Lines = std::vector<std::string>;
using Passo = fake_clisitef::Passo;
using Moeda = platform::Currency;
using Tipo = TYrCliSiTefTipo;

// The approved fields of a payment, with or without its two receipt copies.
std::vector<Passo> Aprovada(bool comprovantes = true) {
  // Field 133's "000042" is the value later tests read back as the NSU. The 121 and 122 texts are
  // printed as via 1 and via 2 of the receipt.
  std::vector<Passo> passos = {{0, 100, 0, 0, "0200"},   {0, 131, 0, 0, "00051"},
                               {0, 133, 0, 0, "000042"}, {0, 135, 0, 0, "AUT042"},
                               {0, 156, 0, 0, "REDE"},   {0, 2021, 0, 0, "411111******1111"}};
  // Without the two receipt fields, only the six approval fields remain. The finishing tests use
  // this to check that a transaction with no receipt is still confirmed or undone.
  if (comprovantes) {
    passos.push_back({0, 121, 0, 0, "VIA CLIENTE\nR$ 10,00"});
    passos.push_back({0, 122, 0, 0, "VIA LOJA\nR$ 10,00"});
  }
  return passos;
}

// The fake answers the next function with `passos` and the final code `final`.
void Roteiro(std::vector<Passo> passos, int final = 0) {
  // Replaces the whole script of the shared fake state, so nothing from an earlier script is left.
  // The final code is set apart from the steps and defaults to 0.
  fake_clisitef::Atual().passos.assign(passos.begin(), passos.end());
  fake_clisitef::Atual().final = final;
}

// The calls of the fake whose text begins with `nome`.
Lines ChamadasDe(const CliSiTefTest& t, const std::string& nome) {
  Lines chamadas;
  for (const std::string& chamada : t.Chamadas()) {
    // rfind with position 0 only matches at the start, so this is a prefix test. "Finaliza" keeps
    // "FinalizaTransacaoSiTefInterativo(...)" but not a call that merely contains the word further
    // in.
    if (chamada.rfind(nome, 0) == 0) chamadas.push_back(chamada);
  }
  return chamadas;
}

// A started component whose sale amounts match `valor`, as the service sets them before a
// payment.
void Venda(CliSiTefTest& t, double valor) {
  // Both the total and the cash amount get the same value. A payment of that value then leaves
  // nothing to pay, which the registered-payment test checks through SaldoAPagar.
  t.tef->RespostasPendentes().SetValorTotalAPagar(Moeda::FromDouble(valor));
  t.tef->RespostasPendentes().SetValorDinheiro(Moeda::FromDouble(valor));
}

// Always passes "01" as the payment index and "55" as the document. The later tests expect exactly
// these back as IndiceFPG_ECF and DocumentoVenda.
bool CRT(CliSiTefTest& t, double valor, const std::string& NumeroCartao = "",
         const std::string& DataVencimento = "", const std::string& CVV = "",
         const std::string& QtdParcela = "") {
  return t.tef->CRT(valor, "01", "55", 0, NumeroCartao, DataVencimento, CVV, QtdParcela);
}

// With inicio set to -2, the fake's start call fails. CRT then returns false and shows the
// operator-cancelled message, but the start call is still recorded with the restrictions it was
// given.
TEST(CliSiTefOperations, CRTPassesItsRestrictionsOrTheDefaultOnes) {
  struct Case {
    std::string restricoes, enviadas;
  } cases[] = {
      {"", "[10];"},
      {"{DevolveStringQRCode=1}", "{DevolveStringQRCode=1}"},
  };
  // Each case uses a fresh fixture. With empty restrictions, the component sends "[10];" in their
  // place, and non-empty ones pass through unchanged.
  for (const Case& c : cases) {
    CliSiTefTest t;
    t.Pronto();
    t.CliSiTef().SetRestricoes(c.restricoes);
    t.CliSiTef().SetOperacaoCRT(3);
    fake_clisitef::Atual().inicio = -2;
    EXPECT_FALSE(CRT(t, 10)) << c.restricoes;
    // The value 10 is formatted with a decimal comma as "10,00". The date and time strings are
    // identical in every expected call of this file, so they do not depend on when the test runs.
    EXPECT_EQ(t.Chamadas(), (Lines{"IniciaFuncaoSiTefInterativo(3, 10,00, 61629, 20240305, 170709, "
                                   ", " +
                                   c.enviadas + ")"}));
    EXPECT_EQ(t.eventos.eventos, (Lines{"ExibeMsg opmExcept Operação cancelada pelo operador"}));
  }
}

// Operation 201 presets fields 146 and 147 with the value, so 12.5 becomes "12,50" in both.
// Operation 3 presets nothing, and the loop checks both outcomes under the same start code.
TEST(CliSiTefOperations, CRTWithCode201PresetsTheValueForTheValueFields) {
  for (const int operacao : {201, 3}) {
    CliSiTefTest t;
    t.Pronto();
    t.CliSiTef().SetOperacaoCRT(operacao);
    fake_clisitef::Atual().inicio = 5;
    CRT(t, 12.5);
    EXPECT_EQ(t.CliSiTef().Respostas(),
              operacao == 201 ? (Lines{"146=12,50", "147=12,50"}) : Lines{})
        << operacao;
  }
}

TEST(CliSiTefOperations, CRTRefusesAValueThatIsNotAllowedBeforeStarting) {
  CliSiTefTest t;
  t.Pronto();
  // A zero value is rejected with "Valor inválido" before any library call is made, as the empty
  // call list shows.
  EXPECT_EQ(MessageOf([&] { CRT(t, 0); }), "Valor inválido");
  EXPECT_TRUE(t.Chamadas().empty());
}

TEST(CliSiTefOperations, CRTHandsTheTypedCardToTheDialogue) {
  CliSiTefTest t;
  t.Pronto();
  t.tef->SetAutoFinalizarCupom(false);
  // Each prompt carries min and max lengths and a label. The answers follow CRT's card number,
  // expiry, CVV and instalment arguments in the order the prompts arrive.
  Roteiro({{30, 512, 13, 19, "Cartao"},
           {30, 513, 4, 4, "Vencimento"},
           {30, 514, 3, 3, "CVV"},
           {30, 505, 1, 2, "Parcelas"}});
  EXPECT_TRUE(CRT(t, 10, "4111111111111111", "1228", "123", "03"));
  // The first continuation carries an empty buffer. After that, each of the four prompts gets its
  // matching argument, and no operator event is raised.
  EXPECT_EQ(t.Respostas(),
            (Lines{"Continua=0 Buffer=", "Continua=0 Buffer=4111111111111111",
                   "Continua=0 Buffer=1228", "Continua=0 Buffer=123", "Continua=0 Buffer=03"}));
  EXPECT_TRUE(t.eventos.eventos.empty());
}

TEST(CliSiTefOperations, AFailedOperationKeepsItsPresetAnswersUntilTheTransactionEnds) {
  CliSiTefTest t;
  t.Pronto();
  TestCliSiTef& c = t.CliSiTef();
  // A start code of 51 ends CNC at once. The message shows the code, as in "Negada pelo
  // autorizador (51)".
  fake_clisitef::Atual().inicio = 51;
  EXPECT_FALSE(t.tef->CNC("REDE", "000123", DateTime(2026, 12, 9), 10.5));
  // The preset answers remain after the failure: 10.5 as "10,50" in fields 146 and 147, the date 9
  // Dec 2026 as "09122026" (day, month, year), and the NSU in 516. Only the later NCN clears them
  // and the started request.
  EXPECT_EQ(c.Respostas(), (Lines{"146=10,50", "147=10,50", "515=09122026", "516=000123"}));
  EXPECT_EQ(t.eventos.eventos, (Lines{"ExibeMsg opmExcept Negada pelo autorizador (51)"}));
  EXPECT_TRUE(c.IniciouRequisicao());
  t.tef->NCN("REDE", "000123", "", 10.5, "55");
  EXPECT_TRUE(c.Respostas().empty());
  EXPECT_FALSE(c.IniciouRequisicao());
}

TEST(CliSiTefOperations, CNCStartsWithoutValueAndAnswersFromItsArguments) {
  CliSiTefTest t;
  t.Pronto();
  // Type 34 entries are asked as a currency field and type 30 as a string. The numbers after the
  // field are the min and max lengths shown in the ObtemCampo events.
  Roteiro({{34, 146, 1, 12, "Valor"}, {30, 515, 8, 8, "Data"}, {30, 516, 1, 12, "NSU"}});
  EXPECT_TRUE(t.tef->CNC("REDE", "000123", DateTime(2026, 12, 9, 15, 30), 10.5));
  // CNC starts operation 200 with a zero value and no restrictions, even though the refund is for
  // 10.5. The value reaches the library only through the answer to field 146.
  EXPECT_EQ(t.Chamadas().front(),
            "IniciaFuncaoSiTefInterativo(200, 0,00, 61629, 20240305, 170709, , )");
  EXPECT_EQ(t.Respostas(), (Lines{"Continua=0 Buffer=", "Continua=0 Buffer=10,50",
                                  "Continua=0 Buffer=09122026", "Continua=0 Buffer=000123"}));
  // The value field is asked through the operator's amount prompt, which starts from the pre-set
  // answer.
  EXPECT_EQ(t.eventos.eventos, (Lines{"ObtemCampo Valor 1 12 146 tcCurrency [10,50]",
                                      "ObtemCampo Data 8 8 515 tcString [09122026]",
                                      "ObtemCampo NSU 1 12 516 tcString [000123]"}));
}

TEST(CliSiTefOperations, ADMAndATVPassTheirRestrictions) {
  CliSiTefTest t;
  t.Pronto();
  t.CliSiTef().SetRestricoes("[26];");
  fake_clisitef::Atual().inicio = 0;
  EXPECT_TRUE(t.tef->ADM(Tipo::gpCliSiTef));
  // ATV starts operation 111 without the restrictions that ADM (operation 110) passes along.
  t.tef->ATV(Tipo::gpCliSiTef);
  EXPECT_EQ(t.Chamadas(),
            (Lines{"IniciaFuncaoSiTefInterativo(110, 0,00, 61629, 20240305, 170709, , [26];)",
                   "IniciaFuncaoSiTefInterativo(111, 0,00, 61629, 20240305, 170709, , )"}));
  // A negative start code makes ADM return false.
  fake_clisitef::Atual().inicio = -5;
  EXPECT_FALSE(t.tef->ADM(Tipo::gpCliSiTef));
}

TEST(CliSiTefOperations, CHQPresetsThePersonTheDocumentTheDateAndTheCheque) {
  struct Case {
    const char* nome;
    std::string CMC7;
    char TipoPessoa;
    std::string DocumentoPessoa;
    platform::TDateTime DataCheque;
    // Each cheque group is zero-padded on the left, or cut to its leading digits, to a fixed
    // width. The widths are: compensation 3, bank 3, agency 4, agency check digit 1, account 10,
    // account check digit 1, cheque 6, cheque check digit 1.
    std::string Banco, Agencia, AgenciaDC, Conta, ContaDC, Cheque, ChequeDC, Compensacao;
    Lines respostas;
  } cases[] = {
      {"digit groups",
       "",
       'F',
       "",
       0,
       "1",
       "123",
       "",
       "12345-6",
       "",
       "",
       "",
       "",
       {"501=0", "517=0:" + std::string("000") + "001" + "0123" + "0" + "0000123456" + "0" +
                     "000000" + "0"}},
      {"long groups are cut",
       "",
       'J',
       " 123.456.789-09 ",
       DateTime(2026, 12, 9),
       "12345",
       "1",
       "9",
       "1",
       "2",
       "7654321",
       "3",
       "41",
       {"501=1", "502=12345678909", "506=09122026",
        "517=0:" + std::string("041") + "123" + "0001" + "9" + "0000000001" + "2" + "765432" +
            "3"}},
      {"CMC7 read",
       "<00100123<0010001234>000012345678:",
       ' ',
       "  ",
       0,
       "1",
       "",
       "",
       "",
       "",
       "",
       "",
       "",
       {"501=0", "517=1:<00100123<0010001234>000012345678:"}},
  };
  for (const Case& c : cases) {
    CliSiTefTest t;
    t.Pronto();
    fake_clisitef::Atual().inicio = -2;
    EXPECT_FALSE(t.tef->CHQ(10, "02", "55", c.CMC7, c.TipoPessoa, c.DocumentoPessoa, c.DataCheque,
                            c.Banco, c.Agencia, c.AgenciaDC, c.Conta, c.ContaDC, c.Cheque,
                            c.ChequeDC, c.Compensacao))
        << c.nome;
    EXPECT_EQ(t.CliSiTef().Respostas(), c.respostas) << c.nome;
    // CHQ always starts operation 1 with the restrictions "[15;25]", whatever the case.
    EXPECT_EQ(t.Chamadas(), (Lines{"IniciaFuncaoSiTefInterativo(1, 10,00, 61629, 20240305, "
                                   "170709, , [15;25])"}))
        << c.nome;
  }
}

// --- Confirming or undoing the library transaction ---

TEST(CliSiTefOperations, FinishingTheTransactionFollowsItsReceiptAndItsPrinting) {
  struct Case {
    const char* nome;
    std::vector<Passo> passos;
    bool confirma;
    std::function<void(CliSiTefTest&)> prepara;
    Lines chamadas;
    Lines eventos;
  };
  // The first argument of the finishing call is 1 to confirm and 0 to undo. 55 is the document
  // passed to CNF or NCN.
  const std::string confirma = "FinalizaTransacaoSiTefInterativo(1, 55, 20240305, 170709)";
  const std::string desfaz = "FinalizaTransacaoSiTefInterativo(0, 55, 20240305, 170709)";
  const std::string naoEfetuada = "ExibeMsg opmOK Transação \"TEF\" não efetuada.";
  std::vector<Passo> reimpressao = Aprovada();
  // A response carrying field 56 "REIMPRESSAO" is neither confirmed nor undone, and nothing is
  // printed or shown.
  reimpressao.push_back({0, 56, 0, 0, "REIMPRESSAO"});
  std::vector<Passo> devolucao = Aprovada();
  // Field 110 set to "1" makes a confirmed transaction show the success message after printing.
  devolucao.push_back({0, 110, 0, 0, "1"});
  const Case cases[] = {
      {"confirmed and printed", Aprovada(), true, nullptr, {confirma}, {"ComandaImpressao"}},
      {"printing refused",
       Aprovada(),
       true,
       [](CliSiTefTest& t) { t.eventos.falhar_linha = "ComandaImpressao"; },
       {desfaz},
       {"ComandaImpressao", naoEfetuada}},
      {"printing not handled",
       Aprovada(),
       true,
       [](CliSiTefTest& t) { t.tef->OnComandaImpressao = nullptr; },
       {confirma},
       {}},
      {"undone", Aprovada(), false, nullptr, {desfaz}, {naoEfetuada}},
      {"after a reprint", reimpressao, true, nullptr, {}, {}},
      {"undone after a reprint", reimpressao, false, nullptr, {}, {}},
      // A transaction is finalised even without a receipt: left open, the library would undo a
      // payment the sale was told of.
      {"confirmed without a receipt", Aprovada(false), true, nullptr, {confirma}, {}},
      {"undone without a receipt", Aprovada(false), false, nullptr, {desfaz}, {naoEfetuada}},
      {"no transaction and no receipt", {{0, 100, 0, 0, "0200"}}, true, nullptr, {}, {}},
      {"a refund",
       devolucao,
       true,
       nullptr,
       {confirma},
       {"ComandaImpressao",
        "ExibeMsg opmOK Transação efetuada com sucesso.\r\nFavor reter o Cupom"}},
      {"a refund not printed",
       devolucao,
       true,
       [](CliSiTefTest& t) { t.eventos.falhar_linha = "ComandaImpressao"; },
       {desfaz},
       {"ComandaImpressao", naoEfetuada}},
      {"already confirmed by the component",
       Aprovada(),
       true,
       [](CliSiTefTest& t) { t.tef->SetTransacaoConfirmada(true); },
       {},
       {}},
  };
  for (const Case& c : cases) {
    CliSiTefTest t;
    t.Pronto();
    TestCliSiTef& cliSiTef = t.CliSiTef();
    Roteiro(c.passos);
    // The fake starts the function and then plays the whole script in one continuation, ending
    // with the final code 0.
    ASSERT_EQ(cliSiTef.IniciarFuncao(3, "CRT", Moeda::FromCents(1000), ""), 10000);
    ASSERT_EQ(cliSiTef.ContinuarFuncao(false, "", "", "", "0"), 0);
    // A leftover preset answer is put in place so the case can check that finishing always clears
    // it.
    cliSiTef.Respostas() = {"146=1"};
    if (c.prepara) c.prepara(t);
    // The start and dialogue calls are dropped, so only what CNF or NCN does is compared.
    t.Chamadas().clear();
    t.eventos.eventos.clear();
    if (c.confirma) {
      t.tef->CNF("REDE", "000042", "FIN", "55");
    } else {
      t.tef->NCN("REDE", "000042", "FIN", 10, "55");
    }
    EXPECT_EQ(t.Chamadas(), c.chamadas) << c.nome;
    EXPECT_EQ(t.eventos.eventos, c.eventos) << c.nome;
    EXPECT_TRUE(cliSiTef.Respostas().empty()) << c.nome;
    EXPECT_FALSE(cliSiTef.IniciouRequisicao()) << c.nome;
  }
}

TEST(CliSiTefOperations, FinishingLogsTheDecisionAndAnUndoneDocument) {
  CliSiTefTest t;
  t.Pronto();
  Roteiro(Aprovada());
  TestCliSiTef& c = t.CliSiTef();
  c.IniciarFuncao(3, "CRT", Moeda::FromCents(1000), "");
  c.ContinuarFuncao(false, "", "", "", "0");
  // The log is removed before finishing, so LogLines holds only the finishing lines.
  std::filesystem::remove(t.LogPath());
  t.eventos.falhar_linha = "ComandaImpressao";
  // ConfirmarTransacao still returns true when printing is refused. The log then shows an undo
  // ("Cancelamento") and the message, and the undone document follows on its own line.
  EXPECT_TRUE(t.tef->ConfirmarTransacao(true, "Cupom 55"));
  EXPECT_EQ(t.LogLines(),
            (Lines{"*** FinalizaTransacaoSiTefInterativo -> Cancelamento: SIM Documento: Cupom 55 "
                   "Data: 20240305 Hora: 170709",
                   "CliSiTef DoExibeMsg: Oper: opmOK Mensagem: Transação \"TEF\" não efetuada.",
                   "Cupom 55"}));

  // Here the script is set after the start and before the continuation, which is the call that
  // plays it.
  c.IniciarFuncao(3, "CRT", Moeda::FromCents(1000), "");
  Roteiro(Aprovada());
  c.ContinuarFuncao(false, "", "", "", "0");
  std::filesystem::remove(t.LogPath());
  EXPECT_TRUE(t.tef->ConfirmarTransacao(true, "55"));
  EXPECT_EQ(t.LogLines(), (Lines{"*** FinalizaTransacaoSiTefInterativo -> Confirmação: SIM "
                                 "Documento: 55 Data: 20240305 Hora: 170709"}));
}

TEST(CliSiTefOperations, AReceiptOfAnEarlierFunctionDoesNotMakeTheNextOnePrint) {
  CliSiTefTest t;
  t.Pronto();
  TestCliSiTef& c = t.CliSiTef();
  Roteiro(Aprovada());
  c.IniciarFuncao(3, "CRT", Moeda::FromCents(1000), "");
  c.ContinuarFuncao(false, "", "", "", "0");
  // The first function's receipt is used by this CNF. The second script has no receipt, so the
  // second confirmation must not print the old one.
  t.tef->CNF("", "", "", "55");
  Roteiro(Aprovada(false));
  c.IniciarFuncao(3, "CRT", Moeda::FromCents(1000), "");
  c.ContinuarFuncao(false, "", "", "", "0");
  t.Chamadas().clear();
  t.eventos.eventos.clear();
  t.tef->CNF("", "", "", "56");
  // Confirmed, as a transaction is, but nothing printed.
  EXPECT_EQ(t.Chamadas(), Lines{"FinalizaTransacaoSiTefInterativo(1, 56, 20240305, 170709)"});
  EXPECT_TRUE(t.eventos.eventos.empty());
}

TEST(CliSiTefOperations, PrintingStepsNeedAStartedFunction) {
  CliSiTefTest t;
  t.Pronto();
  TestCliSiTef& c = t.CliSiTef();
  // The check throws EYrCliSiTefErro before any start and again after FinalizarTransacao. In
  // between it throws nothing, which MessageOf reports as an empty message.
  EXPECT_EQ(MessageOf<EYrCliSiTefErro>([&] { c.VerificaRequisicaoIniciada(); }),
            "Nenhuma Requisição Iniciada");
  fake_clisitef::Atual().inicio = 0;
  c.IniciarFuncao(110, "ADM", Moeda(), "");
  EXPECT_EQ(MessageOf([&] { c.VerificaRequisicaoIniciada(); }), "");
  c.FinalizarTransacao(true, "");
  EXPECT_EQ(MessageOf<EYrCliSiTefErro>([&] { c.VerificaRequisicaoIniciada(); }),
            "Nenhuma Requisição Iniciada");
}

// --- The response after the dialogue ---

TEST(CliSiTefOperations, AnAdministrativeReceiptIsPrintedInAReportAndConfirmed) {
  CliSiTefTest t;
  t.Pronto();
  int anunciadas = -1;
  // The callback runs while the response is still pending, so it sees one response with its NSU.
  // The list is empty once ADM returns.
  t.tef->OnDepoisConfirmarTransacoes = [&](TYrCliSiTefRespostasPendentes& pendentes) {
    anunciadas = pendentes.Count();
    t.eventos.eventos.push_back("DepoisConfirmarTransacoes " + pendentes[0].NSU());
  };
  Roteiro(Aprovada());
  EXPECT_TRUE(t.tef->ADM(Tipo::gpCliSiTef));
  EXPECT_EQ(anunciadas, 1);
  EXPECT_EQ(t.tef->RespostasPendentes().Count(), 0);
  EXPECT_EQ(t.tef->EstadoResp(), TYrCliSiTefRespEstado::respProcessando);
  // An administrative function is finished with 61629 as the document, not a sale document, and
  // always as a confirmation here.
  EXPECT_EQ(ChamadasDe(t, "Finaliza"),
            (Lines{"FinalizaTransacaoSiTefInterativo(1, 61629, 20240305, 170709)"}));
  // The receipt is printed in a report: it is opened, via 1 is printed, lines are skipped and the
  // operator is told to tear off, then via 2 is printed and the report is closed. Each receipt's
  // newline is recorded as '|'.
  EXPECT_EQ(t.eventos.eventos,
            (Lines{"InfoECF ineEstadoECF", "ComandarECF opeAbreGerencial",
                   "ImprimeVia trGerencial 1 VIA CLIENTE|R$ 10,00", "ComandarECF opePulaLinhas",
                   "ExibeMsg opmDestaqueVia Destaque a 2ª Via",
                   "ImprimeVia trGerencial 2 VIA LOJA|R$ 10,00", "ComandarECF opeFechaGerencial",
                   "ComandaImpressao", "DepoisConfirmarTransacoes 000042"}));
  // The backup file written before printing is gone.
  EXPECT_TRUE(std::filesystem::is_empty(t.tef->PathBackup()));
}

TEST(CliSiTefOperations, AResponseWithoutReceiptIsNeitherPrintedNorAnnounced) {
  CliSiTefTest t;
  t.Pronto();
  bool anunciada = false;
  // Without receipt fields there is nothing to print, so the callback is not called. The log ends
  // with an empty ProcessarResposta line.
  t.tef->OnDepoisConfirmarTransacoes = [&](TYrCliSiTefRespostasPendentes&) { anunciada = true; };
  Roteiro(Aprovada(false));
  EXPECT_TRUE(t.tef->ADM(Tipo::gpCliSiTef));
  EXPECT_FALSE(anunciada);
  EXPECT_TRUE(t.eventos.eventos.empty());
  EXPECT_EQ(t.LogLines().back(), "CliSiTef ProcessarResposta: ");
}

TEST(CliSiTefOperations, AnApprovedPaymentIsPrintedAndConfirmedWhenTheSaleIsPaid) {
  CliSiTefTest t;
  t.Pronto();
  Venda(t, 10);
  std::string indice;
  // The pending response carries the "01" index passed by the CRT helper.
  t.tef->OnDepoisConfirmarTransacoes = [&](TYrCliSiTefRespostasPendentes& pendentes) {
    indice = pendentes[0].IndiceFPG_ECF();
  };
  Roteiro(Aprovada());
  EXPECT_TRUE(CRT(t, 10));
  EXPECT_EQ(indice, "01");
  EXPECT_EQ(ChamadasDe(t, "Finaliza"),
            (Lines{"FinalizaTransacaoSiTefInterativo(1, 61629, 20240305, 170709)"}));
  EXPECT_EQ(t.tef->RespostasPendentes().Count(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(t.tef->PathBackup()));
  const Lines log = t.LogLines();
  // Automatic closing of the sale leaves a "FinalizarCupom" line in the log.
  EXPECT_NE(std::find(log.begin(), log.end(), "FinalizarCupom"), log.end());
}

TEST(CliSiTefOperations, WithoutAutomaticClosingThePaymentStaysPending) {
  CliSiTefTest t;
  t.Pronto();
  Venda(t, 10);
  // With automatic closing off, the payment is neither confirmed nor removed. The library request
  // also stays started.
  t.tef->SetAutoFinalizarCupom(false);
  Roteiro(Aprovada());
  EXPECT_TRUE(CRT(t, 10));
  ASSERT_EQ(t.tef->RespostasPendentes().Count(), 1);
  TYrCliSiTefResp& pendente = t.tef->RespostasPendentes()[0];
  EXPECT_EQ(pendente.IndiceFPG_ECF(), "01");
  EXPECT_EQ(pendente.NSU(), "000042");
  // The order stays 0 because the payment was not registered on the printer.
  EXPECT_EQ(pendente.OrdemPagamento(), 0);
  EXPECT_EQ(pendente.DocumentoVenda(), "55");
  EXPECT_TRUE(ChamadasDe(t, "Finaliza").empty());
  // The sale goes into the backup with the payment, for a recovery after a restart.
  TYrCliSiTefRespCliSiTef backup;
  // The backup written for the pending payment can be read back with its sale document, "55".
  backup.LeArquivo(pendente.ArqBackup());
  EXPECT_EQ(backup.DocumentoVenda(), "55");
  EXPECT_TRUE(t.CliSiTef().IniciouRequisicao());
}

TEST(CliSiTefOperations, APaymentThePrinterCannotRegisterIsUndone) {
  CliSiTefTest t;
  t.Pronto();
  Venda(t, 10);
  t.tef->SetAutoEfetuarPagamento(true);
  // The handler refuses the payment by returning 0. For a value of 10, Raw() gives 100000.
  t.tef->OnComandaECFPagamento = [&](const std::string& indice, Moeda valor, int& retorno) {
    t.eventos.eventos.push_back("ECFPagamento " + indice + " " + std::to_string(valor.Raw()));
    retorno = 0;
  };
  // The first "yes" retries the payment. The second answer, "no", cancels the coupon, and the
  // payment is then undone with a 0 finishing call.
  t.eventos.respostas = {mrYes, mrNo};
  Roteiro(Aprovada());
  EXPECT_TRUE(CRT(t, 10));
  const Lines& eventos = t.eventos.eventos;
  const std::string pergunta =
      "ExibeMsg opmYesNo Impressora não responde\r\nDeseja imprimir novamente ?";
  // The size is asserted before building the five-element prefix, so the slice never reads past
  // the end.
  ASSERT_GE(eventos.size(), 5u);
  EXPECT_EQ(Lines(eventos.begin(), eventos.begin() + 5),
            (Lines{"ECFPagamento 01 100000", pergunta, "ECFPagamento 01 100000", pergunta,
                   "ComandarECF opeCancelaCupom"}));
  EXPECT_EQ(ChamadasDe(t, "Finaliza"),
            (Lines{"FinalizaTransacaoSiTefInterativo(0, 61629, 20240305, 170709)"}));
  EXPECT_EQ(t.tef->RespostasPendentes().Count(), 0);
  EXPECT_TRUE(std::filesystem::is_empty(t.tef->PathBackup()));
}

TEST(CliSiTefOperations, ARegisteredPaymentTakesItsOrder) {
  CliSiTefTest t;
  t.Pronto();
  Venda(t, 10);
  t.tef->SetAutoEfetuarPagamento(true);
  t.tef->SetAutoFinalizarCupom(false);
  // A return of 1 registers the payment. The response then gets order 2, and the sale has nothing
  // left to pay.
  t.tef->OnComandaECFPagamento = [](const std::string&, Moeda, int& retorno) { retorno = 1; };
  Roteiro(Aprovada());
  EXPECT_TRUE(CRT(t, 10));
  ASSERT_EQ(t.tef->RespostasPendentes().Count(), 1);
  EXPECT_EQ(t.tef->RespostasPendentes()[0].OrdemPagamento(), 2);
  EXPECT_EQ(t.tef->RespostasPendentes().SaldoAPagar(), Moeda());
}

// --- Card reads ---

TEST(CliSiTefOperations, TheSecureCardReadPutsBothTracksInIDAmigo) {
  struct Case {
    // Trailing spaces are cut from both tracks. A second track is appended after "\r ( " and
    // closed with " )". Two empty tracks give an empty IDAmigo.
    std::string trilha1, trilha2, idAmigo;
  } cases[] = {
      {"6036000000000001=4912  ", "", "6036000000000001=4912"},
      {"6036000000000001=4912", "B123  ", "6036000000000001=4912\r ( B123 )"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    CliSiTefTest t;
    t.Pronto();
    fake_clisitef::Atual().trilha1 = c.trilha1;
    fake_clisitef::Atual().trilha2 = c.trilha2;
    fake_clisitef::Atual().cartao = 7;
    // LerCartaoSeguro returns the fake's read code as it is. The prompts to operator and client
    // are removed after the read, and the pinpad gets its fixed message again.
    EXPECT_EQ(t.CliSiTef().LerCartaoSeguro(), 7);
    EXPECT_EQ(t.tef->IDAmigo(), c.idAmigo) << c.trilha1;
    EXPECT_EQ(t.eventos.eventos, (Lines{"ExibeMsg opmExibirMsgOperador Passe o cartão",
                                        "ExibeMsg opmExibirMsgCliente Passe o cartão",
                                        kRemoveOperador, kRemoveCliente}));
    EXPECT_EQ(t.Chamadas(), (Lines{"LeCartaoDiretoEx(Passe o cartao, 30, 0)",
                                   "EscreveMensagemPermanentePinPad(** BOA VIAGEM **)"}));
  }
}

TEST(CliSiTefOperations, TheLoyaltyReadWritesThePinpadBeforeAndAfter) {
  CliSiTefTest t;
  t.Pronto();
  // The pinpad is written before the read and again after it, even when LeTrilha3 fails with -3.
  // No answer is recorded in that case.
  fake_clisitef::Atual().trilha3 = -3;
  platform::AnsiString resposta;
  EXPECT_EQ(t.CliSiTef().LerTrilha3(resposta), -3);
  EXPECT_EQ(t.Chamadas(), (Lines{"EscreveMensagemPermanentePinPad(ID Amigo)", "LeTrilha3(ID Amigo)",
                                 "EscreveMensagemPermanentePinPad(** BOA VIAGEM **)"}));
  EXPECT_TRUE(t.Respostas().empty());
}

}  // namespace
