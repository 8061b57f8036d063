// The file-exchange mode against the stand-in manager program, running in a process of its own:
// every operation, the pending-response flow, and a manager that answers late, for another
// request, slowly, or after the engine has stopped waiting.
#include <gtest/gtest.h>

#include "file_mode_manager_process.h"
#include "scoped_env.h"
#include "test_processes.h"

namespace {

using Tipo = TYrCliSiTefTipo;
using platform::Currency;

// A FileModeTest started against the manager program running `script`.
struct ManagerTest {
  // Members are built in declaration order, so t exists before gp's constructor writes script.txt
  // into t's base folder, turns on real sleeping and starts the program. Only then is the status
  // wait set to 30 and the engine initialized, which sends the first ATV (journal entry 001,
  // identifier 61630).
  explicit ManagerTest(const std::string& script = "") : gp(t, script) {
    t.tef->SetEsperaSTS(30);
    t.Inicializar();
  }
  // t must stay declared before gp, because gp keeps a reference to t and uses its folders and
  // sleeper while it is being constructed.
  FileModeTest t;
  ManagerProcess gp;
};

}  // namespace

TEST(FileManager, EveryOperationRunsAgainstTheManagerProgram) {
  struct Case {
    const char* name;
    std::string script;
    std::function<bool(TYrCliSiTef&)> operacao;
    bool resultado;
    Lines journal;
  };
  // This is the journal of an operation that gets confirmed: the initial ATV, the ATV check before
  // the operation, the operation, another check, then the CNF. Each request takes the next
  // identifier, 61630 up to 61634.
  const auto confirmado = [](const std::string& header) {
    return Lines{"001 ATV 61630 approve", "002 ATV 61631 approve",
                 "003 " + header + " 61632 approve", "004 ATV 61633 approve",
                 "005 CNF 61634 approve"};
  };
  // An empty script lets the manager approve everything, while "CRT refuse" and "CNC refuse" make
  // it refuse that operation, after which nothing more is sent. ATV, CNF and NCN return nothing,
  // so their lambdas answer true.
  const Case cases[] = {
      {"ATV",
       "",
       [](TYrCliSiTef& tef) {
         tef.ATV(Tipo::gpCliSiTef);
         return true;
       },
       true,
       {"001 ATV 61630 approve", "002 ATV 61631 approve"}},
      {"ADM with a receipt", "", [](TYrCliSiTef& tef) { return tef.ADM(Tipo::gpCliSiTef); }, true,
       confirmado("ADM")},
      {"CRT approved", "",
       [](TYrCliSiTef& tef) { return tef.CRT(25, "01", "123", 1, "", "", "", ""); }, true,
       confirmado("CRT")},
      {"CRT refused",
       "CRT refuse",
       [](TYrCliSiTef& tef) { return tef.CRT(25, "01", "123", 1, "", "", "", ""); },
       false,
       {"001 ATV 61630 approve", "002 ATV 61631 approve", "003 CRT 61632 refuse"}},
      {"CHQ approved", "",
       [](TYrCliSiTef& tef) {
         return tef.CHQ(30, "02", "123", "CMC7", 'F', "1", 0, "1", "2", "3", "4", "5", "6", "7",
                        "");
       },
       true, confirmado("CHQ")},
      {"CNC approved", "",
       [](TYrCliSiTef& tef) { return tef.CNC("REDE", "1003", DateTime(2024, 3, 5, 9), 25); }, true,
       confirmado("CNC")},
      {"CNC refused",
       "CNC refuse",
       [](TYrCliSiTef& tef) { return tef.CNC("REDE", "1003", DateTime(2024, 3, 5, 9), 25); },
       false,
       {"001 ATV 61630 approve", "002 ATV 61631 approve", "003 CNC 61632 refuse"}},
      {"CNF",
       "",
       [](TYrCliSiTef& tef) {
         tef.CNF("REDE", "1003", "FIN", "123");
         return true;
       },
       true,
       {"001 ATV 61630 approve", "002 ATV 61631 approve", "003 CNF 61632 approve"}},
      {"NCN",
       "",
       [](TYrCliSiTef& tef) {
         tef.NCN("REDE", "1003", "FIN", 25, "123");
         return true;
       },
       true,
       {"001 ATV 61630 approve", "002 ATV 61631 approve", "003 NCN 61632 approve"}},
  };
  // Each case builds its own ManagerTest, so every case starts with a fresh folder, a fresh
  // manager process and identifier 61630.
  for (const Case& c : cases) {
    ManagerTest m(c.script);
    ASSERT_TRUE(m.gp.Started());
    EXPECT_EQ(c.operacao(*m.t.tef), c.resultado) << c.name;
    EXPECT_EQ(m.gp.Journal(), c.journal) << c.name;
    // Nothing is left but, for a request without response, the request file.
    Lines sobras = m.t.Arquivos();
    // std::erase removes the request file if it is listed and does nothing otherwise, so cases
    // with and without it both end with an empty list.
    std::erase(sobras, "req/intpos.001");
    EXPECT_EQ(sobras, Lines{}) << c.name;
    // Confirmed, refused and response-less operations alike leave no response waiting for
    // confirmation.
    EXPECT_EQ(m.t.tef->RespostasPendentes().Count(), 0) << c.name;
  }
}

TEST(FileManager, AnApprovedPaymentIsBackedUpPrintedConfirmedAndReported) {
  ManagerTest m;
  // The expected events show the document "12/3" reaching the fiscal printer as 123, and both
  // receipt copies printed inside the linked coupon before the confirmation is reported.
  EXPECT_TRUE(m.t.tef->CRT(25, "01", "12/3", 1, "", "", "", ""));
  EXPECT_EQ(m.t.eventos.eventos,
            (Lines{"InfoECF ineEstadoECF", "AbreVinculado 123 01 250000",
                   "ImprimeVia trVinculado 1 COMPROVANTE CRT|NSU 1003",
                   "ImprimeVia trVinculado 2 COMPROVANTE CRT|NSU 1003",
                   "ComandarECF opeFechaVinculado", "DepoisConfirmar CRT 1003"}));
  // Request 5 is the confirmation: it carries its own identifier 61634, the document number, and
  // the network, NSU and finalization taken from the CRT response.
  EXPECT_EQ(m.gp.Request(5),
            "000-000 = CNF\r\n001-000 = 61634\r\n002-000 = 123\r\n010-000 = REDE\r\n"
            "012-000 = 1003\r\n027-000 = FIN\r\n999-999 = 0\r\n");
  // The single log line shows the response was copied to backup 001 before anything was printed.
  EXPECT_EQ(m.t.LogLinesWith("CopiarResposta"),
            Lines{"YrCliSiTef CopiarResposta: CRT - 61632 Arq: " + m.t.Backup(1).string()});
  // After the confirmation the backup is gone, and only the last request file remains.
  EXPECT_EQ(m.t.Arquivos(), Lines{"req/intpos.001"});
}

TEST(FileManager, AnApprovedPaymentWithoutItsBackupIsUndoneAndReportedAsAFailure) {
  ManagerTest m;
  // A plain file where the backup folder should be makes writing the backup fail.
  const std::filesystem::path pasta = m.t.Backup(1).parent_path();
  std::filesystem::remove_all(pasta);
  WriteTextFile(pasta, "not a folder");

  const std::string mensagem =
      MessageOf<EYrCliSiTefArquivo>([&] { m.t.tef->CRT(25, "01", "123", 1, "", "", "", ""); });
  const std::string prefixo = "Erro ao gravar o arquivo:\r\n";
  // Only the prefix is compared, since the rest of the message names the path.
  EXPECT_EQ(mensagem.substr(0, prefixo.size()), prefixo) << mensagem;
  // Undone at once, with what identifies it; never printed, confirmed or reported.
  EXPECT_EQ(m.gp.Journal(),
            (Lines{"001 ATV 61630 approve", "002 ATV 61631 approve", "003 CRT 61632 approve",
                   "004 ATV 61633 approve", "005 NCN 61634 approve"}));
  // The undo carries the same fields a CNF would, here identifier 61634 and NSU 1003.
  EXPECT_EQ(m.gp.Request(5),
            "000-000 = NCN\r\n001-000 = 61634\r\n002-000 = 123\r\n010-000 = REDE\r\n"
            "012-000 = 1003\r\n027-000 = FIN\r\n999-999 = 0\r\n");
  // The amount is shown with the Brazilian settings, so 25 appears as "25,00".
  EXPECT_EQ(m.t.eventos.eventos, (Lines{"ExibeMsg opmOK Última Transação TEF foi cancelada\r\n\r\n"
                                        "Rede: REDE\r\nNSU: 1003\r\nValor: 25,00"}));
  EXPECT_EQ(m.t.tef->RespostasPendentes().Count(), 0);

  // With its folder back, the next payment is backed up and confirmed as usual.
  std::filesystem::remove(pasta);
  // The file has to be removed first, because create_directories fails when a non-folder already
  // holds the path.
  std::filesystem::create_directories(pasta);
  // This second payment takes requests 6 to 9, so its CNF is entry 009 with identifier 61638.
  EXPECT_TRUE(m.t.tef->CRT(25, "01", "124", 1, "", "", "", ""));
  EXPECT_EQ(m.gp.Journal().back(), "009 CNF 61638 approve");
  // Once confirmed, its backup was removed, leaving the folder empty.
  EXPECT_TRUE(std::filesystem::is_empty(pasta));
}

TEST(FileManager, WithSeveralCardsTheEarlierPaymentIsConfirmedBeforeTheNextOne) {
  ManagerTest m;
  TYrCliSiTef& tef = *m.t.tef;
  // With several cards and a total of 100, the first payment of 60 leaves 40 to pay. It therefore
  // stays pending, and nothing is printed until the remaining 40 is paid.
  tef.SetMultiplosCartoes(true);
  tef.RespostasPendentes().SetValorTotalAPagar(Currency::FromDouble(100));
  // The responses of the file manager are of its kind, gpNenhum: the earlier ones are confirmed
  // while that kind is the current one.
  tef.SetGPAtual(Tipo::gpNenhum);
  EXPECT_TRUE(tef.CRT(60, "01", "77", 1, "", "", "", ""));
  EXPECT_EQ(tef.RespostasPendentes().Count(), 1);  // 40.00 still to pay: nothing printed yet
  // The pending payment is backed up, so it survives until it is confirmed.
  EXPECT_TRUE(std::filesystem::exists(m.t.Backup(1)));
  EXPECT_TRUE(tef.CRT(40, "01", "77", 1, "", "", "", ""));
  // The earlier payment's CNF (005) goes out before the second CRT (007), and the second payment's
  // own CNF follows as 009.
  EXPECT_EQ(m.gp.Journal(),
            (Lines{"001 ATV 61630 approve", "002 ATV 61631 approve", "003 CRT 61632 approve",
                   "004 ATV 61633 approve", "005 CNF 61634 approve", "006 ATV 61635 approve",
                   "007 CRT 61636 approve", "008 ATV 61637 approve", "009 CNF 61638 approve"}));
  // Request 5 confirms the NSU from request 3's response, and request 9 confirms the NSU from
  // request 7's response.
  EXPECT_NE(m.gp.Request(5).find("012-000 = 1003\r\n"), std::string::npos);
  EXPECT_NE(m.gp.Request(9).find("012-000 = 1007\r\n"), std::string::npos);
  // One report covers both payments, in the order they were made.
  EXPECT_EQ(m.t.eventos.eventos.back(), "DepoisConfirmar CRT 1003 CRT 1007");
  EXPECT_EQ(m.t.Arquivos(), Lines{"req/intpos.001"});
}

TEST(FileManager, AStatusFileLaterThanTheWaitFailsTheRequestAndIsDroppedByTheNextOne) {
  // The second ATV's status file is written only once a file named "go" exists beside the script.
  ManagerTest m("ATV approve\nATV approve status-after=go\n");
  // The engine gives up on the clock at once; the manager answers only when told to.
  m.t.sleeper.real = false;
  EXPECT_EQ(MessageOf<EYrCliSiTefGPNaoResponde>([&] { m.t.GP().ATV(); }),
            "O gerenciador padrão Gerenciador não está ativo !");
  m.gp.Release("go");
  // The test waits for the late status file so that it is on disk when the next request starts.
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(m.t.ArqSTS()); }));
  m.t.sleeper.real = true;
  // With real sleeping again, this ATV (003) gets its own status. Ending in reqFinalizada shows
  // the older file was not taken as its answer.
  m.t.GP().ATV();
  EXPECT_EQ(m.gp.Journal(),
            (Lines{"001 ATV 61630 approve", "002 ATV 61631 approve", "003 ATV 61632 approve"}));
  EXPECT_EQ(m.t.tef->EstadoReq(), TYrCliSiTefReqEstado::reqFinalizada);
}

TEST(FileManager, AnswersForAnotherRequestAreRefusedOrWaitedPast) {
  {
    // The status names identifier 1 instead of the request's identifier, and the response waits
    // for "go".
    ManagerTest m("ADM approve status-id=1 response-after=go");
    EXPECT_EQ(MessageOf<EYrCliSiTefSTSInvalido>([&] { m.t.tef->ADM(Tipo::gpCliSiTef); }),
              "Falha na comunicação com o Gereciador Padrão: Gerenciador");
    // The manager still answers the refused request, late; the next request starts clean.
    m.gp.Release("go");
    // The test waits for the late response to the refused request so that it is on disk when the
    // next ADM starts.
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(m.t.ArqResp()); }));
    EXPECT_TRUE(m.t.tef->ADM(Tipo::gpCliSiTef));
  }
  {
    // The manager leaves a response with identifier 7 ahead of its real one.
    ManagerTest m("ADM approve stale-response-id=7");
    EXPECT_TRUE(m.t.tef->ADM(Tipo::gpCliSiTef));
    // One line, the stale file's lines on it.
    const Lines logged = m.t.LogLinesWith("Arquivo inválido desprezado");
    ASSERT_EQ(logged.size(), 1u);
    // rfind at position 0 tests a prefix. The stale file's CR LF pairs appear escaped as \r\n,
    // which keeps the whole file on one log line.
    EXPECT_EQ(logged[0].rfind("Gerenciador LerRespostaRequisicao: ADM, Arquivo inválido "
                              "desprezado: \"" +
                                  m.t.ArqResp().string() + "\"\\r\\n000-000 = ADM\\r\\n",
                              0),
              0u)
        << logged[0];
    // The real response was then read and confirmed.
    EXPECT_EQ(m.t.eventos.eventos.back(), "DepoisConfirmar ADM 1003");
  }
}

TEST(FileManager, AResponseWrittenSlowlyIsReadOnlyWhole) {
  // The script asks for a slow write and two extra fields, the last one holding "FIM".
  ManagerTest m("ADM approve slow 028-000=3 029-003=\"FIM\"");
  // One copy means a single ImprimeVia.
  m.t.tef->SetNumVias(1);
  EXPECT_TRUE(m.t.tef->ADM(Tipo::gpCliSiTef));
  // "FIM", from the last field written, appears in the printed receipt, so the file was read only
  // once it was complete.
  EXPECT_EQ(m.t.eventos.eventos,
            (Lines{"InfoECF ineEstadoECF", "ComandarECF opeAbreGerencial",
                   "ImprimeVia trGerencial 1 COMPROVANTE ADM|NSU 1003|FIM",
                   "ComandarECF opeFechaGerencial", "DepoisConfirmar ADM 1003"}));
}

TEST(FileManager, AResponseLeftBehindByAnInterruptedWaitIsDroppedOrUndoneAtTheNextStart) {
  struct Case {
    const char* acao;
    Lines depois;
  };
  // These are the manager's actions for the ADM left behind. After the restart, "ff" brings only
  // the ATV check (004), while "approve" adds an NCN (005) that undoes it and another check (006).
  const Case cases[] = {
      {"ff", {"004 ATV 61633 approve"}},
      {"approve", {"004 ATV 61633 approve", "005 NCN 61634 approve", "006 ATV 61635 approve"}},
  };
  for (const Case& c : cases) {
    ManagerTest m(std::string("ADM ") + c.acao + " response-after=go");
    // Only the wait for the response file is interrupted; the status wait runs as usual.
    m.t.tef->OnAguardaResp = [&](const std::string& arquivo, int segundos, bool& interromper) {
      if (arquivo == m.t.ArqResp().string() && segundos >= 0) interromper = true;
    };
    // The interrupted wait ends as though the response file were missing.
    EXPECT_EQ(MessageOf<EYrCliSiTefArquivo>([&] { m.t.tef->ADM(Tipo::gpCliSiTef); }),
              "Arquivo: \r\n" + m.t.ArqResp().string() + "\r\nnão encontrado")
        << c.acao;
    // The handler is cleared so that the waits after the restart are not interrupted too.
    m.t.tef->OnAguardaResp = nullptr;
    m.gp.Release("go");
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(m.t.ArqResp()); })) << c.acao;

    // The response left behind is handled when the engine starts again.
    m.t.tef->DesInicializar(Tipo::gpCliSiTef);
    m.t.Inicializar();
    Lines journal = {"001 ATV 61630 approve", "002 ATV 61631 approve",
                     std::string("003 ADM 61632 ") + c.acao};
    journal.insert(journal.end(), c.depois.begin(), c.depois.end());
    EXPECT_EQ(m.gp.Journal(), journal) << c.acao;
    // Whether dropped or undone, the leftover response is gone, and only the last request file
    // remains.
    EXPECT_EQ(m.t.Arquivos(), Lines{"req/intpos.001"}) << c.acao;
  }
}

TEST(FileManager, AManagerThatIsNotRunningIsStartedAndAnswers) {
  FileModeTest t;
  t.tef->SetEsperaSTS(30);
  // No ManagerProcess is made here: the test only prepares the script, and the engine has to start
  // the program itself.
  WriteTextFile(t.base / "script.txt", "");
  // The engine starts the manager without arguments: it finds them in the file the environment
  // names, and tells where it wrote its process number.
  std::string argumentos;
  // Arguments are written one per line, followed by --pid and the file in which the started
  // program writes its process number.
  for (const std::string& argumento : ManagerProcess::Argumentos(t)) argumentos += argumento + "\n";
  WriteTextFile(t.base / "gp.args", argumentos + "--pid\n" + (t.base / "gp.pid").string() + "\n");
  // The variable is set only for the scope of this test.
  const ScopedEnv argumentos_do_gp("TEF_MANAGER_SIM_ARGUMENTS", (t.base / "gp.args").string());
  t.GP().SetGPExeName(TEF_MANAGER_SIM_EXE);
  // The first check gives up on the clock at once; once the manager is being started, the
  // engine waits for it for real.
  const auto registra = t.tef->OnExibeMsg;
  t.tef->OnExibeMsg = [&](TYrCliSiTefOperacaoMensagem operacao, const std::string& mensagem,
                          TModalResult& resultado) {
    registra(operacao, mensagem, resultado);
    t.sleeper.real = true;
  };

  t.Inicializar();
  EXPECT_TRUE(t.tef->Inicializado(Tipo::gpCliSiTef));
  EXPECT_EQ(t.eventos.eventos,
            Lines{"ExibeMsg opmOK O Gerenciador Padrão não está ativo e será ativado "
                  "automaticamente!"});
  // The journal is read directly, since no ManagerProcess exists to provide Journal.
  const Lines journal = SplitLines(ReadTextFile(t.base / "journal" / "journal.txt"));
  ASSERT_FALSE(journal.empty());
  // substr(4) drops the "NNN " number, so only header, identifier and action are checked; 61631 is
  // the second identifier.
  EXPECT_EQ(journal.back().substr(4), "ATV 61631 approve");

  // No ChildProcess owns the started manager, so the test ends it by the process number it
  // recorded.
  EndProcess(std::stoi(ReadTextFile(t.base / "gp.pid")));
}
