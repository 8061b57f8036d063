/*
 * Exercises the TYrCliSiTef component through a ComponentTest, whose test back-end records each
 * call it receives in `chamadas` and can be told to fail or to answer false. The tests check the
 * defaults and which back-end is current, and that Inicializar checks the required events and the
 * backup folder before starting anything. They also check setting limits and freezes, the stamped
 * log lines, the operator-facing events, and that each operation reaches the current back-end with
 * its arguments converted. Every case builds its own component, so no state passes from one case
 * to the next.
 */
#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "component_test_support.h"

namespace {

using Lines = std::vector<std::string>;
using Tipo = TYrCliSiTefTipo;
using Oper = TYrCliSiTefOperacaoMensagem;

// Pins every default the component starts with, including a back-end that already exists and
// points back to the component that owns it.
TEST(TYrCliSiTef, ANewComponentHasItsDefaults) {
  ComponentTest t;
  const TYrCliSiTef& tef = *t.tef;
  EXPECT_FALSE(tef.Televenda());
  EXPECT_EQ(tef.About(), "YrCliSiTef Ver: 4.3.4");
  EXPECT_EQ(tef.ImpressoraCupom(), "");
  EXPECT_FALSE(tef.MultiplosCartoes());
  EXPECT_EQ(tef.NumeroMaximoCartoes(), 0);
  EXPECT_TRUE(tef.AutoAtivarGP());
  EXPECT_TRUE(tef.ExibirMsgAutenticacao());
  EXPECT_FALSE(tef.AutoEfetuarPagamento());
  EXPECT_TRUE(tef.AutoFinalizarCupom());
  EXPECT_EQ(tef.NumVias(), 2);
  EXPECT_EQ(tef.EsperaSTS(), 7);
  EXPECT_EQ(tef.EsperaSleep(), 250);
  EXPECT_EQ(tef.ArqLOG(), "");
  EXPECT_FALSE(tef.CHQEmGerencial());
  EXPECT_EQ(tef.TrocoMaximo(), 0);
  EXPECT_EQ(tef.CNPJLoja(), "");
  EXPECT_EQ(tef.CNPJReRode(), "");
  EXPECT_EQ(tef.Identificacao().NomeAplicacao(), "");
  EXPECT_EQ(tef.RespostasPendentes().Count(), 0);
  EXPECT_FALSE(tef.TecladoBloqueado());
  EXPECT_EQ(tef.EstadoReq(), TYrCliSiTefReqEstado::reqNenhum);
  EXPECT_EQ(tef.EstadoResp(), TYrCliSiTefRespEstado::respNenhum);
  EXPECT_FALSE(tef.TransacaoConfirmada());
  EXPECT_EQ(tef.IDAmigo(), "");
  // ASSERT rather than EXPECT, so a null back-end stops the test before the next two lines
  // dereference it.
  ASSERT_NE(tef.CliSiTefBackEnd(), nullptr);
  EXPECT_EQ(tef.CliSiTefBackEnd()->Name(), "CliSiTef");
  EXPECT_EQ(&tef.CliSiTefBackEnd()->YrCliSiTef(), &tef);
}

// About is a fixed text, and its setter is accepted but has no effect.
TEST(TYrCliSiTef, WritingAboutDoesNothing) {
  ComponentTest t;
  t.tef->SetAbout("outro");
  EXPECT_EQ(t.tef->About(), "YrCliSiTef Ver: 4.3.4");
}

// Asking Inicializado for a kind selects that kind as current as a side effect, yet starts
// nothing: the back-end records no call.
TEST(TYrCliSiTef, ANewComponentHasNoCurrentBackEndUntilCliSiTefIsSelected) {
  ComponentTest t;
  TYrCliSiTef& tef = *t.tef;
  EXPECT_EQ(tef.GPAtual(), Tipo::gpTefDial);
  EXPECT_EQ(tef.TEF(), nullptr);

  EXPECT_FALSE(tef.Inicializado(Tipo::gpCliSiTef));
  EXPECT_EQ(tef.GPAtual(), Tipo::gpCliSiTef);
  EXPECT_EQ(tef.TEF(), tef.CliSiTefBackEnd());
  EXPECT_TRUE(t.BackEnd().chamadas.empty());
}

// Only CliSiTef has a back-end, so switching GPAtual to gpTefDisc leaves TEF() on the CliSiTef
// back-end that was already current.
TEST(TYrCliSiTef, AnotherKindChangesGPAtualButKeepsTheCurrentBackEnd) {
  ComponentTest t;
  TYrCliSiTef& tef = *t.tef;
  tef.SetGPAtual(Tipo::gpCliSiTef);
  tef.SetGPAtual(Tipo::gpTefDisc);
  EXPECT_EQ(tef.GPAtual(), Tipo::gpTefDisc);
  EXPECT_EQ(tef.TEF(), tef.CliSiTefBackEnd());
}

TEST(TYrCliSiTef, WithoutACurrentBackEndOperationsRaiseAndQueriesAnswerNothing) {
  ComponentTest t;
  TYrCliSiTef& tef = *t.tef;
  // The message names the current GPAtual, which is still the starting gpTefDial here.
  const std::string expected = "Nenhum Gerenciador Padrão selecionado (GPAtual: gpTefDial)";
  const std::vector<std::pair<const char*, std::function<void()>>> operations = {
      {"ATV", [&] { tef.ATV(Tipo::gpNenhum); }},
      {"ADM", [&] { tef.ADM(Tipo::gpNenhum); }},
      {"CRT", [&] { tef.CRT(1, "", "", 0, "", "", "", ""); }},
      {"CNF", [&] { tef.CNF("", "", "", ""); }},
      {"LerTrilha3", [&] { tef.LerTrilha3(); }},
      {"Resp", [&] { tef.Resp(); }},
      {"Req", [&] { tef.Req(); }},
      {"ComandarECF", [&] { tef.ComandarECF(TYrCliSiTefOperacaoECF::opeAbreGerencial); }},
  };
  // The operation's name is streamed into each failure, so a broken case can be told from the
  // others.
  for (const auto& [name, call] : operations) {
    EXPECT_EQ(MessageOf<EYrCliSiTefErro>(call), expected) << name;
  }
  // Unlike the operations above, these queries answer false or empty text instead of raising.
  EXPECT_FALSE(tef.Inicializado(Tipo::gpNenhum));
  EXPECT_FALSE(tef.AguardandoResposta());
  EXPECT_EQ(tef.ArqReq(), "");
  EXPECT_EQ(tef.ArqTemp(), "");
  EXPECT_EQ(tef.GPExeName(), "");
  // This has no expectation: the test fails only if writing the log without a back-end throws.
  tef.GravaLog("nothing to write to");
}

// No create_clisitef_back_end is given, so the component builds its library back-end, which
// TEFCliSiTef exposes with its own type.
TEST(TYrCliSiTef, ByDefaultTheLibraryBackEndServesCliSiTef) {
  TempDir base;
  TefEngineEnvironment environment;
  environment.base_dir = base.path();
  TYrCliSiTef tef(nullptr, environment);
  ASSERT_NE(tef.TEFCliSiTef(), nullptr);
  EXPECT_EQ(tef.CliSiTefBackEnd(), tef.TEFCliSiTef());
  EXPECT_FALSE(tef.Inicializado(Tipo::gpCliSiTef));
  EXPECT_EQ(tef.TEF(), tef.TEFCliSiTef());
}

// ComponentTest installs a back-end of another class, so the typed accessor yields null while the
// general one does not.
TEST(TYrCliSiTef, TEFCliSiTefIsNullWhenAnotherClassServesCliSiTef) {
  ComponentTest t;
  EXPECT_EQ(t.tef->TEFCliSiTef(), nullptr);
  EXPECT_NE(t.tef->CliSiTefBackEnd(), nullptr);
}

// Leading and trailing blanks, tabs included, are cut from each text.
TEST(TYrCliSiTefIdentificacao, StoresEachTextTrimmed) {
  TYrCliSiTefIdentificacao identificacao;
  identificacao.SetNomeAplicacao("  Norvu XE2 ");
  identificacao.SetRazaoSocial("\tVelmora transportes ");
  identificacao.SetSoftwareHouse(" Velmora");
  identificacao.SetVersaoAplicacao("1.0.12  ");
  EXPECT_EQ(identificacao.NomeAplicacao(), "Norvu XE2");
  EXPECT_EQ(identificacao.RazaoSocial(), "Velmora transportes");
  EXPECT_EQ(identificacao.SoftwareHouse(), "Velmora");
  EXPECT_EQ(identificacao.VersaoAplicacao(), "1.0.12");
}

// --- Inicializar ---

struct MissingEvent {
  // The exact error text expected from Inicializar.
  const char* message;
  // Empties one handler, or two, after all six required events have been wired.
  std::function<void(TYrCliSiTef&)> clear;
};

// The event check runs before anything else, so a failing case creates no backup folder, makes no
// back-end call and leaves GPAtual on gpTefDial.
TEST(TYrCliSiTef, InicializarNamesTheFirstRequiredEventNotAssignedAndCreatesNothing) {
  const std::vector<MissingEvent> cases = {
      {"Evento \"OnExibeMsg\" não programado", [](TYrCliSiTef& tef) { tef.OnExibeMsg = {}; }},
      {"Evento \"OnComandaECF\" não programado", [](TYrCliSiTef& tef) { tef.OnComandaECF = {}; }},
      {"Evento \"OnComandaImpressão\" não programado",
       [](TYrCliSiTef& tef) { tef.OnComandaImpressao = {}; }},
      {"Evento \"OnComandaECFAbreVinculado\" não programado",
       [](TYrCliSiTef& tef) { tef.OnComandaECFAbreVinculado = {}; }},
      {"Evento \"OnComandaECFImprimeVia\" não programado",
       [](TYrCliSiTef& tef) { tef.OnComandaECFImprimeVia = {}; }},
      {"Evento \"OnInfoECF\" não programado", [](TYrCliSiTef& tef) { tef.OnInfoECF = {}; }},
      // Two missing: the first in checking order is named.
      {"Evento \"OnComandaECF\" não programado",
       [](TYrCliSiTef& tef) {
         // OnInfoECF is cleared first, yet OnComandaECF is the one named, because the component
         // checks in its own order, not in the order the handlers were cleared.
         tef.OnInfoECF = {};
         tef.OnComandaECF = {};
       }},
  };
  for (const MissingEvent& c : cases) {
    ComponentTest t;
    EventosGravados eventos;
    // Wires all six required events, so only what the case clears is missing.
    eventos.Liga(*t.tef);
    c.clear(*t.tef);
    EXPECT_EQ(MessageOf<std::runtime_error>([&] { t.tef->Inicializar(Tipo::gpCliSiTef); }),
              c.message);
    // No TEF folder, so the event check came before the folder was created.
    EXPECT_FALSE(std::filesystem::exists(t.base / "TEF")) << c.message;
    EXPECT_TRUE(t.BackEnd().chamadas.empty()) << c.message;
    EXPECT_EQ(t.tef->GPAtual(), Tipo::gpTefDial) << c.message;
  }
}

// With no PathBackup set, the folder is base/TEF. Starting enables the back-end and calls its
// Inicializar exactly once.
TEST(TYrCliSiTef, InicializarCreatesTheDefaultBackupFolderAndStartsTheBackEnd) {
  ComponentTest t;
  EventosGravados eventos;
  eventos.Liga(*t.tef);
  t.tef->Inicializar(Tipo::gpCliSiTef);
  EXPECT_TRUE(std::filesystem::is_directory(t.base / "TEF"));
  EXPECT_EQ(t.tef->PathBackup(), (t.base / "TEF").string());
  EXPECT_EQ(t.BackEnd().chamadas, Lines{"Inicializar"});
  EXPECT_TRUE(t.BackEnd().Habilitado());
  EXPECT_TRUE(t.tef->Inicializado(Tipo::gpNenhum));
  EXPECT_EQ(t.tef->GPAtual(), Tipo::gpCliSiTef);
}

// Two missing parents, a and b, must both be created along with c.
TEST(TYrCliSiTef, InicializarCreatesEveryMissingParentOfTheBackupFolder) {
  ComponentTest t;
  EventosGravados eventos;
  eventos.Liga(*t.tef);
  t.tef->SetPathBackup((t.base / "a" / "b" / "c").string());
  t.tef->Inicializar(Tipo::gpCliSiTef);
  EXPECT_TRUE(std::filesystem::is_directory(t.base / "a" / "b" / "c"));
}

TEST(TYrCliSiTef, InicializarRefusesABackupFolderThatCannotBeCreated) {
  ComponentTest t;
  EventosGravados eventos;
  eventos.Liga(*t.tef);
  // A regular file named "arquivo" sits where a parent folder would be, so the folder beneath it
  // cannot be made.
  WriteTextFile(t.base / "arquivo", "x");
  const std::string pasta = (t.base / "arquivo" / "TEF").string();
  t.tef->SetPathBackup(pasta);
  // The message is the fixed text, a CRLF, then the folder as it was set. The back-end is never
  // called.
  EXPECT_EQ(MessageOf<std::runtime_error>([&] { t.tef->Inicializar(Tipo::gpCliSiTef); }),
            "Diretório de Backup não existente:\r\n" + pasta);
  EXPECT_TRUE(t.BackEnd().chamadas.empty());
}

// When the back-end fails to start it is shut down again, and the caller sees a generic connection
// error.
TEST(TYrCliSiTef, ABackEndThatFailsToStartIsEndedAndReportedAsNoConnection) {
  ComponentTest t;
  EventosGravados eventos;
  eventos.Liga(*t.tef);
  t.BackEnd().falhar_em = "Inicializar";
  t.BackEnd().falha = "Endereço IP inválido ou não resolvido";
  try {
    t.tef->Inicializar(Tipo::gpCliSiTef);
    FAIL() << "Inicializar did not raise";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Erro ao conectar com servidor TEF");
    // The back-end's own reason travels along for whoever wants it.
    EXPECT_EQ(MessageOf([&] { std::rethrow_if_nested(e); }),
              "Endereço IP inválido ou não resolvido");
  }
  // DesInicializar follows the failed start, and the back-end ends up disabled and not
  // initialised.
  EXPECT_EQ(t.BackEnd().chamadas, (Lines{"Inicializar", "DesInicializar"}));
  EXPECT_FALSE(t.BackEnd().Habilitado());
  EXPECT_FALSE(t.tef->Inicializado(Tipo::gpNenhum));
}

// With gpNenhum, only enabled back-ends are started. Their errors are not replaced by the generic
// text but joined, each followed by CRLF.
TEST(TYrCliSiTef, InicializarWithoutAKindStartsEveryEnabledBackEndAndJoinsTheirErrors) {
  ComponentTest t;
  EventosGravados eventos;
  eventos.Liga(*t.tef);
  t.tef->SetGPAtual(Tipo::gpCliSiTef);

  // The back-end is not yet enabled, so this call starts nothing and raises nothing.
  t.tef->Inicializar(Tipo::gpNenhum);  // not enabled yet: left alone
  EXPECT_TRUE(t.BackEnd().chamadas.empty());

  t.BackEnd().SetHabilitado(true);
  t.BackEnd().falhar_em = "Inicializar";
  t.BackEnd().falha = "Sem conexao";
  EXPECT_EQ(MessageOf<std::runtime_error>([&] { t.tef->Inicializar(Tipo::gpNenhum); }),
            "Sem conexao\r\n");
  EXPECT_EQ(t.BackEnd().chamadas, (Lines{"Inicializar", "DesInicializar"}));

  // With the failure cleared, the same call now starts the back-end.
  t.BackEnd().falhar_em.clear();
  t.tef->Inicializar(Tipo::gpNenhum);
  EXPECT_TRUE(t.BackEnd().Inicializado());
}

// --- Settings ---

TEST(TYrCliSiTef, EsperaSleepAcceptsOnly10To500) {
  // `error` is empty when the value is accepted. `stored` is what EsperaSleep reads afterwards.
  struct Case {
    int value;
    const char* error;
    int stored;
  };
  // Both 10 and 500 are accepted, so the limits are inclusive. A rejected value leaves the default
  // 250 in place.
  const Case cases[] = {
      {9, "Valor mínimo de EsperaSleep deve ser: 10", 250},
      {-1, "Valor mínimo de EsperaSleep deve ser: 10", 250},
      {10, "", 10},
      {500, "", 500},
      {501, "Valor máximo de EsperaSleep deve ser: 500", 250},
      {250, "", 250},
  };
  for (const Case& c : cases) {
    ComponentTest t;
    EXPECT_EQ(MessageOf<std::runtime_error>([&] { t.tef->SetEsperaSleep(c.value); }), c.error)
        << c.value;
    EXPECT_EQ(t.tef->EsperaSleep(), c.stored) << c.value;
  }
}

TEST(TYrCliSiTef, NumeroMaximoCartoesStoresNegativesAsZero) {
  // Any negative is stored as 0. Zero and positives are kept as given.
  const std::pair<int, int> cases[] = {{-3, 0}, {0, 0}, {1, 1}, {5, 5}};
  for (const auto& [value, stored] : cases) {
    ComponentTest t;
    t.tef->SetNumeroMaximoCartoes(value);
    EXPECT_EQ(t.tef->NumeroMaximoCartoes(), stored) << value;
  }
}

// Each of the three settings refuses a change while RespostasPendentes holds any response. Once
// the list is emptied, the same change goes through.
TEST(TYrCliSiTef, ThreeSettingsAreFrozenWhileResponsesArePending) {
  struct Setting {
    const char* name;
    std::function<void(TYrCliSiTef&, bool)> set;
    std::function<bool(const TYrCliSiTef&)> get;
  };
  // Member-function pointers convert to the std::function fields, so one loop covers all three
  // settings.
  const Setting settings[] = {
      {"MultiplosCartoes", &TYrCliSiTef::SetMultiplosCartoes, &TYrCliSiTef::MultiplosCartoes},
      {"AutoEfetuarPagamento", &TYrCliSiTef::SetAutoEfetuarPagamento,
       &TYrCliSiTef::AutoEfetuarPagamento},
      {"AutoFinalizarCupom", &TYrCliSiTef::SetAutoFinalizarCupom, &TYrCliSiTef::AutoFinalizarCupom},
  };
  for (const Setting& s : settings) {
    ComponentTest t;
    TYrCliSiTef& tef = *t.tef;
    const bool before = s.get(tef);
    // One pending response is enough to freeze the setting.
    tef.RespostasPendentes().Add(std::make_unique<TYrCliSiTefResp>());

    EXPECT_EQ(
        MessageOf<std::runtime_error>([&] { s.set(tef, !before); }),
        std::string("Existem Respostas Pendentes. Não é possível alterar \"") + s.name + "\"");
    EXPECT_EQ(s.get(tef), before) << s.name;
    // Has no expectation: writing the value the setting already holds must not raise even while
    // responses are pending.
    s.set(tef, before);  // the value it already has: no change, no error

    tef.RespostasPendentes().Clear();
    s.set(tef, !before);
    EXPECT_EQ(s.get(tef), !before) << s.name;
  }
}

TEST(TYrCliSiTef, PathBackupIsTrimmedAndLosesOneTrailingBackslash) {
  // Only one trailing backslash is removed: a doubled one keeps the other. A path ending in a
  // forward slash is not touched, and blanks are trimmed before the backslash is dropped.
  const std::pair<const char*, const char*> cases[] = {
      {"  C:\\Loja\\TEF\\  ", "C:\\Loja\\TEF"},
      {"C:\\Loja\\TEF\\\\", "C:\\Loja\\TEF\\"},
      {"/var/lib/tef", "/var/lib/tef"},
  };
  for (const auto& [value, stored] : cases) {
    ComponentTest t;
    t.tef->SetPathBackup(value);
    EXPECT_EQ(t.tef->PathBackup(), stored) << value;
  }
}

TEST(TYrCliSiTef, AnEmptyPathBackupReadsAsTEFInTheBaseFolder) {
  ComponentTest t;
  EXPECT_EQ(t.tef->PathBackup(), (t.base / "TEF").string());
  t.tef->SetPathBackup("  ");
  EXPECT_EQ(t.tef->PathBackup(), (t.base / "TEF").string());
  // "\\" loses its only character, so the empty result falls back to base/TEF like the blank text
  // above.
  t.tef->SetPathBackup("\\");  // nothing left once the backslash is gone
  EXPECT_EQ(t.tef->PathBackup(), (t.base / "TEF").string());
}

// PathBackup is frozen while the back-end is initialised, except for writing the same value. After
// DesInicializar it can change.
TEST(TYrCliSiTef, PathBackupCannotChangeWhileTheBackEndIsInitialised) {
  ComponentTest t;
  EventosGravados eventos;
  eventos.Liga(*t.tef);
  t.tef->Inicializar(Tipo::gpCliSiTef);
  const std::string before = t.tef->PathBackup();
  EXPECT_EQ(MessageOf<std::runtime_error>([&] { t.tef->SetPathBackup("/outro"); }),
            "PathBackup não pode ser modificado com o YrCliSiTef Inicializado");
  EXPECT_EQ(t.tef->PathBackup(), before);
  t.tef->SetPathBackup(before);  // unchanged: allowed

  t.tef->DesInicializar(Tipo::gpCliSiTef);
  t.tef->SetPathBackup("/outro");
  EXPECT_EQ(t.tef->PathBackup(), "/outro");
}

// The component passes a new value on to the back-end only when the back-end still holds the
// component's old value. Example: NumVias is 2 on both, the back-end sets 3 by itself, the
// component then sets 1, and the back-end keeps 3.
TEST(TYrCliSiTef, SharedSettingsReachOnlyBackEndsStillHoldingTheOldValue) {
  struct Case {
    const char* name;
    std::function<void(TestBackEnd&)> own_value;  // what the back-end set by itself, if anything
    std::function<void(TYrCliSiTef&)> set;
    std::function<std::string(const TestBackEnd&)> back_end_value;
    const char* expected;
  };
  // Each reader turns the back-end's value into text, so one `expected` field serves the numeric
  // and the text settings.
  const auto num_vias = [](const TestBackEnd& b) { return std::to_string(b.NumVias()); };
  const auto espera = [](const TestBackEnd& b) { return std::to_string(b.EsperaSTS()); };
  const auto log = [](const TestBackEnd& b) { return b.ArqLOG(); };
  const Case cases[] = {
      {"NumVias", {}, [](TYrCliSiTef& tef) { tef.SetNumVias(1); }, num_vias, "1"},
      {"NumVias own", [](TestBackEnd& b) { b.SetNumVias(3); },
       [](TYrCliSiTef& tef) { tef.SetNumVias(1); }, num_vias, "3"},
      {"EsperaSTS", {}, [](TYrCliSiTef& tef) { tef.SetEsperaSTS(30); }, espera, "30"},
      {"EsperaSTS own", [](TestBackEnd& b) { b.SetEsperaSTS(10); },
       [](TYrCliSiTef& tef) { tef.SetEsperaSTS(30); }, espera, "10"},
      {"ArqLOG", {}, [](TYrCliSiTef& tef) { tef.SetArqLOG("tef.log"); }, log, "tef.log"},
      {"ArqLOG own", [](TestBackEnd& b) { b.SetArqLOG("own.log"); },
       [](TYrCliSiTef& tef) { tef.SetArqLOG("tef.log"); }, log, "own.log"},
  };
  for (const Case& c : cases) {
    ComponentTest t;
    // An empty own_value means the back-end keeps the component's value, so the new one must reach
    // it.
    if (c.own_value) c.own_value(t.BackEnd());
    c.set(*t.tef);
    EXPECT_EQ(c.back_end_value(t.BackEnd()), c.expected) << c.name;
  }
}

// Worked through: the component sets 1, and the override stores 2 in the back-end. When the
// component then sets 3, the back-end holds 2, not the component's old 1, so the change is not
// passed on.
TEST(TYrCliSiTef, NumViasReachesTheBackEndThroughItsSetter) {
  // A back-end that keeps its own copy count (the library back-end always prints 2) ends up
  // differing from the component, and later changes no longer reach it.
  class TwoCopies : public TestBackEnd {
   public:
    using TestBackEnd::TestBackEnd;
    // Ignores the requested count and always stores 2.
    void SetNumVias(int) override { TestBackEnd::SetNumVias(2); }
  };
  TempDir base;
  TefEngineEnvironment environment;
  environment.base_dir = base.path();
  // The factory hands the component this back-end instead of the library one.
  environment.create_clisitef_back_end = [](TYrCliSiTef& owner) {
    return std::make_unique<TwoCopies>(&owner);
  };
  TYrCliSiTef tef(nullptr, environment);
  tef.SetNumVias(1);
  EXPECT_EQ(tef.NumVias(), 1);
  EXPECT_EQ(tef.CliSiTefBackEnd()->NumVias(), 2);
  tef.SetNumVias(3);
  EXPECT_EQ(tef.CliSiTefBackEnd()->NumVias(), 2);
}

// --- Log ---

// In the system's narrow text, as the service log: UTF-8 on Linux, Windows-1252 on Windows.
TEST(TYrCliSiTef, GravaLogAppendsOneStampedLineInTheSystemsText) {
  // Each line is "-- dd/mm hh:nn:ss:zzz - " plus the text and CRLF, appended to the same file.
  ComponentTest t;
  t.SelecionaBackEndComLog();
  t.tef->GravaLog("Operação açúcar");
  // 3007 ms past 09:05 is written as seconds 03 and milliseconds 007.
  t.clock.Set(LocalInstant(2024, 12, 25, 9, 5) + std::chrono::milliseconds(3007));
  t.tef->GravaLog("segunda");
#ifdef _WIN32
  // The literal is split because 'c' and 'a' are hex digits and would otherwise extend the \xFA
  // escape.
  const std::string text =
      "Opera\xE7\xE3o a\xE7\xFA"
      "car";
#else
  // Split for the same reason, after \xBA.
  const std::string text =
      "Opera\xC3\xA7\xC3\xA3o a\xC3\xA7\xC3\xBA"
      "car";
#endif
  EXPECT_EQ(ReadTextFile(t.LogPath()), "-- 05/03 17:07:09:045 - " + text +
                                           "\r\n"
                                           "-- 25/12 09:05:03:007 - segunda\r\n");
}

// Without ArqLOG nothing is written, so the base folder stays empty.
TEST(TYrCliSiTef, GravaLogWithoutArqLOGTouchesNoFile) {
  ComponentTest t;
  t.tef->SetGPAtual(Tipo::gpCliSiTef);
  t.tef->GravaLog("linha");
  EXPECT_TRUE(std::filesystem::is_empty(t.base.path()));
}

TEST(TYrCliSiTef, GravaLogIgnoresALogFileThatCannotBeOpened) {
  // One path has a parent folder that does not exist; the other names a folder, not a file.
  const std::vector<std::string> unusable = {"nao/existe/tef.log", "pasta"};
  for (const std::string& name : unusable) {
    ComponentTest t;
    std::filesystem::create_directory(t.base / "pasta");
    t.tef->SetGPAtual(Tipo::gpCliSiTef);
    t.tef->SetArqLOG((t.base / name).string());
    EXPECT_NO_THROW(t.tef->GravaLog("linha")) << name;
    // No file is created at either path, and no exception escapes GravaLog.
    EXPECT_FALSE(std::filesystem::is_regular_file(t.base / name)) << name;
  }
}

// --- Operator interaction ---

TEST(TYrCliSiTef, DoExibeMsgLogsRestoresTheFocusForSomeOperationsAndReturnsTheAnswer) {
  // Only opmOK, opmYesNo and opmDestaqueVia restore the application's focus, and they do so before
  // the message event fires.
  const std::pair<Oper, bool> cases[] = {
      {Oper::opmOK, true},
      {Oper::opmYesNo, true},
      {Oper::opmYesNoCustom, false},
      {Oper::opmExibirMsgOperador, false},
      {Oper::opmRemoverMsgOperador, false},
      {Oper::opmExibirMsgCliente, false},
      {Oper::opmRemoverMsgCliente, false},
      {Oper::opmDestaqueVia, true},
      {Oper::opmExcept, false},
      {Oper::opmQRCode, false},
  };
  for (const auto& [operacao, restores_focus] : cases) {
    ComponentTest t;
    t.SelecionaBackEndComLog();
    Lines eventos;
    t.tef->OnRestauraFocoAplicacao = [&](bool&) { eventos.push_back("RestauraFoco"); };
    // Records the result the handler is given, then answers mrYes, which DoExibeMsg must return.
    t.tef->OnExibeMsg = [&](Oper op, const std::string& mensagem, TModalResult& resultado) {
      eventos.push_back("ExibeMsg " + EnumName(op) + " " + mensagem + " " +
                        std::to_string(resultado));
      resultado = mrYes;
    };
    EXPECT_EQ(t.tef->DoExibeMsg(operacao, "Confirma?"), mrYes) << EnumName(operacao);
    Lines expected;
    if (restores_focus) expected.push_back("RestauraFoco");
    // The handler is handed a result of 0 before it answers.
    expected.push_back("ExibeMsg " + EnumName(operacao) + " Confirma? 0");
    EXPECT_EQ(eventos, expected) << EnumName(operacao);
    // Each message is also logged once, with the operation's name and the text.
    EXPECT_EQ(t.LogLines(),
              Lines{"CliSiTef DoExibeMsg: Oper: " + EnumName(operacao) + " Mensagem: Confirma?"});
  }
}

// With no OnExibeMsg handler, the result stays mrNone.
TEST(TYrCliSiTef, DoExibeMsgWithoutAHandlerAnswersNone) {
  ComponentTest t;
  EXPECT_EQ(t.tef->DoExibeMsg(Oper::opmYesNo, "Confirma?"), mrNone);
}

TEST(TYrCliSiTef, AnExceptionOfTheMessageHandlerReachesTheCaller) {
  ComponentTest t;
  t.tef->OnExibeMsg = [](Oper, const std::string&, TModalResult&) {
    throw std::runtime_error("conexão perdida");
  };
  EXPECT_EQ(MessageOf<std::runtime_error>([&] { t.tef->DoExibeMsg(Oper::opmOK, "x"); }),
            "conexão perdida");
}

// The focus and keyboard events are called with `tratado` false. The blocking handler is not among
// the recorded events, and the keyboard is not marked blocked.
TEST(TYrCliSiTef, FocusAndKeyboardEventsStartUntreated) {
  ComponentTest t;
  Lines eventos;
  t.tef->OnRestauraFocoAplicacao = [&](bool& tratado) {
    eventos.push_back(std::string("RestauraFoco ") + (tratado ? "1" : "0"));
    tratado = true;
  };
  t.tef->OnLimpaTeclado = [&](bool& tratado) {
    eventos.push_back(std::string("LimpaTeclado ") + (tratado ? "1" : "0"));
  };
  t.tef->OnBloqueiaMouseTeclado = [&](bool, bool&) { eventos.push_back("BloqueiaMouseTeclado"); };
  t.tef->RestaurarFocoAplicacao();
  t.tef->LimparTeclado();
  t.tef->BloquearMouseTeclado(true);
  EXPECT_EQ(eventos, (Lines{"RestauraFoco 0", "LimpaTeclado 0"}));
  EXPECT_FALSE(t.tef->TecladoBloqueado());
  // Without handlers the platform's defaults run.
  t.tef->OnRestauraFocoAplicacao = {};
  t.tef->OnLimpaTeclado = {};
  EXPECT_NO_THROW(t.tef->RestaurarFocoAplicacao());
  EXPECT_NO_THROW(t.tef->LimparTeclado());
}

// Writing the state it already has fires nothing, so each distinct change is reported exactly
// once.
TEST(TYrCliSiTef, AStateChangeFiresItsEventOnce) {
  ComponentTest t;
  Lines eventos;
  t.tef->OnMudaEstadoReq = [&](TYrCliSiTefReqEstado e) { eventos.push_back(EnumName(e)); };
  t.tef->OnMudaEstadoResp = [&](TYrCliSiTefRespEstado e) { eventos.push_back(EnumName(e)); };
  t.tef->SetEstadoReq(TYrCliSiTefReqEstado::reqIniciando);
  t.tef->SetEstadoReq(TYrCliSiTefReqEstado::reqIniciando);
  t.tef->SetEstadoResp(TYrCliSiTefRespEstado::respAguardandoResposta);
  t.tef->SetEstadoResp(TYrCliSiTefRespEstado::respAguardandoResposta);
  t.tef->SetEstadoResp(TYrCliSiTefRespEstado::respNenhum);
  EXPECT_EQ(eventos, (Lines{"reqIniciando", "respAguardandoResposta", "respNenhum"}));
  EXPECT_EQ(t.tef->EstadoReq(), TYrCliSiTefReqEstado::reqIniciando);
}

// --- Routing to the current back-end ---

TEST(TYrCliSiTef, RoutesEachOperationToTheCurrentBackEnd) {
  // `expected` is the single line the test back-end records for the call.
  struct Case {
    const char* name;
    std::function<void(TYrCliSiTef&)> call;
    const char* expected;
  };
  const platform::TDateTime dia = DateTime(2024, 3, 5);  // 45356
  // Amounts reach the back-end multiplied by 10000 (12.345 becomes 123450, 0.5 becomes 5000). For
  // CRT, the document and its count move after the card fields.
  const Case cases[] = {
      {"ATV", [](TYrCliSiTef& tef) { tef.ATV(Tipo::gpCliSiTef); }, "ATV"},
      {"ADM", [](TYrCliSiTef& tef) { EXPECT_TRUE(tef.ADM(Tipo::gpCliSiTef)); }, "ADM"},
      {"AtivarGP", [](TYrCliSiTef& tef) { tef.AtivarGP(Tipo::gpCliSiTef); }, "AtivarGP"},
      {"DesInicializar", [](TYrCliSiTef& tef) { tef.DesInicializar(Tipo::gpCliSiTef); },
       "DesInicializar"},
      {"CRT",
       [](TYrCliSiTef& tef) {
         // CRT, CHQ, CNC, CNF, NCN and LerCartaoSeguro take no kind and go to the current
         // back-end, so CliSiTef is selected first. ATV, ADM, AtivarGP and DesInicializar select
         // it through their argument.
         tef.SetGPAtual(Tipo::gpCliSiTef);
         EXPECT_TRUE(tef.CRT(12.345, "03", "123-4", 1, "4111", "1225", "123", "2"));
       },
       "CRT 123450 03 4111 1225 123 2 123-4 1"},
      {"CHQ",
       [dia](TYrCliSiTef& tef) {
         tef.SetGPAtual(Tipo::gpCliSiTef);
         EXPECT_TRUE(tef.CHQ(100, "02", "55", "CMC7", 'J', "123", dia, "001", "0123", "4", "123456",
                             "7", "000001", "8", "018"));
       },
       "CHQ 1000000 02 55 CMC7 J 123 45356 001 0123 4 123456 7 000001 8 018"},
      {"CNC",
       [dia](TYrCliSiTef& tef) {
         tef.SetGPAtual(Tipo::gpCliSiTef);
         EXPECT_TRUE(tef.CNC("REDE", "123", dia, 10.5));
       },
       "CNC REDE 123 45356 105000"},
      {"CNF",
       [](TYrCliSiTef& tef) {
         tef.SetGPAtual(Tipo::gpCliSiTef);
         tef.CNF("REDE", "123", "FIN", "DOC");
       },
       "CNF REDE 123 FIN DOC"},
      {"NCN",
       [](TYrCliSiTef& tef) {
         tef.SetGPAtual(Tipo::gpCliSiTef);
         tef.NCN("REDE", "123", "FIN", 0.5, "DOC");
       },
       "NCN REDE 123 FIN 5000 DOC"},
      {"LerCartaoSeguro",
       [](TYrCliSiTef& tef) {
         tef.SetGPAtual(Tipo::gpCliSiTef);
         EXPECT_EQ(tef.LerCartaoSeguro(), "");
       },
       "LerCartaoSeguro"},
  };
  for (const Case& c : cases) {
    ComponentTest t;
    c.call(*t.tef);
    EXPECT_EQ(t.BackEnd().chamadas, Lines{c.expected}) << c.name;
    // Every case leaves CliSiTef as the current kind.
    EXPECT_EQ(t.tef->GPAtual(), Tipo::gpCliSiTef) << c.name;
  }
}

TEST(TYrCliSiTef, ResultsOfTheBackEndComeBack) {
  ComponentTest t;
  t.tef->SetGPAtual(Tipo::gpCliSiTef);
  // The back-end's false answer comes back unchanged from ADM, CRT and CNC.
  t.BackEnd().resultado = false;
  EXPECT_FALSE(t.tef->ADM(Tipo::gpNenhum));
  EXPECT_FALSE(t.tef->CRT(1, "", "", 0, "", "", "", ""));
  EXPECT_FALSE(t.tef->CNC("", "", 0, 1));
  // The back-end hands the single byte \xE3, and the component returns the text with ã.
  t.BackEnd().trilha3 = "Jo\xE3o";
  EXPECT_EQ(t.tef->LerTrilha3(), "João");
}

// With gpNenhum, AtivarGP and DesInicializar skip a back-end that is not enabled, and reach it
// once it is.
TEST(TYrCliSiTef, OperationsWithoutAKindAddressEveryEnabledBackEnd) {
  ComponentTest t;
  t.tef->SetGPAtual(Tipo::gpCliSiTef);
  t.tef->AtivarGP(Tipo::gpNenhum);
  t.tef->DesInicializar(Tipo::gpNenhum);
  EXPECT_TRUE(t.BackEnd().chamadas.empty());
  t.BackEnd().SetHabilitado(true);
  t.tef->AtivarGP(Tipo::gpNenhum);
  t.tef->DesInicializar(Tipo::gpNenhum);
  EXPECT_EQ(t.BackEnd().chamadas, (Lines{"AtivarGP", "DesInicializar"}));
}

// The back-end's exception reaches the caller with its own message, not wrapped like a failed
// start.
TEST(TYrCliSiTef, AnExceptionOfTheBackEndReachesTheCaller) {
  ComponentTest t;
  t.BackEnd().falhar_em = "CRT";
  t.BackEnd().falha = "Valor inválido";
  t.tef->SetGPAtual(Tipo::gpCliSiTef);
  EXPECT_EQ(MessageOf<std::runtime_error>([&] { t.tef->CRT(0, "", "", 0, "", "", "", ""); }),
            "Valor inválido");
}

// Works without a selected kind. The flag is passed as 1 or 0, and the receipt text reaches the
// back-end with º as the single byte \xBA.
TEST(TYrCliSiTef, ConfirmarTransacaoFinishesTheLibraryTransactionAndNeverRaises) {
  ComponentTest t;
  EXPECT_TRUE(t.tef->ConfirmarTransacao(true, "Cupom nº 12"));
  EXPECT_TRUE(t.tef->ConfirmarTransacao(false, "12"));
  t.BackEnd().falhar_em = "FinalizarTransacao";
  // A failing FinalizarTransacao makes the call answer false instead of raising.
  EXPECT_FALSE(t.tef->ConfirmarTransacao(true, "13"));
  EXPECT_EQ(t.BackEnd().chamadas, (Lines{"FinalizarTransacao 1 Cupom n\xBA 12",
                                         "FinalizarTransacao 0 12", "FinalizarTransacao 1 13"}));
}

}  // namespace
