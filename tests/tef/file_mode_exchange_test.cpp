// The file exchange of the back-end base class, against a manager played in the test's own
// process: requests, identifiers, acknowledgements, responses, waits and their faults. Every wait
// runs on the pinned clock, so no test sleeps for the manager's time-out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "file_mode_test_support.h"

namespace {

using Tipo = TYrCliSiTefTipo;
using platform::Currency;

// "HEADER ID" of each request text.
Lines Cabecalhos(const Lines& requisicoes) {
  // Each request text is split into lines and only the header (000-000) and identifier (001-000)
  // survive; the prefix "000-000 = " is ten characters, hence substr(10), and rfind at position 0
  // is a prefix test, so a request missing either line yields an empty part, e.g. "ATV " with
  // nothing after the space.
  Lines cabecalhos;
  for (const std::string& texto : requisicoes) {
    std::string header, id;
    for (const std::string& linha : SplitLines(texto)) {
      if (linha.rfind("000-000 = ", 0) == 0) header = linha.substr(10);
      if (linha.rfind("001-000 = ", 0) == 0) id = linha.substr(10);
    }
    cabecalhos.push_back(header + " " + id);
  }
  return cabecalhos;
}

// The last request of that operation code, "" when there is none.
std::string RequisicaoDe(const Lines& requisicoes, const std::string& header) {
  // The search runs backwards so that the last request of a header wins, and the prefix includes
  // "\r\n" so that a header such as "ADM" cannot match a longer one that merely starts with it.
  for (auto texto = requisicoes.rbegin(); texto != requisicoes.rend(); ++texto) {
    if (texto->rfind("000-000 = " + header + "\r\n", 0) == 0) return *texto;
  }
  return "";
}

// The identification every test's requests carry.
void Identifica(TYrCliSiTef& tef) {
  // These three values are what produce the "701-000 = PDV 1.2" and "716-000 = LOJA X" lines
  // expected in the request texts below.
  tef.Identificacao().SetNomeAplicacao("PDV");
  tef.Identificacao().SetVersaoAplicacao("1.2");
  tef.Identificacao().SetRazaoSocial("LOJA X");
}

}  // namespace

// Inicializar itself sends ATV 61630; each ADM is then preceded by a checking ATV that draws from
// the counter, so the checking ATV before the explicit 500 still gets 61633, and after 500 the
// counter continues at 501 and 502.
TEST(FileExchange, RequestsCarryConsecutiveIdentifiersAndAnExplicitOneMovesTheCounter) {
  FileModeTest t;
  ManagerInProcess gp(t);
  t.Inicializar();
  t.GP().IniciarRequisicao("ADM", 0);
  t.GP().FinalizarRequisicao();
  t.GP().IniciarRequisicao("ADM", 500);
  t.GP().FinalizarRequisicao();
  t.GP().IniciarRequisicao("ADM", 0);
  t.GP().FinalizarRequisicao();
  // Each request but ATV first checks the manager with an ATV of its own.
  EXPECT_EQ(Cabecalhos(gp.requisicoes), (Lines{"ATV 61630", "ATV 61631", "ADM 61632", "ATV 61633",
                                               "ADM 500", "ATV 501", "ADM 502"}));
}

TEST(FileExchange, EachOperationWritesItsRequestLines) {
  struct Case {
    const char* name;
    std::function<void(FileModeTest&)> operacao;
    std::string header;
    std::string esperado;
  };
  // 61632 because Inicializar's ATV takes 61630 and the checking ATV takes 61631; the ATV case
  // expects 61631 because an ATV sends no checking ATV of its own.
  const std::string id = "001-000 = 61632\r\n";
  const std::string identificacao = "701-000 = PDV 1.2\r\n706-000 = 1\r\n716-000 = LOJA X\r\n";
  const std::string fim = "999-999 = 0\r\n";
  const Case cases[] = {
      {"ATV", [](FileModeTest& t) { t.GP().ATV(); }, "ATV",
       "000-000 = ATV\r\n001-000 = 61631\r\n" + fim},
      {"ADM", [](FileModeTest& t) { t.GP().ADM(); }, "ADM",
       "000-000 = ADM\r\n" + id + identificacao + fim},
      {"CRT: digits of the document, card data never sent",
       [](FileModeTest& t) {
         // The document "12-34/5" is reduced to its digits 12345, 12.34 becomes 1234 in cents, and
         // the card number, expiry and code never show up among the expected lines.
         t.GP().CRT(Currency::FromDouble(12.34), "03", "4111111111111111", "12/30", "123", "2",
                    "12-34/5", 1);
       },
       "CRT",
       "000-000 = CRT\r\n" + id + "002-000 = 12345\r\n003-000 = 1234\r\n004-000 = 1\r\n" +
           identificacao + fim},
      {"CHQ",
       [](FileModeTest& t) {
         t.GP().CHQ(Currency::FromDouble(50), "02", "99", "CMC7X", 'F', "12345678900",
                    DateTime(2024, 4, 1), "001", "1234", "5", "98765", "0", "000123", "9", "C1");
       },
       "CHQ",
       "000-000 = CHQ\r\n" + id +
           "002-000 = 99\r\n003-000 = 5000\r\n004-000 = 0\r\n005-000 = CMC7X\r\n006-000 = F\r\n"
           "007-000 = 12345678900\r\n008-000 = 01042024\r\n033-000 = 001\r\n034-000 = 1234\r\n"
           "035-000 = 5\r\n036-000 = 98765\r\n037-000 = 0\r\n038-000 = 000123\r\n"
           "039-000 = 9\r\n" +
           identificacao + fim},
      {"CHQ of no person kind",
       [](FileModeTest& t) {
         // With empty strings, a blank person kind and a zero date, only the value (1 as 100) and
         // the 004-000 line remain before the identification.
         t.GP().CHQ(Currency::FromDouble(1), "02", "", "", ' ', "", 0, "", "", "", "", "", "", "",
                    "");
       },
       "CHQ", "000-000 = CHQ\r\n" + id + "003-000 = 100\r\n004-000 = 0\r\n" + identificacao + fim},
      {"CNC with arguments",
       [](FileModeTest& t) {
         // "12-3" becomes 123, 7.5 becomes 750, and the date and time split into 022-000 =
         // 01032024 and 023-000 = 102030.
         t.GP().CNC("REDE", "12-3", DateTime(2024, 3, 1, 10, 20, 30), Currency::FromDouble(7.5));
       },
       "CNC",
       "000-000 = CNC\r\n" + id +
           "003-000 = 750\r\n010-000 = REDE\r\n012-000 = 123\r\n022-000 = 01032024\r\n"
           "023-000 = 102030\r\n" +
           identificacao + fim},
      {"CNC of no value carries no value line",
       [](FileModeTest& t) { t.GP().CNC("REDE", "1", 0, Currency()); }, "CNC",
       "000-000 = CNC\r\n" + id + "010-000 = REDE\r\n012-000 = 1\r\n" + identificacao + fim},
      {"CNC of the transaction held in the response",
       [](FileModeTest& t) {
         // CNC with no arguments takes its lines from the response held by the back-end, so the
         // response is loaded and ConteudoToProperty is called first; without it the request would
         // lack the network, NSU and date lines.
         TYrCliSiTefResp& resp = t.GP().Resp();
         resp.Conteudo().LeTexto(Conteudo({{"000-000", "CRT"},
                                           {"002-000", "55"},
                                           {"003-000", "1000"},
                                           {"004-000", "0"},
                                           {"010-000", "REDE"},
                                           {"012-000", "888"},
                                           {"022-000", "01032024"},
                                           {"023-000", "101010"}}));
         resp.ConteudoToProperty();
         t.GP().CNC();
       },
       "CNC",
       "000-000 = CNC\r\n" + id +
           "002-000 = 55\r\n003-000 = 1000\r\n004-000 = 0\r\n010-000 = REDE\r\n012-000 = 888\r\n"
           "022-000 = 01032024\r\n023-000 = 101010\r\n" +
           identificacao + fim},
      {"CNF", [](FileModeTest& t) { t.GP().CNF("REDE", "8-8", "FIN", "5/5"); }, "CNF",
       "000-000 = CNF\r\n" + id +
           "002-000 = 55\r\n010-000 = REDE\r\n012-000 = 88\r\n027-000 = FIN\r\n" + fim},
      {"NCN",
       [](FileModeTest& t) { t.GP().NCN("REDE", "8-8", "FIN", Currency::FromDouble(3), "5/5"); },
       "NCN",
       "000-000 = NCN\r\n" + id +
           "002-000 = 55\r\n010-000 = REDE\r\n012-000 = 88\r\n027-000 = FIN\r\n" + fim},
  };
  // Each case gets a fresh fixture and manager, so identifiers restart at 61630 and gp.requisicoes
  // holds only that case's requests.
  for (const Case& c : cases) {
    FileModeTest t;
    ManagerInProcess gp(t);
    Identifica(*t.tef);
    t.Inicializar();
    c.operacao(t);
    EXPECT_EQ(RequisicaoDe(gp.requisicoes, c.header), c.esperado) << c.name;
  }
}

// Expected rows show 701-000 joining name and version with a space and dropping when both are
// empty, 716-000 dropping when the company name is empty, and 706-000 turning to 3 only with a
// subtotal handler and no automatic payment; with all three blank no line is written at all.
TEST(FileExchange, TheIdentificationLinesFollowTheApplicationAndTheFiscalPrinter) {
  struct Case {
    const char* nome;
    const char* versao;
    const char* razao;
    bool subtotaliza;
    bool auto_efetuar;
    std::string linhas;
  };
  const Case cases[] = {
      {"PDV", "1.2", "LOJA", false, false,
       "701-000 = PDV 1.2\r\n706-000 = 1\r\n716-000 = LOJA\r\n"},
      {"", "1.2", "", false, false, "701-000 = 1.2\r\n706-000 = 1\r\n"},
      {"", "", "LOJA", true, false, "706-000 = 3\r\n716-000 = LOJA\r\n"},
      {"PDV", "", "", true, true, "701-000 = PDV\r\n706-000 = 1\r\n"},
      {"", "", "", true, false, ""},
  };
  for (const Case& c : cases) {
    FileModeTest t;
    t.tef->Identificacao().SetNomeAplicacao(c.nome);
    t.tef->Identificacao().SetVersaoAplicacao(c.versao);
    t.tef->Identificacao().SetRazaoSocial(c.razao);
    // An empty handler is enough: only its presence is tested, and it is what moves 706-000 from 1
    // to 3 in the third row.
    if (c.subtotaliza) t.tef->OnComandaECFSubtotaliza = [](Currency, int&) {};
    t.tef->SetAutoEfetuarPagamento(c.auto_efetuar);
    // GravaIdentificacao writes straight into the request's content, so no manager is needed and
    // the lines are read back from Req().
    t.GP().GravaIdentificacao();
    EXPECT_EQ(t.GP().Req().Conteudo().Texto(), c.linhas)
        << c.nome << "|" << c.versao << "|" << c.razao << "|" << c.subtotaliza;
  }
}

// The state list is cleared after start-up so only the ADM's changes count: the request states run
// twice, for the checking ATV and the ADM, while the response states run once.
TEST(FileExchange, EveryChangeOfTheRequestAndResponseStatesIsReportedOnce) {
  FileModeTest t;
  ManagerInProcess gp(t);
  t.Inicializar();
  t.estados.clear();
  EXPECT_TRUE(t.GP().ADM());
  const Lines requisicao = {"reqIniciando", "reqCriandoArquivo", "reqAguardandoResposta",
                            "reqConferindoResposta", "reqFinalizada"};
  Lines esperado = requisicao;  // the ATV that checks the manager
  esperado.insert(esperado.end(), requisicao.begin(), requisicao.end());
  esperado.insert(esperado.end(),
                  {"respAguardandoResposta", "respNenhum", "respProcessando", "respConcluida"});
  EXPECT_EQ(t.estados, esperado);
}

// No manager is played here, so the status file never appears and the wait runs to its end on the
// test clock.
TEST(FileExchange, AManagerThatNeverAnswersTimesOutOnTheClockWithoutSleepingForIt) {
  FileModeTest t;
  t.GP().SetAutoAtivarGP(false);
  t.Inicializar();  // the silence of the manager is ignored without AutoAtivarGP
  std::vector<int> segundos;
  // The callback is invoked repeatedly within the same second, so only changes of the remaining
  // seconds are recorded, giving the countdown 6 down to 0 and a final -1.
  t.tef->OnAguardaResp = [&](const std::string& arquivo, int s, bool&) {
    EXPECT_EQ(arquivo, t.ArqSTS().string());
    if (segundos.empty() || segundos.back() != s) segundos.push_back(s);
  };
  const auto inicio = t.clock.Now();
  const auto real = std::chrono::steady_clock::now();
  EXPECT_EQ(MessageOf<EYrCliSiTefGPNaoResponde>([&] { t.GP().ATV(); }),
            "O gerenciador padrão Gerenciador não está ativo !");
  EXPECT_EQ(segundos, (std::vector<int>{6, 5, 4, 3, 2, 1, 0, -1}));
  // Seven seconds pass on the test clock while under five pass in real time, which shows every
  // wait is driven by the pinned clock.
  EXPECT_EQ(t.clock.Now() - inicio, std::chrono::seconds(7));
  EXPECT_LT(std::chrono::steady_clock::now() - real, std::chrono::seconds(5));
  EXPECT_FALSE(t.GP().AguardandoResposta());
  // The log records the end of the wait with the status file's path and that it was not received.
  EXPECT_EQ(t.LogLinesWith("Fim da Espera").back(),
            "Gerenciador FinalizarRequisicao: ATV, Fim da Espera de: " + t.ArqSTS().string() +
                " Não recebido");
}

TEST(FileExchange, AStatusFileThatArrivesAfterTheWaitIsNotReadAndTheNextRequestDropsIt) {
  FileModeTest t;
  ManagerInProcess gp(t);
  t.Inicializar();
  // The manager acknowledges the next ATV only once the engine has given up waiting.
  std::string atrasado;
  // The first request seen after this point, the ATV below, is only remembered, not answered; any
  // later request gets its status at once.
  gp.responder = [&](const std::string& header, const std::string& id) {
    if (atrasado.empty()) {
      atrasado = id;
    } else {
      gp.Status(header, id);
    }
  };
  t.tef->OnAguardaResp = [&](const std::string&, int segundos, bool&) {
    // Only on the final call, -1, and only once the engine has removed the status file, is the
    // late status written, so it lands after the wait has given up.
    if (segundos == -1 && !atrasado.empty() && !std::filesystem::exists(t.ArqSTS())) {
      gp.Status("ATV", atrasado);
    }
  };
  EXPECT_EQ(MessageOf<EYrCliSiTefGPNaoResponde>([&] { t.GP().ATV(); }),
            "O gerenciador padrão Gerenciador não está ativo !");
  // The late status file is left on disk by the failed ATV.
  EXPECT_TRUE(std::filesystem::exists(t.ArqSTS()));
  t.tef->OnAguardaResp = nullptr;
  // The next ATV drops the stale status file and is answered normally, so it completes with
  // identifier 61632 and leaves only the request file behind.
  t.GP().ATV();
  EXPECT_EQ(Cabecalhos(gp.requisicoes), (Lines{"ATV 61630", "ATV 61631", "ATV 61632"}));
  EXPECT_EQ(t.tef->EstadoReq(), TYrCliSiTefReqEstado::reqFinalizada);
  EXPECT_EQ(t.Arquivos(), Lines{"req/intpos.001"});
}

TEST(FileExchange, AnAcknowledgementOfAnotherRequestIsACommunicationFailure) {
  FileModeTest t;
  ManagerInProcess gp(t);
  t.Inicializar();
  // The ADM is acknowledged with identifier "1", which differs from the request's, and a response
  // is delivered as well; every other request is acknowledged correctly.
  gp.responder = [&](const std::string& header, const std::string& id) {
    gp.Status(header, header == "ADM" ? "1" : id);
    if (header == "ADM") gp.Resposta(header, id);
  };
  EXPECT_EQ(MessageOf<EYrCliSiTefSTSInvalido>([&] { t.GP().ADM(); }),
            "Falha na comunicação com o Gereciador Padrão: Gerenciador");
  // After the failure both the request and the response contents are empty.
  EXPECT_EQ(t.GP().Req().Conteudo().Count(), 0);
  EXPECT_EQ(t.GP().Resp().Conteudo().Count(), 0);
  EXPECT_EQ(t.Arquivos(), Lines{"req/intpos.001"});  // the response went with the status
}

// Each case writes a response the engine must reject: the wrong identifier, the wrong operation,
// or no 999-999 trailer.
TEST(FileExchange, AResponseOfAnotherRequestIsLoggedDeletedAndWaitedForAgain) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> linhas;
  };
  const Case cases[] = {
      {"another identifier", {{"000-000", "ADM"}, {"001-000", "1"}, {"999-999", "0"}}},
      {"another operation", {{"000-000", "CRT"}, {"001-000", "61632"}, {"999-999", "0"}}},
      {"no trailer: cut short", {{"000-000", "ADM"}, {"001-000", "61632"}, {"009-000", "0"}}},
  };
  for (const Case& c : cases) {
    FileModeTest t;
    ManagerInProcess gp(t);
    t.Inicializar();
    bool invalida = false;
    // The wrong response file is delivered together with the ADM's status, and the flag marks that
    // a bad file is out there.
    gp.responder = [&](const std::string& header, const std::string& id) {
      gp.Status(header, id);
      if (header != "ADM") return;
      ManagerInProcess::Entrega(t.ArqResp(), Conteudo(c.linhas));
      invalida = true;
    };
    // The right response comes once the wrong one is gone.
    t.tef->OnAguardaResp = [&](const std::string& arquivo, int, bool&) {
      // Only after the engine has deleted the bad response file is the right one delivered, so the
      // engine must wait a second time to succeed.
      if (invalida && arquivo == t.ArqResp().string() && !std::filesystem::exists(t.ArqResp())) {
        invalida = false;
        gp.Resposta("ADM", "61632");
      }
    };
    EXPECT_TRUE(t.GP().ADM()) << c.name;
    std::string descartado =
        "Gerenciador LerRespostaRequisicao: ADM, Arquivo inválido desprezado: \"" +
        t.ArqResp().string() + "\"";
    // The expected log record is the rejection text followed by each line of the bad file as "key
    // = value", joined by "\r\n".
    for (const auto& [chave, valor] : c.linhas) descartado += "\r\n" + chave + " = " + valor;
    // The file's lines stay on the record's line.
    EXPECT_NE(ReadTextFile(t.base / "tef.log")
                  .find(platform::ToSystemNarrow(platform::OneLogLine(descartado)) + "\r\n"),
              std::string::npos)
        << c.name;
    // Two waiting records: one before the bad file and one after it is discarded.
    EXPECT_EQ(t.LogLinesWith("LerRespostaRequisicao: ADM, Aguardando").size(), 2u) << c.name;
    EXPECT_EQ(t.Arquivos(), Lines{}) << c.name;
  }
}

TEST(FileExchange, AResponseWaitInterruptedByTheApplicationEndsWithTheMissingFile) {
  FileModeTest t;
  ManagerInProcess gp(t);
  t.Inicializar();
  // Every request is acknowledged but no response is ever written, so the ADM's response wait can
  // only end by interruption.
  gp.responder = [&](const std::string& header, const std::string& id) { gp.Status(header, id); };
  Lines chamadas;
  // Only calls for the response file are recorded; setting interromper at 0 leads to one more call
  // with -1 before the wait ends.
  t.tef->OnAguardaResp = [&](const std::string& arquivo, int segundos, bool& interromper) {
    if (arquivo != t.ArqResp().string()) return;
    chamadas.push_back(std::to_string(segundos));
    if (segundos >= 0) interromper = true;
  };
  // An interrupted wait is reported as the response file not found, and afterwards nothing waits,
  // the response state is respNenhum and no file remains.
  EXPECT_EQ(MessageOf<EYrCliSiTefArquivo>([&] { t.GP().ADM(); }),
            "Arquivo: \r\n" + t.ArqResp().string() + "\r\nnão encontrado");
  EXPECT_EQ(chamadas, (Lines{"0", "-1"}));
  EXPECT_FALSE(t.GP().AguardandoResposta());
  EXPECT_EQ(t.tef->EstadoResp(), TYrCliSiTefRespEstado::respNenhum);
  EXPECT_EQ(t.Arquivos(), Lines{});  // the request is withdrawn
}

TEST(FileExchange, ANewRequestIsRefusedWhileAnotherWaitsForTheManager) {
  FileModeTest t;
  ManagerInProcess gp(t);
  t.Inicializar();
  std::string dentro;
  // The nested ATV is tried once, from inside the outer ATV's wait, and its error message is kept.
  t.tef->OnAguardaResp = [&](const std::string&, int segundos, bool&) {
    if (segundos >= 0 && dentro.empty()) dentro = MessageOf([&] { t.GP().ATV(); });
  };
  t.GP().ATV();
  EXPECT_EQ(dentro, "Requisição anterior não concluida");
  // The refused inner request does not disturb the outer one, which finishes and leaves nothing
  // waiting.
  EXPECT_FALSE(t.GP().AguardandoResposta());
}

TEST(FileExchange, FilesThatCannotBeDeletedOrRenamedStopTheOperation) {
  struct Case {
    const char* name;
    std::function<std::filesystem::path(FileModeTest&)> preso;
    std::function<void(FileModeTest&, ManagerInProcess&)> operacao;
    std::function<std::string(FileModeTest&)> mensagem;
    // The file is there before the operation, left by an earlier run.
    bool deixado = false;
  };
  const auto apagar = [](const std::filesystem::path& arquivo) {
    return "Erro ao apagar o arquivo:\r\n" + arquivo.string();
  };
  // Each row names the file that will refuse deletion, the operation that meets it and the
  // expected message; the first two rows create the file beforehand.
  const Case cases[] = {
      {"a request file left at start-up", [](FileModeTest& t) { return t.ArqReq(); },
       [](FileModeTest& t, ManagerInProcess&) { t.GP().SetInicializado(true); },
       [&](FileModeTest& t) { return apagar(t.ArqReq()); }, true},
      {"a status file left before a request", [](FileModeTest& t) { return t.ArqSTS(); },
       [](FileModeTest& t, ManagerInProcess&) { t.GP().IniciarRequisicao("ATV", 0); },
       [&](FileModeTest& t) { return apagar(t.ArqSTS()); }, true},
      {"the response once it is done", [](FileModeTest& t) { return t.ArqResp(); },
       [](FileModeTest& t, ManagerInProcess&) { t.GP().ADM(); },
       [&](FileModeTest& t) { return apagar(t.ArqResp()); }},
      {"a response of another request", [](FileModeTest& t) { return t.ArqResp(); },
       [](FileModeTest& t, ManagerInProcess& gp) {
         gp.responder = [&](const std::string& header, const std::string& id) {
           gp.Status(header, id);
           if (header == "ADM") gp.Resposta(header, "1");
         };
         t.GP().ADM();
       },
       [&](FileModeTest& t) { return apagar(t.ArqResp()); }},
  };
  for (const Case& c : cases) {
    RefusingFileOperations files;
    FileModeTest t(&files);
    ManagerInProcess gp(t);
    // The start-up case runs SetInicializado itself as its operation, so Inicializar is skipped to
    // let it meet the left request file.
    if (std::string(c.name) != "a request file left at start-up") t.Inicializar();
    const std::filesystem::path preso = c.preso(t);
    // The path is registered before it exists so that any deletion of it, whenever it happens, is
    // refused.
    files.nao_apagar.push_back(preso);
    if (c.deixado) WriteTextFile(preso, "");
    EXPECT_EQ(MessageOf<EYrCliSiTefArquivo>([&] { c.operacao(t, gp); }), c.mensagem(t)) << c.name;
    EXPECT_FALSE(t.GP().AguardandoResposta()) << c.name;
  }

  RefusingFileOperations files;
  FileModeTest t(&files);
  ManagerInProcess gp(t);
  t.Inicializar();
  // Deletions succeed here but renaming is refused, so the first request fails while moving the
  // temporary file into place.
  files.recusar_renomear = true;
  EXPECT_EQ(MessageOf<EYrCliSiTefArquivo>([&] { t.GP().ATV(); }),
            "Erro ao Renomear:\r\n" + t.ArqTmp().string() + "para:\r\n" + t.ArqReq().string());
}

TEST(FileExchange, AManagerThatDoesNotAnswerIsStartedOnceOrIgnored) {
  {
    FileModeTest t;
    // Without an executable name, start-up first tells the operator that the manager will be
    // started, then fails.
    EXPECT_EQ(MessageOf<EYrCliSiTefErro>([&] { t.GP().SetInicializado(true); }),
              "Nome do executável do Gerenciador Padrão não definido");
    EXPECT_EQ(t.eventos.eventos,
              Lines{"ExibeMsg opmOK O Gerenciador Padrão não está ativo e será ativado "
                    "automaticamente!"});
  }
  {
    // A manager that cannot be started: after the 2 seconds it is given, ATV fails again.
    FileModeTest t;
    // The surrounding spaces are trimmed, since the log line names the bare path.
    t.GP().SetGPExeName("  " + (t.base / "nao-existe").string() + " ");
    const auto inicio = t.clock.Now();
    EXPECT_EQ(MessageOf<EYrCliSiTefGPNaoResponde>([&] { t.GP().SetInicializado(true); }),
              "O gerenciador padrão Gerenciador não está ativo !");
    // One seven-second wait for the first ATV, two seconds given to the start attempt, and a
    // second seven-second wait for the ATV that fails again.
    EXPECT_EQ(t.clock.Now() - inicio, std::chrono::seconds(7 + 2 + 7));
    EXPECT_EQ(t.LogLinesWith("AtivarGP"), Lines{"Gerenciador AtivarGP: não foi possível iniciar " +
                                                (t.base / "nao-existe").string()});
  }
  {
    FileModeTest t;
    t.GP().SetAutoAtivarGP(false);
    // With automatic activation off, start-up succeeds with no manager and shows nothing to the
    // operator.
    t.GP().SetInicializado(true);
    EXPECT_TRUE(t.GP().Inicializado());
    EXPECT_EQ(t.eventos.eventos, Lines{});
  }
}

TEST(FileExchange, TheUndoTellsTheOperatorWhatWasUndone) {
  struct Case {
    std::string rede, nsu;
    double valor;
    std::string mensagem;
  };
  // Each part of the message is dropped when its value is empty or zero, and the value is written
  // with a comma and two decimals, 10.5 as 10,50.
  const Case cases[] = {
      {"REDE", "123", 10.5,
       "Última Transação TEF foi cancelada\r\n\r\nRede: REDE\r\nNSU: 123\r\nValor: 10,50"},
      {"", "123", 0, "Última Transação TEF foi cancelada\r\n\r\nNSU: 123\r\n"},
      {"", "", 2, "Última Transação TEF foi cancelada\r\n\r\nValor: 2,00"},
      {"", "", 0, "Última Transação TEF foi cancelada"},
  };
  for (const Case& c : cases) {
    FileModeTest t;
    ManagerInProcess gp(t);
    t.Inicializar();
    // NCN both sends the undo request and shows the message; the empty end argument and zero value
    // drive which lines appear.
    t.GP().NCN(c.rede, c.nsu, "", Currency::FromDouble(c.valor), "");
    EXPECT_EQ(t.eventos.eventos, Lines{"ExibeMsg opmOK " + c.mensagem}) << c.mensagem;
  }
}

TEST(FileExchange, AtStartUpAnFFResponseIsDroppedAndAnyOtherLeftoverIsUndone) {
  struct Case {
    const char* status;
    Lines requisicoes;
    Lines eventos;
  };
  // A leftover response with status ff is only dropped, while status 0 is undone with an NCN and
  // its message; both cases end with DepoisCancelar.
  const Case cases[] = {
      {"ff", {"ATV 61630"}, {"DepoisCancelar"}},
      {"0",
       {"ATV 61630", "NCN 61631", "ATV 61632"},
       {"AntesCancelar CRT 4321",
        "ExibeMsg opmOK Última Transação TEF foi cancelada\r\n\r\nRede: REDE\r\nNSU: "
        "4321\r\nValor: 12,00",
        "DepoisCancelar"}},
  };
  for (const Case& c : cases) {
    FileModeTest t;
    ManagerInProcess gp(t);
    // The leftover response and the partial temporary file are both on disk before start-up, so
    // Inicializar meets them.
    ManagerInProcess::Entrega(t.ArqResp(), Conteudo({{"000-000", "CRT"},
                                                     {"001-000", "9"},
                                                     {"003-000", "1200"},
                                                     {"009-000", c.status},
                                                     {"010-000", "REDE"},
                                                     {"012-000", "4321"},
                                                     {"999-999", "0"}}));
    WriteTextFile(t.ArqTmp(), "partial");
    t.Inicializar();
    // CancelarTransacoesPendentes is what reports DepoisCancelar in both cases.
    t.tef->CancelarTransacoesPendentes();
    EXPECT_EQ(Cabecalhos(gp.requisicoes), c.requisicoes) << c.status;
    EXPECT_EQ(t.eventos.eventos, c.eventos) << c.status;
    // Both the leftover response and the temporary file are gone afterwards; only the request file
    // remains.
    EXPECT_EQ(t.Arquivos(), Lines{"req/intpos.001"}) << c.status;
  }
}

TEST(FileExchange, AtStartUpBackupFilesAreUndoneOrCancelled) {
  FileModeTest t;
  ManagerInProcess gp(t);
  std::filesystem::create_directories(t.PastaBackup());
  // This backup carries 899-001 = S and ends up cancelled at the manager with a CNC of its value
  // 2000 and NSU 11.
  WriteTextFile(t.Backup(1), Conteudo({{"000-000", "CRT"},
                                       {"001-000", "7"},
                                       {"003-000", "2000"},
                                       {"009-000", "0"},
                                       {"010-000", "REDE"},
                                       {"012-000", "11"},
                                       {"899-001", "S"},
                                       {"899-002", "01"},
                                       {"999-999", "0"}}));
  // This backup lacks 899-001 and is undone with an NCN for NSU 22, sent before the CNC.
  WriteTextFile(t.Backup(2), Conteudo({{"000-000", "CRT"},
                                       {"001-000", "8"},
                                       {"003-000", "3000"},
                                       {"009-000", "0"},
                                       {"010-000", "REDE"},
                                       {"012-000", "22"},
                                       {"899-002", "01"},
                                       {"999-999", "0"}}));
  t.Inicializar();
  // The unconfirmed one is undone first; the confirmed one is cancelled at the manager.
  EXPECT_EQ(Cabecalhos(gp.requisicoes),
            (Lines{"ATV 61630", "NCN 61631", "ATV 61632", "CNC 61633", "ATV 61634"}));
  EXPECT_THAT(RequisicaoDe(gp.requisicoes, "NCN"),
              ::testing::HasSubstr("010-000 = REDE\r\n012-000 = 22\r\n"));
  EXPECT_THAT(RequisicaoDe(gp.requisicoes, "CNC"),
              ::testing::HasSubstr("003-000 = 2000\r\n004-000 = 0\r\n010-000 = REDE\r\n"
                                   "012-000 = 11\r\n"));
  EXPECT_EQ(t.Arquivos(), Lines{"req/intpos.001"});
}

TEST(FileExchange, AReceiptOfAnAdministrativeOperationIsPrintedConfirmedAndReportedAlone) {
  FileModeTest t;
  ManagerInProcess gp(t);
  // The manager's default response gains one receipt line, so the ADM's receipt is printed as a
  // one-line management report.
  gp.resposta_padrao.insert(gp.resposta_padrao.end(),
                            {{"028-000", "1"}, {"029-001", "\"RELATORIO\""}});
  t.Inicializar();
  // A payment of the sale still pending stays pending.
  auto pendente = std::make_unique<TYrCliSiTefRespTXT>();
  pendente->Conteudo().LeTexto(Conteudo({{"000-000", "CRT"}, {"012-000", "999"}}));
  pendente->ConteudoToProperty();
  t.tef->RespostasPendentes().Add(std::move(pendente));
  // One copy, so the report is printed once between opening and closing it.
  t.tef->SetNumVias(1);

  EXPECT_TRUE(t.GP().ADM());
  // Events run: printer state query, open, print, close, then the confirmation of the ADM alone;
  // nothing is reported for the pending CRT.
  EXPECT_EQ(t.eventos.eventos, (Lines{"InfoECF ineEstadoECF", "ComandarECF opeAbreGerencial",
                                      "ImprimeVia trGerencial 1 RELATORIO",
                                      "ComandarECF opeFechaGerencial", "DepoisConfirmar ADM 777"}));
  EXPECT_EQ(Cabecalhos(gp.requisicoes),
            (Lines{"ATV 61630", "ATV 61631", "ADM 61632", "ATV 61633", "CNF 61634"}));
  // The pending CRT is still there after the ADM, unchanged.
  ASSERT_EQ(t.tef->RespostasPendentes().Count(), 1);
  EXPECT_EQ(t.tef->RespostasPendentes()[0].NSU(), "999");
  EXPECT_EQ(t.Arquivos(), Lines{"req/intpos.001"});
}
