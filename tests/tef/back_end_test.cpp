/*
 * Tests check TYrCliSiTefClass, the back end owned by a TYrCliSiTef component, through the
 * ComponentTest fixture and the TestBackEnd double, whose `chamadas` lists the calls it received.
 * They cover owner checks, defaults, the request number taken from the injected clock, trimmed
 * file names, the checks for initialisation and a started request, and the response class chosen
 * per manager. They also cover operations the plain base class refuses and card reads handed to
 * the current back end. Most of the file drives ImprimirRelatorio through printer events recorded
 * by EventosGravados, with queued operator answers, an injected clock and a recording sleeper.
 * Those tests cover printed copies, busy or failing printers and retries, confirmation or undo
 * through the backup file, and the timed display of special texts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "component_test_support.h"

namespace {

using Lines = std::vector<std::string>;
using Tipo = TYrCliSiTefTipo;
using KeyValues = std::vector<std::pair<std::string, std::string>>;

// A response of class T whose content holds `lines` (key, byte-text value), mapped.
template <typename T>
std::unique_ptr<TYrCliSiTefResp> Resposta(const KeyValues& lines) {
  // Each test gets its own response object, filled line by line through its content.
  auto resp = std::make_unique<T>();
  for (const auto& [key, value] : lines) resp->Conteudo().GravaInformacao(key, value);
  // Runs after every line is written, so the mapped properties reflect the whole content.
  resp->ConteudoToProperty();
  return resp;
}

// A library response with the receipt copies given (empty: no such copy).
std::unique_ptr<TYrCliSiTefResp> Comprovantes(const std::string& via1, const std::string& via2) {
  // Fields 121 and 122 hold the first and second copy; a value such as "A\nB" reaches the printer
  // as two lines, which the events show as "A|B".
  auto resp = std::make_unique<TYrCliSiTefRespCliSiTef>();
  resp->GravaInformacao(121, via1);
  resp->GravaInformacao(122, via2);
  resp->ConteudoToProperty();
  return resp;
}

// A file-manager response of a transaction with special texts for the operator and the customer
// and two copies.
std::unique_ptr<TYrCliSiTefResp> ComTextos(const std::string& operador,
                                           const std::string& cliente) {
  // 029-001 and 029-002 give the "A|B" lines printed in the report tests; 010, 012, 027 and 002
  // come back as "REDE 123 FIN 55" in the CNF and NCN calls.
  KeyValues lines = {{"002-000", "55"},    {"003-000", "1050"},  {"010-000", "REDE"},
                     {"012-000", "123"},   {"027-000", "FIN"},   {"028-000", "2"},
                     {"029-001", "\"A\""}, {"029-002", "\"B\""}, {"714-000", "1"},
                     {"715-001", "\"C\""}};
  // The operator text (030) and the customer text (031) are added only when given, so tests can
  // show either one, both or neither.
  if (!operador.empty()) lines.emplace_back("030-000", operador);
  if (!cliente.empty()) lines.emplace_back("031-000", cliente);
  return Resposta<TYrCliSiTefRespTXT>(lines);
}

// An owner that is not a TYrCliSiTef, or no owner at all, makes the constructor throw with this
// message.
TEST(TYrCliSiTefClass, RefusesAnOwnerThatIsNotTheComponent) {
  TComponent other(nullptr);
  const std::string expected = "TYrCliSiTefClass deve ser criado por TYrCliSiTef";
  EXPECT_EQ(MessageOf<EYrCliSiTefErro>([&] { TYrCliSiTefClass tef(&other); }), expected);
  EXPECT_EQ(MessageOf<EYrCliSiTefErro>([&] { TYrCliSiTefClass tef(nullptr); }), expected);
}

// Two copies, an STS wait of 7, automatic activation and backup files are on by default. File
// names start empty and the response is a plain TYrCliSiTefResp until a manager sets another.
TEST(TYrCliSiTefClass, ANewBackEndHasItsDefaults) {
  ComponentTest t;
  TestBackEnd tef(t.tef.get());
  EXPECT_TRUE(tef.AutoAtivarGP());
  EXPECT_EQ(tef.ArqLOG(), "");
  EXPECT_EQ(tef.ArqReq(), "");
  EXPECT_EQ(tef.ArqTmp(), "");
  EXPECT_EQ(tef.ArqResp(), "");
  EXPECT_EQ(tef.ArqSTS(), "");
  EXPECT_EQ(tef.GPExeName(), "");
  EXPECT_EQ(tef.Tipo(), Tipo::gpNenhum);
  EXPECT_EQ(tef.NumVias(), 2);
  EXPECT_EQ(tef.EsperaSTS(), 7);
  EXPECT_FALSE(tef.AguardandoResposta());
  EXPECT_TRUE(tef.SalvarArquivoBackup());
  EXPECT_FALSE(tef.Habilitado());
  EXPECT_FALSE(tef.Inicializado());
  EXPECT_EQ(tef.Req().Header(), "");
  EXPECT_EQ(typeid(tef.Resp()), typeid(TYrCliSiTefResp));
  EXPECT_EQ(tef.Owner(), t.tef.get());
}

// The request number is the local seconds since midnight with the milliseconds dropped, not
// rounded. For 17:07:09.999 that is 17*3600 + 7*60 + 9 = 61629.
TEST(TYrCliSiTefClass, RequestIdentifierStartsAtTheSecondsSinceMidnight) {
  struct Case {
    int hour, minute, second;
    int expected;
  };
  const Case cases[] = {{0, 0, 7, 7}, {17, 7, 9, 61629}, {23, 59, 59, 86399}};
  for (const Case& c : cases) {
    ComponentTest t;
    t.clock.Set(LocalInstant(2024, 3, 5, c.hour, c.minute) + std::chrono::seconds(c.second) +
                std::chrono::milliseconds(999));
    TestBackEnd tef(t.tef.get());
    EXPECT_EQ(tef.IDSeq(), c.expected) << c.hour << ":" << c.minute << ":" << c.second;
  }
}

// Building a back end resets both component states to none and raises each change event once, the
// request event first.
TEST(TYrCliSiTefClass, CreationPutsTheComponentsStatesBackToNone) {
  ComponentTest t;
  t.tef->SetEstadoReq(TYrCliSiTefReqEstado::reqFinalizada);
  t.tef->SetEstadoResp(TYrCliSiTefRespEstado::respConcluida);
  Lines eventos;
  t.tef->OnMudaEstadoReq = [&](TYrCliSiTefReqEstado e) { eventos.push_back(EnumName(e)); };
  t.tef->OnMudaEstadoResp = [&](TYrCliSiTefRespEstado e) { eventos.push_back(EnumName(e)); };
  TestBackEnd tef(t.tef.get());
  EXPECT_EQ(eventos, (Lines{"reqNenhum", "respNenhum"}));
}

// Leading and trailing spaces and tabs are stripped on store. Once gpCliSiTef is current, the
// component's own getters return these trimmed names.
TEST(TYrCliSiTefClass, FileNamesAreStoredTrimmed) {
  ComponentTest t;
  TestBackEnd& tef = t.BackEnd();
  tef.SetArqReq(" C:\\TEF\\req\\intpos.001 ");
  tef.SetArqTmp("\tintpos.tmp");
  tef.SetArqResp("intpos.001  ");
  tef.SetArqSTS(" intpos.sts");
  tef.SetGPExeName("  gp.exe ");
  EXPECT_EQ(tef.ArqReq(), "C:\\TEF\\req\\intpos.001");
  EXPECT_EQ(tef.ArqTmp(), "intpos.tmp");
  EXPECT_EQ(tef.ArqResp(), "intpos.001");
  EXPECT_EQ(tef.ArqSTS(), "intpos.sts");
  EXPECT_EQ(tef.GPExeName(), "gp.exe");
  t.tef->SetGPAtual(Tipo::gpCliSiTef);
  EXPECT_EQ(t.tef->ArqTemp(), "intpos.tmp");
  EXPECT_EQ(t.tef->ArqSTS(), "intpos.sts");
  EXPECT_EQ(t.tef->ArqResp(), "intpos.001");
}

// The message names the back end ("CliSiTef"), and the check passes once SetInicializado(true) has
// run.
TEST(TYrCliSiTefClass, VerificaInicializadoNamesTheBackEnd) {
  ComponentTest t;
  TestBackEnd& tef = t.BackEnd();
  EXPECT_EQ(MessageOf<EYrCliSiTefGPNaoInicializado>([&] { tef.VerificaInicializado(); }),
            "Gerenciador Padrão: CliSiTef não foi inicializado");
  tef.SetInicializado(true);
  EXPECT_NO_THROW(tef.VerificaInicializado());
}

// The check fails while the request header is empty; any header, here "ADM", satisfies it.
TEST(TYrCliSiTefClass, VerificaRequisicaoIniciadaNeedsARequestHeader) {
  ComponentTest t;
  TestBackEnd& tef = t.BackEnd();
  EXPECT_EQ(MessageOf<EYrCliSiTefErro>([&] { tef.VerificaRequisicaoIniciada(); }),
            "Nenhuma Requisição Iniciada");
  tef.Req().SetHeader("ADM");
  EXPECT_NO_THROW(tef.VerificaRequisicaoIniciada());
}

// Setting true runs Inicializar and setting false runs DesInicializar; of the two, only the
// shutdown writes a log line.
TEST(TYrCliSiTefClass, InicializadoRunsTheStartOrTheEnd) {
  ComponentTest t;
  t.SelecionaBackEndComLog();
  TestBackEnd& tef = t.BackEnd();
  tef.SetInicializado(true);
  EXPECT_TRUE(tef.Inicializado());
  tef.SetInicializado(false);
  EXPECT_FALSE(tef.Inicializado());
  EXPECT_EQ(tef.chamadas, (Lines{"Inicializar", "DesInicializar"}));
  EXPECT_EQ(t.LogLines(), Lines{"CliSiTef DesInicializado"});
}

// Only gpCliSiTef gets the library response class; every other kind tested here, gpNenhum
// included, gets the file response.
TEST(TYrCliSiTefClass, CriarRespMakesTheResponseOfTheKind) {
  ComponentTest t;
  const TestBackEnd& tef = t.BackEnd();
  EXPECT_EQ(typeid(*tef.CriarResp(Tipo::gpCliSiTef)), typeid(TYrCliSiTefRespCliSiTef));
  EXPECT_EQ(typeid(*tef.CriarResp(Tipo::gpTefDial)), typeid(TYrCliSiTefRespTXT));
  EXPECT_EQ(typeid(*tef.CriarResp(Tipo::gpNenhum)), typeid(TYrCliSiTefRespTXT));
}

// Without arguments, CNF and NCN take network, transaction number, finalisation and the other
// fields from the current response built by ComTextos.
TEST(TYrCliSiTefClass, ConfirmationAndUndoWithoutArgumentsTakeThemFromTheResponse) {
  ComponentTest t;
  TestBackEnd& tef = t.BackEnd();
  tef.TrocaResp(ComTextos("", ""));
  tef.CNF();
  tef.NCN();
  EXPECT_EQ(tef.chamadas, (Lines{"CNF REDE 123 FIN 55", "NCN REDE 123 FIN 105000 55"}));
}

// The plain base class has no exchange files, so each operation throws. The message names the
// operation and the back end's Name: VerificaAtivo reports as "ATV", and both CNC overloads report
// as "CNC".
TEST(TYrCliSiTefClass, WithoutItsExchangeFilesTheBaseClassHasNoManager) {
  ComponentTest t;
  TYrCliSiTefClass tef(t.tef.get());
  tef.SetName("Arquivo");
  const platform::Currency valor = platform::Currency::FromDouble(10);
  const std::vector<std::pair<std::string, std::function<void()>>> operations = {
      {"ADM", [&] { tef.IniciarRequisicao("ADM", 0); }},
      {"ATV", [&] { tef.VerificaAtivo(); }},
      {"ATV", [&] { tef.ATV(); }},
      {"ADM", [&] { tef.ADM(); }},
      {"CRT", [&] { tef.CRT(valor, "", "", "", "", "", "", 0); }},
      {"CHQ", [&] { tef.CHQ(valor, "", "", "", ' ', "", 0, "", "", "", "", "", "", "", ""); }},
      {"NCN", [&] { tef.NCN(); }},
      {"CNF", [&] { tef.CNF(); }},
      {"CNC", [&] { tef.CNC(); }},
      {"CNC", [&] { tef.CNC("", "", 0, {}); }},
      {"FinalizarTransacao", [&] { tef.FinalizarTransacao(true, ""); }},
  };
  for (const auto& [name, call] : operations) {
    EXPECT_EQ(MessageOf<EYrCliSiTefErro>(call),
              "Operação \"" + name + "\" não disponível no Gerenciador Padrão Arquivo")
        << name;
  }
  // The refused IniciarRequisicao must leave the request state at none, while ordinary settings
  // such as NumVias still work.
  EXPECT_EQ(t.tef->EstadoReq(), TYrCliSiTefReqEstado::reqNenhum);
  tef.SetNumVias(4);
  EXPECT_EQ(tef.NumVias(), 4);
}

// A back end without a card reader hands both reads to the current back end, the TestBackEnd for
// gpCliSiTef. That back end records the calls and supplies its trilha3 value.
TEST(TYrCliSiTefClass, ABackEndWithoutACardReaderHandsTheReadToTheCurrentBackEnd) {
  ComponentTest t;
  t.tef->SetGPAtual(Tipo::gpCliSiTef);
  t.BackEnd().trilha3 = "6050";
  TYrCliSiTefClass sem_leitor(t.tef.get());
  platform::AnsiString resposta;
  sem_leitor.LerTrilha3(resposta);
  sem_leitor.LerCartaoSeguro();
  EXPECT_EQ(resposta, "6050");
  EXPECT_EQ(t.BackEnd().chamadas, (Lines{"LerTrilha3", "LerCartaoSeguro"}));
}

// The injected factory makes the current back end a plain TYrCliSiTefClass, so the read has
// nowhere to go and fails with the usual "not available" message.
TEST(TYrCliSiTefClass, TheCurrentBackEndWithoutACardReaderRefusesTheRead) {
  TempDir base;
  TefEngineEnvironment environment;
  environment.base_dir = base.path();
  environment.create_clisitef_back_end = [](TYrCliSiTef& owner) {
    auto tef = std::make_unique<TYrCliSiTefClass>(&owner);
    tef->SetName("Arquivo");
    return tef;
  };
  TYrCliSiTef tef(nullptr, environment);
  tef.SetGPAtual(Tipo::gpCliSiTef);
  EXPECT_EQ(MessageOf<EYrCliSiTefErro>([&] { tef.LerTrilha3(); }),
            "Operação \"LerTrilha3\" não disponível no Gerenciador Padrão Arquivo");
  EXPECT_EQ(MessageOf<EYrCliSiTefErro>([&] { tef.LerCartaoSeguro(); }),
            "Operação \"LerCartaoSeguro\" não disponível no Gerenciador Padrão Arquivo");
}

// --- ImprimirRelatorio ---

// The test back-end, current and logging, with a started "ADM" request, its backup files written
// to the base folder, and recorded fiscal-printer events.
class ReportTest : public ComponentTest {
 public:
  // The recorder is connected before the back end is selected. The "ADM" header satisfies the
  // started-request check, and the backup file goes to the test's base folder.
  ReportTest() {
    eventos.Liga(*tef);
    SelecionaBackEndComLog();
    BackEnd().Req().SetHeader("ADM");
    BackEnd().pasta_backup = base.path();
  }
  // The path where the tests expect the back end's backup file.
  std::filesystem::path Backup() const { return base / "YrCliSiTef_CliSiTef_001.tef"; }

  EventosGravados eventos;
};

// The report queries the printer state, opens a managerial report and prints copy 1. For each
// further copy it skips lines, shows a "Destaque" message and prints, then it closes the report.
// An empty copy is skipped. Copies beyond the second reprint copy 2, so with three copies copy 3
// prints "C". Without special texts there is no pause.
TEST(TYrCliSiTefClass, ImprimirRelatorioPrintsTheCopiesThatHaveLines) {
  struct Case {
    const char* name;
    std::string via1, via2;
    int num_vias;
    Lines expected;
  };
  const Case cases[] = {
      {"both copies",
       "A\nB",
       "C",
       2,
       {"InfoECF ineEstadoECF", "ComandarECF opeAbreGerencial", "ImprimeVia trGerencial 1 A|B",
        "ComandarECF opePulaLinhas", "ExibeMsg opmDestaqueVia Destaque a 2ª Via",
        "ImprimeVia trGerencial 2 C", "ComandarECF opeFechaGerencial"}},
      {"empty second copy",
       "A\nB",
       "",
       2,
       {"InfoECF ineEstadoECF", "ComandarECF opeAbreGerencial", "ImprimeVia trGerencial 1 A|B",
        "ComandarECF opeFechaGerencial"}},
      {"empty first copy",
       "",
       "C",
       2,
       {"InfoECF ineEstadoECF", "ComandarECF opeAbreGerencial", "ImprimeVia trGerencial 2 C",
        "ComandarECF opeFechaGerencial"}},
      {"one copy wanted",
       "A\nB",
       "C",
       1,
       {"InfoECF ineEstadoECF", "ComandarECF opeAbreGerencial", "ImprimeVia trGerencial 1 A|B",
        "ComandarECF opeFechaGerencial"}},
      {"three copies wanted",
       "A",
       "C",
       3,
       {"InfoECF ineEstadoECF", "ComandarECF opeAbreGerencial", "ImprimeVia trGerencial 1 A",
        "ComandarECF opePulaLinhas", "ExibeMsg opmDestaqueVia Destaque a 2ª Via",
        "ImprimeVia trGerencial 2 C", "ComandarECF opePulaLinhas",
        "ExibeMsg opmDestaqueVia Destaque a 3ª Via", "ImprimeVia trGerencial 3 C",
        "ComandarECF opeFechaGerencial"}},
  };
  for (const Case& c : cases) {
    // A fresh fixture per case keeps events and calls from mixing.
    ReportTest t;
    t.BackEnd().TrocaResp(Comprovantes(c.via1, c.via2));
    t.BackEnd().SetNumVias(c.num_vias);
    t.BackEnd().ImprimirRelatorio();
    EXPECT_EQ(t.eventos.eventos, c.expected) << c.name;
    EXPECT_TRUE(t.sleeper.pauses.empty()) << c.name;
  }
}

// "    Ret: L" is the state the recorder answered by default, under which printing goes ahead;
// each printer command gets its own log line.
TEST(TYrCliSiTefClass, ImprimirRelatorioLogsEachStep) {
  ReportTest t;
  t.BackEnd().TrocaResp(Comprovantes("A", ""));
  t.BackEnd().ImprimirRelatorio();
  EXPECT_EQ(t.LogLines(), (Lines{"CliSiTef ImprimirRelatorio: ADM", "InfoECF: ineEstadoECF",
                                 "    Ret: L", "CliSiTef ComandarECF: Oper: opeAbreGerencial",
                                 "CliSiTef ECFImprimeVia: trGerencial Via: 1",
                                 "CliSiTef ComandarECF: Oper: opeFechaGerencial"}));
}

// With no receipt lines the report neither touches the printer nor calls the back end, not even
// for the backup.
TEST(TYrCliSiTefClass, ImprimirRelatorioWithoutReceiptLinesDoesNothing) {
  ReportTest t;
  t.BackEnd().TrocaResp(Comprovantes("", ""));
  t.BackEnd().ImprimirRelatorio();
  EXPECT_TRUE(t.eventos.eventos.empty());
  EXPECT_TRUE(t.BackEnd().chamadas.empty());
}

// The request check comes before any printer event.
TEST(TYrCliSiTefClass, ImprimirRelatorioNeedsAStartedRequest) {
  ReportTest t;
  t.BackEnd().Req().SetHeader("");
  t.BackEnd().TrocaResp(Comprovantes("A", ""));
  EXPECT_EQ(MessageOf<EYrCliSiTefErro>([&] { t.BackEnd().ImprimirRelatorio(); }),
            "Nenhuma Requisição Iniciada");
  EXPECT_TRUE(t.eventos.eventos.empty());
}

// A transaction response is first copied as a backup, then printed and confirmed with its own
// fields; afterwards the backup file is gone.
TEST(TYrCliSiTefClass, APrintedReportConfirmsAndDeletesItsBackup) {
  ReportTest t;
  t.BackEnd().TrocaResp(ComTextos("", ""));
  t.BackEnd().ImprimirRelatorio();
  EXPECT_EQ(t.BackEnd().chamadas, (Lines{"CopiarResposta", "CNF REDE 123 FIN 55"}));
  EXPECT_FALSE(std::filesystem::exists(t.Backup()));
}

// With backups off there is no CopiarResposta, and the report is neither confirmed nor undone.
TEST(TYrCliSiTefClass, WithoutABackupFileTheReportIsNeitherConfirmedNorUndone) {
  ReportTest t;
  t.BackEnd().TrocaResp(ComTextos("", ""));
  t.BackEnd().SetSalvarArquivoBackup(false);
  t.BackEnd().ImprimirRelatorio();
  EXPECT_TRUE(t.BackEnd().chamadas.empty());
}

// Each busy state except "O" first gets a command to free the printer: "C" closes the linked
// receipt, "G" and "r" close the managerial report, and "N", "P" and "V" cancel the receipt. Then
// the operator is asked; after mrYes the state is queried again and "L" lets printing run.
TEST(TYrCliSiTefClass, ABusyPrinterIsFreedAndTheOperatorAskedToRetry) {
  struct Case {
    const char* estado;
    const char* comando;  // sent to free the printer; empty: none
  };
  const Case cases[] = {
      {"C", "ComandarECF opeFechaVinculado"},
      {"G", "ComandarECF opeFechaGerencial"},
      {"r", "ComandarECF opeFechaGerencial"},
      {"N", "ComandarECF opeCancelaCupom"},
      {"P", "ComandarECF opeCancelaCupom"},
      {"V", "ComandarECF opeCancelaCupom"},
      {"O", ""},
  };
  for (const Case& c : cases) {
    ReportTest t;
    t.BackEnd().TrocaResp(Comprovantes("A", ""));
    t.eventos.estados = {c.estado, "L"};
    t.eventos.respostas = {mrYes};
    t.BackEnd().ImprimirRelatorio();
    Lines expected = {"InfoECF ineEstadoECF"};
    if (*c.comando) expected.push_back(c.comando);
    expected.insert(expected.end(),
                    {"ExibeMsg opmYesNo Impressora não responde\r\nDeseja imprimir novamente ?",
                     "InfoECF ineEstadoECF", "ComandarECF opeAbreGerencial",
                     "ImprimeVia trGerencial 1 A", "ComandarECF opeFechaGerencial"});
    EXPECT_EQ(t.eventos.eventos, expected) << c.estado;
    // The Comprovantes response has no transaction fields, so the confirmation carries empty ones
    // ("CNF    ").
    EXPECT_EQ(t.BackEnd().chamadas, (Lines{"CopiarResposta", "CNF    "})) << c.estado;
  }
}

// A "No" answer ends the report with EYrCliSiTefECF. It undoes the transaction with NCN from the
// response fields and removes the backup file.
TEST(TYrCliSiTefClass, AReportTheOperatorGivesUpIsUndoneAndFails) {
  ReportTest t;
  t.BackEnd().TrocaResp(ComTextos("", ""));
  t.eventos.estados = {"V"};
  t.eventos.respostas = {mrNo};
  EXPECT_EQ(MessageOf<EYrCliSiTefECF>([&] { t.BackEnd().ImprimirRelatorio(); }),
            "Impressão de Relatório Falhou");
  EXPECT_EQ(t.eventos.eventos,
            (Lines{"InfoECF ineEstadoECF", "ComandarECF opeCancelaCupom",
                   "ExibeMsg opmYesNo Impressora não responde\r\nDeseja imprimir novamente ?"}));
  EXPECT_EQ(t.BackEnd().chamadas, (Lines{"CopiarResposta", "NCN REDE 123 FIN 105000 55"}));
  EXPECT_FALSE(std::filesystem::exists(t.Backup()));
}

// Queued answers are taken by each ExibeMsg event in order: mrNone answers the "Destaque" message
// and mrYes the question. The retry starts again from the state query and reprints copy 1; this
// time copy 2 goes through.
TEST(TYrCliSiTefClass, AFailedCopyIsRetriedFromTheStart) {
  ReportTest t;
  t.BackEnd().TrocaResp(Comprovantes("A", "C"));
  t.eventos.falhar_linha = "ImprimeVia trGerencial 2 C";
  t.eventos.respostas = {mrNone, mrYes};  // the "Destaque" message, then the question
  t.BackEnd().ImprimirRelatorio();
  EXPECT_EQ(
      t.eventos.eventos,
      (Lines{"InfoECF ineEstadoECF", "ComandarECF opeAbreGerencial", "ImprimeVia trGerencial 1 A",
             "ComandarECF opePulaLinhas", "ExibeMsg opmDestaqueVia Destaque a 2ª Via",
             "ImprimeVia trGerencial 2 C",
             "ExibeMsg opmYesNo Impressora não responde\r\nDeseja imprimir novamente ?",
             "InfoECF ineEstadoECF", "ComandarECF opeAbreGerencial", "ImprimeVia trGerencial 1 A",
             "ComandarECF opePulaLinhas", "ExibeMsg opmDestaqueVia Destaque a 2ª Via",
             "ImprimeVia trGerencial 2 C", "ComandarECF opeFechaGerencial"}));
  EXPECT_EQ(t.BackEnd().chamadas, (Lines{"CopiarResposta", "CNF    "}));
}

// Special texts are shown before the report opens and removed after it closes; both removals are
// sent even when only one text was shown. The wait is split into pauses of EsperaSleep each,
// adding up to 5000 ms: 250 * 20, 500 * 10, 10 * 500.
TEST(TYrCliSiTefClass, SpecialTextsStayOnScreenForFiveSeconds) {
  struct Case {
    const char* operador;
    const char* cliente;
    int espera_sleep;
    size_t pauses;
  };
  const Case cases[] = {
      {"Operador", "Cliente", 250, 20},
      {"Operador", "", 500, 10},
      {"", "Cliente", 10, 500},
  };
  for (const Case& c : cases) {
    ReportTest t;
    t.tef->SetEsperaSleep(c.espera_sleep);
    t.BackEnd().TrocaResp(ComTextos(c.operador, c.cliente));
    // One copy, so a single print call happens between showing and removing the texts.
    t.BackEnd().SetNumVias(1);
    t.BackEnd().ImprimirRelatorio();
    Lines expected = {"InfoECF ineEstadoECF"};
    if (*c.operador) expected.push_back(std::string("ExibeMsg opmExibirMsgOperador ") + c.operador);
    if (*c.cliente) expected.push_back(std::string("ExibeMsg opmExibirMsgCliente ") + c.cliente);
    expected.insert(expected.end(),
                    {"ComandarECF opeAbreGerencial", "ImprimeVia trGerencial 1 A|B",
                     "ComandarECF opeFechaGerencial", "ExibeMsg opmRemoverMsgOperador ",
                     "ExibeMsg opmRemoverMsgCliente "});
    EXPECT_EQ(t.eventos.eventos, expected) << c.espera_sleep;
    EXPECT_EQ(t.sleeper.pauses, std::vector<std::chrono::milliseconds>(
                                    c.pauses, std::chrono::milliseconds(c.espera_sleep)))
        << c.espera_sleep;
  }
}

TEST(TYrCliSiTefClass, APrintingThatTookFiveSecondsDoesNotWaitAgain) {
  ReportTest t;
  t.BackEnd().TrocaResp(ComTextos("Operador", ""));
  // The recorder's print callback is kept, so the wrapper still records the event after advancing
  // the clock.
  const auto imprime = t.tef->OnComandaECFImprimeVia;
  t.tef->OnComandaECFImprimeVia = [&](TYrCliSiTefTipoRelatorio tipo, int via,
                                      const std::vector<std::string>& linhas, int& retorno) {
    // Each print advances the test clock by 3 s; with the default two copies the texts have been
    // up for more than five seconds, so no pause is taken.
    t.clock.Set(t.clock.Now() + std::chrono::seconds(3));
    imprime(tipo, via, linhas, retorno);
  };
  t.BackEnd().ImprimirRelatorio();
  EXPECT_TRUE(t.sleeper.pauses.empty());
}

TEST(TYrCliSiTefClass, SpecialTextsAreRemovedWhenTheAttemptFails) {
  ReportTest t;
  t.BackEnd().TrocaResp(ComTextos("Operador", "Cliente"));
  t.BackEnd().SetNumVias(1);
  t.eventos.falhar_linha = "ComandarECF opeAbreGerencial";
  // Four mrNone answer the two show and the two remove messages, and mrNo answers the question,
  // which ends with EYrCliSiTefECF. The texts come off before the question, and a failed attempt
  // takes no pause.
  t.eventos.respostas = {mrNone, mrNone, mrNone, mrNone, mrNo};
  EXPECT_THROW(t.BackEnd().ImprimirRelatorio(), EYrCliSiTefECF);
  EXPECT_EQ(t.eventos.eventos,
            (Lines{"InfoECF ineEstadoECF", "ExibeMsg opmExibirMsgOperador Operador",
                   "ExibeMsg opmExibirMsgCliente Cliente", "ComandarECF opeAbreGerencial",
                   "ExibeMsg opmRemoverMsgOperador ", "ExibeMsg opmRemoverMsgCliente ",
                   "ExibeMsg opmYesNo Impressora não responde\r\nDeseja imprimir novamente ?"}));
  EXPECT_TRUE(t.sleeper.pauses.empty());
}

// An error that is not a printer failure leaves at once and unchanged. The texts are still
// removed, but there is no question, no confirmation and no undo after the backup copy.
TEST(TYrCliSiTefClass, AnotherFailureLeavesTheReportAtOnce) {
  ReportTest t;
  t.BackEnd().TrocaResp(ComTextos("Operador", ""));
  t.tef->OnComandaECFImprimeVia = [](TYrCliSiTefTipoRelatorio, int, const std::vector<std::string>&,
                                     int&) { throw std::runtime_error("conexão perdida"); };
  EXPECT_EQ(MessageOf<std::runtime_error>([&] { t.BackEnd().ImprimirRelatorio(); }),
            "conexão perdida");
  EXPECT_EQ(t.eventos.eventos,
            (Lines{"InfoECF ineEstadoECF", "ExibeMsg opmExibirMsgOperador Operador",
                   "ComandarECF opeAbreGerencial", "ExibeMsg opmRemoverMsgOperador ",
                   "ExibeMsg opmRemoverMsgCliente "}));
  EXPECT_EQ(t.BackEnd().chamadas, Lines{"CopiarResposta"});
}

}  // namespace
