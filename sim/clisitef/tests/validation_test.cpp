// A strict library: every malformed or out-of-order call gets an error code and a journal note,
// never a crash; and the journal shows exactly what was sent.
#include <array>
#include <functional>
#include <thread>

#include "sim_fixture.h"

namespace clisitef_sim_test {
namespace {

using ValidationTest = SimTest;

// One refused call: its label, the call against the loaded library, the expected return code, and
// the exact journal lines it leaves, with the note naming the reason first and the call's own line
// last.
struct BadCall {
  const char* name;
  std::function<int(const Api&)> call;
  int expected;
  std::vector<std::string> journal;
};

// Shared outputs for Continue and the case lambdas, so most lambdas need no captures; the buffer
// starts zeroed, so it is sent as an empty string.
std::array<char, clisitef_sim::kBufferSize> g_buffer{};
int32_t g_command;
int32_t g_field;
int16_t g_min;
int16_t g_max;

// Only size and Continua vary; the buffer defaults to g_buffer so one case can pass null instead.
int Continue(const Api& api, int32_t size, int32_t continua, char* buffer = g_buffer.data()) {
  return api.continua(&g_command, &g_field, &g_min, &g_max, buffer, size, continua);
}

TEST_F(ValidationTest, MalformedCallsAreRefused) {
  // Output track for the card-read cases; its contents are never checked, and the LeCartaoDiretoEx
  // journal line carries only the message, wait time and reserved value.
  char track[clisitef_sim::kTrackSize];
  // Return codes as the journal lines show them: configuration refusals give 11, other invalid
  // arguments -20, out of order -21, an unknown function -3 and an unsupported call -22, the only
  // case that leaves no note.
  const BadCall cases[] = {
      {"configuration without an address",
       [](const Api& api) { return api.configura(nullptr, "1", "2", 0, ""); },
       clisitef_sim::kConfigInvalidData,
       {"# invalid argument: null pointer",
        "ConfiguraIntSiTefInterativoEx(EnderecoIP=NULL, CodigoLoja=\"1\", NumeroTerminal=\"2\", "
        "Reservado=0, ParametrosAdicionais=\"\") = 11"}},
      {"configuration with a reserved value",
       [](const Api& api) { return api.configura("a", "1", "2", 1, ""); },
       clisitef_sim::kConfigInvalidData,
       {"# invalid argument: Reservado must be 0",
        "ConfiguraIntSiTefInterativoEx(EnderecoIP=\"a\", CodigoLoja=\"1\", NumeroTerminal=\"2\", "
        "Reservado=1, ParametrosAdicionais=\"\") = 11"}},
      {"buffer size other than 20001",
       [](const Api& api) { return Continue(api, 20000, 0); },
       clisitef_sim::kInvalidArgument,
       {"# invalid argument: TamanhoBuffer must be 20001",
        "ContinuaFuncaoSiTefInterativo(Buffer=\"\", TamanhoBuffer=20000, Continua=0) = -20"}},
      {"Continua above 1",
       [](const Api& api) { return Continue(api, 20001, 2); },
       clisitef_sim::kInvalidArgument,
       {"# invalid argument: Continua must be -1, 0 or 1",
        "ContinuaFuncaoSiTefInterativo(Buffer=\"\", TamanhoBuffer=20001, Continua=2) = -20"}},
      {"Continua below -1",
       [](const Api& api) { return Continue(api, 20001, -2); },
       clisitef_sim::kInvalidArgument,
       {"# invalid argument: Continua must be -1, 0 or 1",
        "ContinuaFuncaoSiTefInterativo(Buffer=\"\", TamanhoBuffer=20001, Continua=-2) = -20"}},
      {"null buffer",
       [](const Api& api) { return Continue(api, 20001, 0, nullptr); },
       clisitef_sim::kInvalidArgument,
       {"# invalid argument: null pointer",
        "ContinuaFuncaoSiTefInterativo(Buffer=NULL, TamanhoBuffer=20001, Continua=0) = -20"}},
      {"null command pointer",
       [](const Api& api) {
         // Only an output pointer is null here, so the journal line still shows the buffer.
         return api.continua(nullptr, &g_field, &g_min, &g_max, g_buffer.data(), 20001, 0);
       },
       clisitef_sim::kInvalidArgument,
       {"# invalid argument: null pointer",
        "ContinuaFuncaoSiTefInterativo(Buffer=\"\", TamanhoBuffer=20001, Continua=0) = -20"}},
      {"continue before any start",
       [](const Api& api) { return Continue(api, 20001, 0); },
       clisitef_sim::kOutOfOrder,
       {"# out of order: no function in progress",
        "ContinuaFuncaoSiTefInterativo(Buffer=\"\", TamanhoBuffer=20001, Continua=0) = -21"}},
      {"value with a point",
       [](const Api& api) { return api.inicia(0, "12.50", "1", "20240305", "120000", "", ""); },
       clisitef_sim::kInvalidArgument,
       {"# invalid argument: Valor is not digits, a comma and two decimals",
        "IniciaFuncaoSiTefInterativo(Funcao=0, Valor=\"12.50\", Documento=\"1\", "
        "Data=\"20240305\", Hora=\"120000\", Operador=\"\", Restricoes=\"\") = -20"}},
      {"value with one decimal",
       [](const Api& api) { return api.inicia(0, "12,5", "1", "20240305", "120000", "", ""); },
       clisitef_sim::kInvalidArgument,
       {"# invalid argument: Valor is not digits, a comma and two decimals",
        "IniciaFuncaoSiTefInterativo(Funcao=0, Valor=\"12,5\", Documento=\"1\", "
        "Data=\"20240305\", Hora=\"120000\", Operador=\"\", Restricoes=\"\") = -20"}},
      {"short date",
       [](const Api& api) { return api.inicia(0, "1,00", "1", "2024035", "120000", "", ""); },
       clisitef_sim::kInvalidArgument,
       {"# invalid argument: Data is not YYYYMMDD",
        "IniciaFuncaoSiTefInterativo(Funcao=0, Valor=\"1,00\", Documento=\"1\", "
        "Data=\"2024035\", Hora=\"120000\", Operador=\"\", Restricoes=\"\") = -20"}},
      {"time with separators",
       [](const Api& api) { return api.inicia(0, "1,00", "1", "20240305", "12:00", "", ""); },
       clisitef_sim::kInvalidArgument,
       {"# invalid argument: Hora is not HHNNSS",
        "IniciaFuncaoSiTefInterativo(Funcao=0, Valor=\"1,00\", Documento=\"1\", "
        "Data=\"20240305\", Hora=\"12:00\", Operador=\"\", Restricoes=\"\") = -20"}},
      {"start without restrictions",
       [](const Api& api) { return api.inicia(0, "1,00", "1", "20240305", "120000", "", nullptr); },
       clisitef_sim::kInvalidArgument,
       {"# invalid argument: null pointer",
        "IniciaFuncaoSiTefInterativo(Funcao=0, Valor=\"1,00\", Documento=\"1\", "
        "Data=\"20240305\", Hora=\"120000\", Operador=\"\", Restricoes=NULL) = -20"}},
      {"unknown function",
       [](const Api& api) { return api.inicia(77, "1,00", "1", "20240305", "120000", "", ""); },
       clisitef_sim::kUnknownFunction,
       {"# no dialogue for function 77",
        "IniciaFuncaoSiTefInterativo(Funcao=77, Valor=\"1,00\", Documento=\"1\", "
        "Data=\"20240305\", Hora=\"120000\", Operador=\"\", Restricoes=\"\") = -3"}},
      {"finalization neither confirm nor undo",
       [](const Api& api) { return api.finaliza(2, "1", "20240305", "120000"); },
       clisitef_sim::kInvalidArgument,
       {"# invalid argument: Confirma must be 0 or 1",
        "FinalizaTransacaoSiTefInterativo(Confirma=2, Documento=\"1\", Data=\"20240305\", "
        "Hora=\"120000\") = -20"}},
      {"finalization without a document",
       [](const Api& api) { return api.finaliza(1, nullptr, "20240305", "120000"); },
       clisitef_sim::kInvalidArgument,
       {"# invalid argument: null pointer",
        "FinalizaTransacaoSiTefInterativo(Confirma=1, Documento=NULL, Data=\"20240305\", "
        "Hora=\"120000\") = -20"}},
      {"pending count without a date",
       [](const Api& api) { return api.pendentes(nullptr, nullptr); },
       clisitef_sim::kInvalidArgument,
       {"# invalid argument: null pointer",
        "ObtemQuantidadeTransacoesPendentes(Data=NULL, CupomFiscal=NULL) = -20"}},
      {"pinpad message null",
       [](const Api& api) { return api.escreve_mensagem(nullptr); },
       clisitef_sim::kInvalidArgument,
       {"# invalid argument: null pointer",
        "EscreveMensagemPermanentePinPad(Mensagem=NULL) = -20"}},
      {"card read without its second track buffer",
       [&track](const Api& api) { return api.le_cartao("Passe", track, nullptr, 30, 0); },
       clisitef_sim::kInvalidArgument,
       {"# invalid argument: null pointer",
        "LeCartaoDiretoEx(Mensagem=\"Passe\", TempoEspera=30, Reservado=0) = -20"}},
      {"card read with a reserved value",
       [&track](const Api& api) { return api.le_cartao("Passe", track, track, 30, 1); },
       clisitef_sim::kInvalidArgument,
       {"# invalid argument: Reservado must be 0",
        "LeCartaoDiretoEx(Mensagem=\"Passe\", TempoEspera=30, Reservado=1) = -20"}},
      {"secure card reads are not offered",
       [](const Api& api) { return api.le_cartao_seguro("x"); },
       clisitef_sim::kNotSupported,
       {"LeCartaoSeguro(Mensagem=\"x\") = -22"}},
  };
  // One configuration serves every case, so order counts: were an earlier case to start a
  // function, the continue-before-start case would not be out of order.
  ASSERT_EQ(Configure(), 0);
  for (const BadCall& c : cases) {
    // Cleared per case so the comparison sees only that call's lines.
    ClearJournal();
    EXPECT_EQ(c.call(api()), c.expected) << c.name;
    // The whole journal is compared, so an extra or missing line fails the case.
    EXPECT_EQ(Journal(), c.journal) << c.name;
  }
}

TEST_F(ValidationTest, EveryCallBeforeConfigurationAnswersNotConfigured) {
  UseScenario("[]");  // a failed configuration leaves the library unconfigured
  ASSERT_EQ(Configure(), clisitef_sim::kConfigBrokenLibrary);
  char track1[clisitef_sim::kTrackSize];
  char track2[clisitef_sim::kTrackSize];
  // Each call has well-formed arguments, so kNotConfigured can only come from the failed
  // configuration, and the note must be the journal's first line.
  const std::pair<const char*, std::function<int()>> calls[] = {
      {"inicia", [&] { return api().inicia(0, "1,00", "1", "20240305", "120000", "", ""); }},
      {"continua", [&] { return Continue(api(), 20001, 0); }},
      {"finaliza", [&] { return api().finaliza(1, "1", "20240305", "120000"); }},
      {"escreve", [&] { return api().escreve_mensagem("x"); }},
      {"pendentes", [&] { return api().pendentes("20240305", "12"); }},
      {"pinpad", [&] { return api().pinpad(); }},
      {"trilha3", [&] { return api().le_trilha3("x"); }},
      {"cartao", [&] { return api().le_cartao("x", track1, track2, 0, 0); }},
  };
  for (const auto& [name, call] : calls) {
    ClearJournal();
    EXPECT_EQ(call(), clisitef_sim::kNotConfigured) << name;
    EXPECT_EQ(Journal().front(), "# not configured") << name;
  }
}

TEST_F(ValidationTest, RefusedCallEndsTheDialogueInProgress) {
  ASSERT_EQ(Configure(), 0);
  Backend backend;
  // Start and one Next put function 0 in progress before the refused call.
  ASSERT_EQ(backend.Start(0), 10000);
  backend.Next();
  ClearJournal();
  // A wrong size is refused and also abandons the dialogue, so the following well-formed call
  // finds nothing in progress; the abandon note follows the refusal note in the journal.
  EXPECT_EQ(Continue(api(), 100, 0), clisitef_sim::kInvalidArgument);
  EXPECT_EQ(Continue(api(), 20001, 0), clisitef_sim::kOutOfOrder);
  const auto journal = Journal();
  ASSERT_GE(journal.size(), 2u);
  EXPECT_EQ(journal[0], "# invalid argument: TamanhoBuffer must be 20001");
  EXPECT_EQ(journal[1], "# function 0 abandoned: a call was refused");
}

// Every line of one full dialogue, a finalisation and a pending count is compared exactly and in
// order.
TEST_F(ValidationTest, JournalRecordsADialogueExactly) {
  UseScenario(R"({"functions": {"6": {"steps": [
    {"command": 21, "text": "1:A;2:\"B\";"},
    {"fields": {"121": "linha 1\nlinha 2\\fim"}},
    {"final": 0}
  ]}}})");
  ASSERT_EQ(Configure(), 0);
  ClearJournal();
  Backend backend;
  // Passes empty restrictions instead of the default, matching Restricoes="" in the journal.
  ASSERT_EQ(backend.Start(6, "0,00", ""), 10000);
  backend.Next();
  // Chooses option 2 of the menu; the next step hands out field 121 with ProximoComando 0.
  backend.Next("2");
  EXPECT_EQ(backend.Next().result, 0);
  // Finalising after the dialogue has ended still returns 0 but leaves a note that nothing was
  // open.
  EXPECT_EQ(api().finaliza(1, "43200", "20240305", "120005"), 0);
  // A null CupomFiscal is accepted here, unlike the null Data refused in the malformed-call cases.
  EXPECT_EQ(api().pendentes("20240305", nullptr), 0);
  EXPECT_EQ(Journal(),
            (std::vector<std::string>{
                "IniciaFuncaoSiTefInterativo(Funcao=6, Valor=\"0,00\", Documento=\"43200\", "
                "Data=\"20240305\", Hora=\"120000\", Operador=\"\", Restricoes=\"\") = 10000",
                "ContinuaFuncaoSiTefInterativo(Buffer=\"\", TamanhoBuffer=20001, Continua=0) = "
                "10000 -> ProximoComando=21 TipoCampo=-1 TamanhoMinimo=0 TamanhoMaximo=0 "
                "Buffer=\"1:A;2:\\\"B\\\";\"",
                "ContinuaFuncaoSiTefInterativo(Buffer=\"2\", TamanhoBuffer=20001, Continua=0) = "
                "10000 -> ProximoComando=0 TipoCampo=121 TamanhoMinimo=0 TamanhoMaximo=0 "
                "Buffer=\"linha 1\\nlinha 2\\\\fim\"",
                "ContinuaFuncaoSiTefInterativo(Buffer=\"\", TamanhoBuffer=20001, Continua=0) = 0 "
                "-> ProximoComando=0 TipoCampo=0 TamanhoMinimo=0 TamanhoMaximo=0 Buffer=\"\"",
                "# finalisation with nothing open",
                "FinalizaTransacaoSiTefInterativo(Confirma=1, Documento=\"43200\", "
                "Data=\"20240305\", Hora=\"120005\") = 0",
                "ObtemQuantidadeTransacoesPendentes(Data=\"20240305\", CupomFiscal=NULL) = 0"}));
}

TEST_F(ValidationTest, BytesOutsidePrintableAsciiAreEscaped) {
  ASSERT_EQ(Configure(), 0);
  ClearJournal();
  // Tab and carriage return get short escapes; other bytes outside printable ASCII become \xNN in
  // upper-case hex.
  api().escreve_mensagem("Transa\xE7\xE3o\t\r\x01");
  EXPECT_EQ(Journal(), (std::vector<std::string>{
                           "EscreveMensagemPermanentePinPad(Mensagem=\"Transa\\xE7\\xE3o\\t\\r"
                           "\\x01\") = 0"}));
}

TEST_F(ValidationTest, NoJournalWithoutTheVariable) {
  // Without the variable the calls still succeed and no journal file appears.
  unsetenv("CLISITEF_SIM_JOURNAL");
  EXPECT_EQ(Configure(), 0);
  EXPECT_EQ(api().pinpad(), 1);
  EXPECT_FALSE(std::filesystem::exists(journal_));
}

TEST_F(ValidationTest, ConcurrentCallsKeepWholeLines) {
  ASSERT_EQ(Configure(), 0);
  ClearJournal();
  constexpr int kThreads = 4;
  constexpr int kCalls = 100;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this] {
      for (int i = 0; i < kCalls; ++i) {
        EXPECT_EQ(api().pinpad(), 1);
        EXPECT_EQ(api().pendentes("20240305", "123"), 0);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const auto journal = Journal();
  // 2 × 4 × 100 = 800, so no line may be lost or split.
  ASSERT_EQ(journal.size(), static_cast<std::size_t>(2 * kThreads * kCalls));
  for (const std::string& line : journal) {
    // Every line must equal one whole entry, so lines written from different threads never
    // interleave inside a line.
    EXPECT_TRUE(line == "VerificaPresencaPinPad() = 1" ||
                line ==
                    "ObtemQuantidadeTransacoesPendentes(Data=\"20240305\", "
                    "CupomFiscal=\"123\") = 0")
        << line;
  }
}

}  // namespace
}  // namespace clisitef_sim_test
