// The CliSiTef back-end's construction, settings, library binding and configuration.
#include <gtest/gtest.h>

#include <algorithm>

#include "clisitef_test_support.h"

namespace {

using Lines = std::vector<std::string>;
using Tipo = TYrCliSiTefTipo;

// The configuration call expected from Configura's settings with no additional parameters. Its
// last argument is the same default string that an empty parameter list gives in
// AdditionalParametersJoinTheLinesAndTheTaxNumbers. ConfigurationErrors expects it twice: once for
// the failed start and once for the retry.
constexpr char kConfiguracao[] =
    "ConfiguraIntSiTefInterativoEx(10.0.0.1, 00000000, AG000101, 0, "
    "[];{ValorIncluiTaxa=0;};)";

// These three values become the first three arguments of ConfiguraIntSiTefInterativoEx and appear
// in the log. Tests that skip Configura send empty values instead.
void Configura(TYrCliSiTefCliSiTef& cliSiTef) {
  cliSiTef.SetEnderecoIP("10.0.0.1");
  cliSiTef.SetCodigoLoja("00000000");
  cliSiTef.SetNumeroTerminal("AG000101");
}

// "Bind <name>" for each of `nomes`.
Lines Binds(const Lines& nomes) {
  // Builds the binder's expected record, one "Bind " line per name, in the same order. For
  // example, {"A", "B"} gives {"Bind A", "Bind B"}.
  Lines binds;
  for (const std::string& nome : nomes) binds.push_back("Bind " + nome);
  return binds;
}

// The operation codes checked here are the numbers that IniciaFuncaoSiTefInterativo receives. The
// dialogue tests show ATV starting with 111.
TEST(TYrCliSiTefCliSiTef, ANewBackEndHasItsDefaults) {
  CliSiTefTest t;
  TYrCliSiTefCliSiTef& c = t.CliSiTef();
  EXPECT_EQ(c.Name(), "CliSiTef");
  EXPECT_EQ(c.Tipo(), Tipo::gpCliSiTef);
  EXPECT_EQ(c.ArqReq(), "");
  EXPECT_EQ(c.ArqResp(), "");
  EXPECT_EQ(c.ArqSTS(), "");
  EXPECT_EQ(c.ArqTmp(), "");
  EXPECT_EQ(c.GPExeName(), "");
  EXPECT_FALSE(c.ModoServico());
  EXPECT_EQ(c.EnderecoIP(), "");
  EXPECT_EQ(c.CodigoLoja(), "");
  EXPECT_EQ(c.NumeroTerminal(), "");
  EXPECT_EQ(c.Operador(), "");
  EXPECT_TRUE(c.ParametrosAdicionais().empty());
  EXPECT_EQ(c.Restricoes(), "");
  EXPECT_EQ(c.OperacaoATV(), 111);
  EXPECT_EQ(c.OperacaoADM(), 110);
  EXPECT_EQ(c.OperacaoCRT(), 0);
  EXPECT_EQ(c.OperacaoCHQ(), 1);
  EXPECT_EQ(c.OperacaoCNC(), 200);
  EXPECT_EQ(c.OperacaoReImpressao(), 112);
  EXPECT_TRUE(c.Respostas().empty());
  EXPECT_FALSE(c.CancelandoTransacaoTEF());
  EXPECT_EQ(c.CancelandoTransacaoNSU(), "");
  EXPECT_EQ(c.CancelandoTransacaoDATA(), 0);
  EXPECT_EQ(c.CancelandoTransacaoVALOR(), platform::Currency());
  EXPECT_EQ(c.CodigoHASH(), "");
  EXPECT_FALSE(c.Inicializado());
  EXPECT_EQ(c.NumVias(), 2);
  // ASSERT rather than EXPECT, so that TipoGP below is only read once Resp is known to be the
  // CliSiTef response type.
  ASSERT_NE(dynamic_cast<TYrCliSiTefRespCliSiTef*>(&c.Resp()), nullptr);
  EXPECT_EQ(c.Resp().TipoGP(), Tipo::gpCliSiTef);
  // TEFCliSiTef and TEF both return this same back-end object.
  EXPECT_EQ(t.tef->TEFCliSiTef(), &c);
  EXPECT_EQ(t.tef->TEF(), &c);
}

// The back-end always reports 2 copies, whatever it is given. The component keeps its own count of
// 1, and that count does not reach the back-end.
TEST(TYrCliSiTefCliSiTef, AlwaysPrintsTwoCopies) {
  CliSiTefTest t;
  t.CliSiTef().SetNumVias(3);
  EXPECT_EQ(t.CliSiTef().NumVias(), 2);
  t.tef->SetNumVias(1);
  EXPECT_EQ(t.tef->NumVias(), 1);
  EXPECT_EQ(t.CliSiTef().NumVias(), 2);
}

// MessageOf gives an empty string when nothing is raised. So VerificaAtivo passes here without any
// manager running, while AtivarGP raises.
TEST(TYrCliSiTefCliSiTef, CannotBeActivatedLocallyAndNeedsNoManager) {
  CliSiTefTest t;
  EXPECT_EQ(MessageOf<EYrCliSiTefErro>([&] { t.CliSiTef().AtivarGP(); }),
            "CliSiTef não pode ser ativado localmente");
  EXPECT_EQ(MessageOf([&] { t.CliSiTef().VerificaAtivo(); }), "");
}

// The folder is trimmed of blanks and of a trailing separator, then joined to the file name with
// the platform separator. A blank folder gives the bare name. For example, " /opt/tef/ " becomes
// "/opt/tef/CliSiTef32I.dll".
TEST(TYrCliSiTefCliSiTef, TheLibraryFileIsInPathDLL) {
  const std::string separador(1, std::filesystem::path::preferred_separator);
  struct Case {
    std::string pasta, esperado;
  } cases[] = {
      {"", "CliSiTef32I.dll"},
      {"  ", "CliSiTef32I.dll"},
      {"/opt/tef", "/opt/tef" + separador + "CliSiTef32I.dll"},
      {" /opt/tef" + separador + " ", "/opt/tef" + separador + "CliSiTef32I.dll"},
  };
  // One object serves every case, because each case sets the folder again before CaminhoDLL reads
  // it.
  CliSiTefTest t;
  for (const Case& c : cases) {
    t.CliSiTef().SetPathDLL(c.pasta);
    EXPECT_EQ(t.CliSiTef().CaminhoDLL(), c.esperado) << "'" << c.pasta << "'";
  }
}

// Each line is trimmed, and blank lines are dropped. The lines are joined with ';' inside
// brackets, followed by the fixed {ValorIncluiTaxa=0;}; block. The ParmsClient block is added only
// when both tax numbers are non-empty as given, and each number is trimmed inside it. So "   "
// with "456" still adds "1=;2=456", while "123" with "" adds nothing.
TEST(TYrCliSiTefCliSiTef, AdditionalParametersJoinTheLinesAndTheTaxNumbers) {
  struct Case {
    Lines linhas;
    std::string cnpj_loja, cnpj_rerode, esperado;
  } cases[] = {
      {{}, "", "", "[];{ValorIncluiTaxa=0;};"},
      {{"A=1", "B=2"}, "", "", "[A=1;B=2];{ValorIncluiTaxa=0;};"},
      {{"  A=1", "B=2  ", ""}, "", "", "[A=1;B=2];{ValorIncluiTaxa=0;};"},
      {{},
       "12345678000199",
       "99888777000166",
       "[];{ValorIncluiTaxa=0;};[ParmsClient=1=12345678000199;2=99888777000166];"},
      {{"A=1"}, " 123 ", " 456 ", "[A=1];{ValorIncluiTaxa=0;};[ParmsClient=1=123;2=456];"},
      {{}, "   ", "456", "[];{ValorIncluiTaxa=0;};[ParmsClient=1=;2=456];"},
      {{}, "123", "", "[];{ValorIncluiTaxa=0;};"},
      {{}, "", "456", "[];{ValorIncluiTaxa=0;};"},
  };
  // Every case sets all three inputs, so nothing carries over from the previous case.
  CliSiTefTest t;
  for (const Case& c : cases) {
    t.CliSiTef().SetParametrosAdicionais(c.linhas);
    t.tef->SetCNPJLoja(c.cnpj_loja);
    t.tef->SetCNPJReRode(c.cnpj_rerode);
    EXPECT_EQ(t.CliSiTef().ParametrosConfiguracao(), c.esperado) << c.esperado;
  }
}

// The list others read (the installation check asks the library for each) is what Inicializar
// binds.
TEST(TYrCliSiTefCliSiTef, ItsListOfEntryPointsIsWhatItBinds) {
  // The published list and the bind order must match exactly, including their order.
  CliSiTefTest t;
  Configura(t.CliSiTef());
  t.CliSiTef().Inicializar();
  EXPECT_EQ(t.fake_binder->chamadas, Binds(Lines(TYrCliSiTefCliSiTef::kFuncoes.begin(),
                                                 TYrCliSiTefCliSiTef::kFuncoes.end())));
}

// On the first start the back-end binds each name from CaminhoSimulador(). It then configures
// once, logs the settings, and asks the printer state through InfoECF, which the log shows
// answered with "L". Finally it runs ConfirmarTransacoesBackup.
TEST(TYrCliSiTefCliSiTef, InicializarBindsAndConfiguresOnce) {
  CliSiTefTest t;
  TestCliSiTef& c = t.CliSiTef();
  Configura(c);
  c.SetParametrosAdicionais({"PortaPinPad=AUTO_USB", "TipoComunicacao=1"});
  c.Inicializar();

  EXPECT_TRUE(c.Inicializado());
  EXPECT_EQ(t.fake_binder->chamadas, Binds(NomesFuncoes()));
  for (const std::string& caminho : t.fake_binder->caminhos) {
    EXPECT_EQ(caminho, CaminhoSimulador());
  }
  EXPECT_EQ(t.Chamadas(), (Lines{"ConfiguraIntSiTefInterativoEx(10.0.0.1, 00000000, AG000101, 0, "
                                 "[PortaPinPad=AUTO_USB;TipoComunicacao=1];"
                                 "{ValorIncluiTaxa=0;};)"}));
  EXPECT_EQ(t.LogLines(),
            (Lines{"*** ConfiguraIntSiTefInterativoEx. EnderecoIP: 10.0.0.1 CodigoLoja: 00000000 "
                   "NumeroTerminal: AG000101 Resultado: 0 ParametrosAdicionais: "
                   "[PortaPinPad=AUTO_USB;TipoComunicacao=1];{ValorIncluiTaxa=0;};",
                   "CliSiTef Inicializado CliSiTEF", "InfoECF: ineEstadoECF", "    Ret: L"}));
  EXPECT_EQ(t.eventos.eventos, (Lines{"InfoECF ineEstadoECF"}));
  // c.chamadas records the back-end's own calls; backup confirmation runs once per successful
  // start.
  EXPECT_EQ(c.chamadas, (Lines{"ConfirmarTransacoesBackup"}));

  // This snapshot shows that the second Inicializar below adds no bind, no library call, no log
  // line and no backup confirmation while already initialised.
  const Lines log = t.LogLines();
  c.Inicializar();
  EXPECT_EQ(t.fake_binder->chamadas.size(), NomesFuncoes().size());
  EXPECT_EQ(t.Chamadas().size(), 1u);
  EXPECT_EQ(t.LogLines(), log);
  EXPECT_EQ(c.chamadas.size(), 1u);
}

// An exception from OnInfoECF is absorbed. The start still completes, and the backups are still
// confirmed.
TEST(TYrCliSiTefCliSiTef, APrinterThatDoesNotAnswerDoesNotStopTheStart) {
  CliSiTefTest t;
  t.tef->OnInfoECF = [](TYrCliSiTefInfoECF, std::string&) {
    throw std::runtime_error("impressora desligada");
  };
  t.CliSiTef().Inicializar();
  EXPECT_TRUE(t.CliSiTef().Inicializado());
  EXPECT_EQ(t.CliSiTef().chamadas, (Lines{"ConfirmarTransacoesBackup"}));
}

// Codes with a message raise it as EYrCliSiTefErro. All other codes, including 0, 4, 5, 9, 14, -1
// and 10000, count as configured. After a failure the message box appears only outside service
// mode. Neither backup confirmation nor the "Inicializado" log line happens.
TEST(TYrCliSiTefCliSiTef, ConfigurationErrorsLeaveTheBackEndBoundButNotInitialised) {
  struct Case {
    int resultado;
    std::string mensagem;  // empty: configured
  } cases[] = {
      {1, "Endereço IP inválido ou não resolvido"},
      {2, "Código da loja inválido"},
      {3, "Código de terminal inválido"},
      {6, "Erro na inicialização do TCP/IP"},
      {7, "Falta de memória"},
      {8, "Não encontrou a dll do \"TEF\" ou ela está com problemas"},
      {10, "O PinPad não está devidamente configurado no arquivo CliSiTef.ini"},
      {11, "Dados inválidos passados pela automação."},
      {12,
       "Modo seguro não ativo (possível falta de configuração no servidor SiTef do arquivo "
       ".cha)."},
      {13, "Caminho da DLL inválido (o caminho completo das bibliotecas está muito grande)."},
      {0, ""},
      {4, ""},
      {5, ""},
      {9, ""},
      {14, ""},
      {-1, ""},
      {10000, ""},
  };
  for (const Case& c : cases) {
    // Each code is tried both outside and inside service mode, because only the message box
    // differs between them.
    for (const bool modo_servico : {false, true}) {
      CliSiTefTest t;
      TestCliSiTef& cliSiTef = t.CliSiTef();
      cliSiTef.SetModoServico(modo_servico);
      Configura(cliSiTef);
      // This sets the value that the scripted library returns from ConfiguraIntSiTefInterativoEx.
      fake_clisitef::Atual().configuracao = c.resultado;
      const std::string erro = MessageOf<EYrCliSiTefErro>([&] { cliSiTef.Inicializar(); });
      EXPECT_EQ(erro, c.mensagem) << c.resultado;
      EXPECT_EQ(cliSiTef.Inicializado(), c.mensagem.empty()) << c.resultado;
      if (c.mensagem.empty()) continue;

      const Lines box = {"ExibeMsg opmOK " + c.mensagem};
      EXPECT_EQ(t.eventos.eventos, modo_servico ? Lines{} : box) << c.resultado;
      EXPECT_TRUE(cliSiTef.chamadas.empty()) << c.resultado;
      const Lines log = t.LogLines();
      EXPECT_EQ(std::count(log.begin(), log.end(), "CliSiTef Inicializado CliSiTEF"), 0);

      // Configured again without binding again.
      fake_clisitef::Atual().configuracao = 0;
      // The retry only configures. The bind record still holds a single set of names, while the
      // configuration call appears a second time.
      cliSiTef.Inicializar();
      EXPECT_TRUE(cliSiTef.Inicializado()) << c.resultado;
      EXPECT_EQ(t.fake_binder->chamadas, Binds(NomesFuncoes())) << c.resultado;
      EXPECT_EQ(t.Chamadas(), (Lines{kConfiguracao, kConfiguracao})) << c.resultado;
    }
  }
}

// For each entry point in turn, the binder lacks that one. The start fails naming it, reaches no
// library function and logs one line. On the retry only the names from the missing one onward are
// bound. For example, with i = 2, nomes[0] and nomes[1] stay bound from the first attempt.
TEST(TYrCliSiTefCliSiTef, ALibraryWithoutAnEntryPointFailsNamingItAndKeepsTheOthersBound) {
  const Lines& nomes = NomesFuncoes();
  for (size_t i = 0; i < nomes.size(); ++i) {
    CliSiTefTest t;
    TestCliSiTef& c = t.CliSiTef();
    t.fake_binder->ausente = nomes[i];
    EXPECT_EQ(MessageOf<EYrCliSiTefErro>([&] { c.Inicializar(); }),
              "Erro ao carregar a função:" + nomes[i] + " de: CliSiTef32I.dll");
    EXPECT_FALSE(c.Inicializado()) << nomes[i];
    EXPECT_TRUE(t.Chamadas().empty()) << nomes[i];
    EXPECT_EQ(t.LogLines(), (Lines{"CliSiTef CarregarFuncao: no entry point " + nomes[i]}));

    // The entry points bound before the missing one are not bound again.
    t.fake_binder->ausente.clear();
    // Clearing the record leaves only the retry's binds for the comparison below.
    t.fake_binder->chamadas.clear();
    c.Inicializar();
    EXPECT_TRUE(c.Inicializado()) << nomes[i];
    EXPECT_EQ(t.fake_binder->chamadas,
              Binds(Lines(nomes.begin() + static_cast<std::ptrdiff_t>(i), nomes.end())))
        << nomes[i];
  }
}

// The component raises its own connection error, with the back-end's error nested inside.
// std::rethrow_if_nested brings the nested error out so that its message can be checked.
TEST(TYrCliSiTefCliSiTef, TheComponentReportsAStartFailureAsAConnectionError) {
  CliSiTefTest t;
  t.fake_binder->ausente = "VerificaPresencaPinPad";
  try {
    t.tef->Inicializar(Tipo::gpCliSiTef);
    FAIL() << "Inicializar did not raise";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Erro ao conectar com servidor TEF");
    EXPECT_EQ(MessageOf<EYrCliSiTefErro>([&] { std::rethrow_if_nested(e); }),
              "Erro ao carregar a função:VerificaPresencaPinPad de: CliSiTef32I.dll");
  }
  EXPECT_FALSE(t.tef->Inicializado(Tipo::gpCliSiTef));
}

// DesInicializar releases the library file once and unbinds the calls. After that, the pinpad and
// pending calls raise as if never started. A new start binds exactly the eight names listed below
// and no others.
TEST(TYrCliSiTefCliSiTef, DesInicializarReleasesTheLibraryOnceAndUnbindsItsCalls) {
  CliSiTefTest t;
  TestCliSiTef& c = t.CliSiTef();
  c.Inicializar();
  t.fake_binder->chamadas.clear();
  c.DesInicializar();
  EXPECT_FALSE(c.Inicializado());
  EXPECT_EQ(t.fake_binder->chamadas, (Lines{"Release " + CaminhoSimulador()}));
  EXPECT_EQ(t.LogLines().back(), "CliSiTef DesInicializado");

  const std::string erro = "Erro ao iniciar \"TEF\"";
  EXPECT_EQ(MessageOf<EYrCliSiTefErro>([&] { c.DefineMensagemPermanentePinPad("X"); }), erro);
  EXPECT_EQ(MessageOf<EYrCliSiTefErro>([&] { c.ObtemQuantidadeTransacoesPendentes(0, ""); }), erro);
  EXPECT_EQ(MessageOf<EYrCliSiTefErro>([&] { c.VerificarPresencaPinPad(); }), erro);

  t.fake_binder->chamadas.clear();
  c.Inicializar();
  EXPECT_TRUE(c.Inicializado());
  EXPECT_EQ(
      t.fake_binder->chamadas,
      Binds({"ConfiguraIntSiTefInterativoEx", "IniciaFuncaoSiTefInterativo", "LeTrilha3",
             "LeCartaoSeguro", "ContinuaFuncaoSiTefInterativo", "FinalizaTransacaoSiTefInterativo",
             "EscreveMensagemPermanentePinPad", "ObtemQuantidadeTransacoesPendentes"}));
}

// Before Inicializar, these three calls raise and never reach the library, so no call is recorded.
TEST(TYrCliSiTefCliSiTef, PinpadAndPendingCallsNeedTheBoundLibrary) {
  CliSiTefTest t;
  TestCliSiTef& c = t.CliSiTef();
  const std::string erro = "Erro ao iniciar \"TEF\"";
  EXPECT_EQ(MessageOf<EYrCliSiTefErro>([&] { c.DefineMensagemPermanentePinPad("X"); }), erro);
  EXPECT_EQ(MessageOf<EYrCliSiTefErro>([&] { c.ObtemQuantidadeTransacoesPendentes(0, ""); }), erro);
  EXPECT_EQ(MessageOf<EYrCliSiTefErro>([&] { c.VerificarPresencaPinPad(); }), erro);
  EXPECT_TRUE(t.Chamadas().empty());
}

// Both results are the library's own return values. The date is sent as yyyymmdd with its time
// dropped, and an empty document is sent as NULL.
TEST(TYrCliSiTefCliSiTef, PinpadMessageAndPendingCountAreTheLibrarys) {
  CliSiTefTest t;
  TestCliSiTef& c = t.CliSiTef();
  c.Inicializar();
  t.Chamadas().clear();
  fake_clisitef::Atual().mensagem = 7;
  fake_clisitef::Atual().pendentes = 3;
  EXPECT_EQ(c.DefineMensagemPermanentePinPad("** BOA VIAGEM **"), 7);
  EXPECT_EQ(c.ObtemQuantidadeTransacoesPendentes(DateTime(2026, 12, 9, 10, 30), ""), 3);
  EXPECT_EQ(c.ObtemQuantidadeTransacoesPendentes(DateTime(2024, 1, 2), "000123"), 3);
  EXPECT_EQ(t.Chamadas(), (Lines{"EscreveMensagemPermanentePinPad(** BOA VIAGEM **)",
                                 "ObtemQuantidadeTransacoesPendentes(20261209, NULL)",
                                 "ObtemQuantidadeTransacoesPendentes(20240102, 000123)"}));
}

// Only 1, 0 and -1 have texts; any other value gives an empty string.
TEST(TYrCliSiTefCliSiTef, PinpadPresenceIsReportedInWords) {
  struct Case {
    int resultado;
    std::string texto;
  } cases[] = {
      {1, "PINPAD conectado com sucesso..."},
      {0, "Nenhum PINPAD conectado..."},
      {-1, "Erro na DLL ou arquivo .INI do PINPAD"},
      {2, ""},
      {-2, ""},
  };
  CliSiTefTest t;
  t.CliSiTef().Inicializar();
  for (const Case& c : cases) {
    fake_clisitef::Atual().pinpad = c.resultado;
    EXPECT_EQ(t.CliSiTef().VerificarPresencaPinPad(), c.texto) << c.resultado;
  }
}

// --- The stand-in library, loaded from its file ---

TEST(TYrCliSiTefCliSiTefLibrary, ConfiguresTheStandInLibrary) {
  // The journal file receives one line per library call. An empty scenario makes the library use
  // its built-in default, as the journal's first line shows.
  TempDir dir;
  ScopedEnv journal("CLISITEF_SIM_JOURNAL", (dir / "journal.txt").string());
  ScopedEnv scenario("CLISITEF_SIM_SCENARIO", "");
  ScopedEnv record("CLISITEF_SIM_RECORD", (dir / "record.txt").string());
  // The DynamicLibraryBinder makes Inicializar load the library file and bind its exported entry
  // points, instead of using the in-process binder.
  CliSiTefTest t(std::make_shared<DynamicLibraryBinder>());
  TestCliSiTef& c = t.CliSiTef();
  Configura(c);
  c.Inicializar();
  EXPECT_TRUE(c.Inicializado());
  EXPECT_EQ(c.VerificarPresencaPinPad(), "PINPAD conectado com sucesso...");
  EXPECT_EQ(SplitLines(ReadTextFile(dir / "journal.txt")),
            (Lines{"# scenario: built-in default",
                   "ConfiguraIntSiTefInterativoEx(EnderecoIP=\"10.0.0.1\", "
                   "CodigoLoja=\"00000000\", NumeroTerminal=\"AG000101\", Reservado=0, "
                   "ParametrosAdicionais=\"[];{ValorIncluiTaxa=0;};\") = 0",
                   "VerificaPresencaPinPad() = 1"}));
  // Releases the loaded library before the temporary folder and the environment settings are
  // restored.
  c.DesInicializar();
}

// The scenario makes configuration return 3. Service mode keeps the message box away, and the
// error is still raised.
TEST(TYrCliSiTefCliSiTefLibrary, AScenarioRefusingTheTerminalIsAConfigurationError) {
  TempDir dir;
  WriteTextFile(dir / "scenario.json", R"({"configuration": 3, "pinpad": 0})");
  ScopedEnv scenario("CLISITEF_SIM_SCENARIO", (dir / "scenario.json").string());
  CliSiTefTest t(std::make_shared<DynamicLibraryBinder>());
  TestCliSiTef& c = t.CliSiTef();
  c.SetModoServico(true);
  EXPECT_EQ(MessageOf<EYrCliSiTefErro>([&] { c.Inicializar(); }), "Código de terminal inválido");
  EXPECT_FALSE(c.Inicializado());
  // Still bound: the library answers, unconfigured.
  EXPECT_EQ(c.VerificarPresencaPinPad(), "Erro na DLL ou arquivo .INI do PINPAD");
}

// Neither a folder without the file nor a text file under the library's name yields the first
// entry point. Both fail there with one log line that starts with the full file path.
TEST(TYrCliSiTefCliSiTefLibrary, AMissingFileOrOneThatIsNoLibraryCannotBeBound) {
  TempDir dir;
  WriteTextFile(dir / "texto" / "CliSiTef32I.dll", "não sou uma biblioteca\n");
  for (const std::filesystem::path& pasta : {dir / "vazia", dir / "texto"}) {
    CliSiTefTest t(std::make_shared<DynamicLibraryBinder>());
    TestCliSiTef& c = t.CliSiTef();
    c.SetPathDLL(pasta.string());
    EXPECT_EQ(MessageOf<EYrCliSiTefErro>([&] { c.Inicializar(); }),
              "Erro ao carregar a função:ConfiguraIntSiTefInterativoEx de: CliSiTef32I.dll")
        << pasta;
    EXPECT_FALSE(c.Inicializado());
    const Lines log = t.LogLines();
    ASSERT_EQ(log.size(), 1u) << pasta;
    EXPECT_EQ(log[0].rfind("CliSiTef CarregarFuncao: " + (pasta / "CliSiTef32I.dll").string(), 0),
              0u)
        << log[0];
  }
}

}  // namespace
