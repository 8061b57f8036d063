// An approved payment through the library back-end over the stand-in library the build produces,
// run in a process of its own (tef_payment_process) that kills itself at a point of the flow; then
// a fresh process starts the back-end again, which recovers the backup files left behind. What the
// library was told is read from the stand-in's journal, what the application was told from a file
// the processes append to.
//
// Points, and what the fresh start does with each (recovery in library mode never calls the
// library: the component's TransacaoConfirmada is set while it runs):
// - after the backup file is written, while the receipt prints (the linked receipt opens): the
//   library has approved and nothing more; the fresh start confirms the payment in the engine,
//   reports it and asks for the reprint;
// - before the confirmation (the printing of the library's own receipt, right before
//   FinalizaTransacaoSiTefInterativo): the same;
// - after the confirmation, before the backup file is deleted (during the report): the library
//   confirmed it once; the fresh start reports it again and never confirms it again.
#include <gtest/gtest.h>

#include "YrCliSiTefUtil.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "test_processes.h"

namespace {

using Lines = std::vector<std::string>;

// One approved credit payment, without any question to the operator.
constexpr char kCenario[] = R"({
  "functions": {
    "0": {"steps": [{"fields": {"100": "0200", "133": "777001", "156": "REDE", "121": "VIA 1",
                                "122": "VIA 2"}},
                    {"final": 0}]}
  }
})";

// The process's --die-at points; "" for none.
namespace ponto {
constexpr char kNenhum[] = "";
constexpr char kBackupGravado[] = "backup-written";
constexpr char kAntesDaConfirmacao[] = "before-confirmation";
constexpr char kAntesDeApagar[] = "before-delete";
}  // namespace ponto

// A folder with the scenario, the journal, the backup folder, the engine log and the application's
// record ("eventos.txt"); the stand-in reads the scenario and writes the journal named by its
// environment variables, which the processes inherit.
class Loja {
 public:
  Loja()
      : cenario_("CLISITEF_SIM_SCENARIO", (dir_ / "cenario.json").string()),
        journal_("CLISITEF_SIM_JOURNAL", (dir_ / "journal.txt").string()),
        record_("CLISITEF_SIM_RECORD", (dir_ / "record.txt").string()) {
    WriteTextFile(dir_ / "cenario.json", kCenario);
  }

  // Runs, in a new process, a component started with the library back-end (which recovers the
  // backup files) and, with `pagar`, a payment of 50.00; the process kills itself when the flow
  // reaches `ponto`. How it ended: "exit <code>" or "killed".
  std::string Processo(bool pagar, const std::string& ponto) {
    std::vector<std::string> argumentos{"--folder", dir_.path().string()};
    if (pagar) argumentos.push_back("--pay");
    if (!ponto.empty()) argumentos.insert(argumentos.end(), {"--die-at", ponto});
    ChildProcess processo(TEF_PAYMENT_PROCESS_EXE, argumentos);
    return processo.Started() ? processo.Wait() : "not started";
  }

  // The journal's calls of FinalizaTransacaoSiTefInterativo, and the documents of the functions
  // the library started.
  Lines Finalizacoes() const { return Chamadas("FinalizaTransacaoSiTefInterativo("); }
  Lines Inicios() const { return Chamadas("IniciaFuncaoSiTefInterativo("); }
  // What the application was told, one line per report or message.
  Lines Eventos() const { return SplitLines(ReadTextFile(dir_ / "eventos.txt")); }
  Lines Backups() const {
    Lines nomes;
    std::error_code erro;
    for (const auto& entrada : std::filesystem::directory_iterator(dir_ / "TEF", erro)) {
      nomes.push_back(entrada.path().filename().string());
    }
    return nomes;
  }

 private:
  Lines Chamadas(const std::string& nome) const {
    Lines linhas;
    for (const std::string& linha : SplitLines(ReadTextFile(dir_ / "journal.txt"))) {
      if (linha.rfind(nome, 0) == 0) linhas.push_back(linha);
    }
    return linhas;
  }

  TempDir dir_;
  ScopedEnv cenario_;
  ScopedEnv journal_;
  ScopedEnv record_;  // the library's record of this test alone
};

// The document the journal line gives.
std::string Documento(const std::string& linha) {
  const size_t inicio = linha.find("Documento=\"") + 11;
  return linha.substr(inicio, linha.find('"', inicio) - inicio);
}

TEST(PendingProcess, AKilledPaymentIsConfirmedOnceAndReportedByTheNextStart) {
  struct Case {
    const char* nome;
    const char* ponto;
    // FinalizaTransacaoSiTefInterativo calls the journal shows (all of the payment, Confirma=1).
    size_t confirmacoes;
    // The application's record, "<doc>" standing for the document sent to the library; the sale
    // (55) must come back with a recovered payment.
    Lines eventos;
  };
  const std::string recuperado =
      "message Transação TEF efetuada.\r\nFavor reimprimir último Cupom.\r\nNSU: 777001\r\n"
      "\r\nNº Documento: <doc>\r\n\r\n(Para Cielo utilizar os 6 últimos dígitos.)";
  const Case cases[] = {
      {"no kill", ponto::kNenhum, 1, {"report 777001 <doc> sale 55"}},
      {"after the backup is written",
       ponto::kBackupGravado,
       0,
       {"report 777001 <doc> sale 55 recovered", recuperado}},
      {"before the confirmation",
       ponto::kAntesDaConfirmacao,
       0,
       {"report 777001 <doc> sale 55 recovered", recuperado}},
      {"after the confirmation, before the file is deleted",
       ponto::kAntesDeApagar,
       1,
       {"report 777001 <doc> sale 55", "report 777001 <doc> sale 55 recovered", recuperado}},
  };
  for (const Case& c : cases) {
    Loja loja;
    EXPECT_EQ(loja.Processo(true, c.ponto), *c.ponto == '\0' ? "exit 0" : "killed") << c.nome;
    EXPECT_EQ(loja.Processo(false, ponto::kNenhum), "exit 0") << c.nome;

    ASSERT_EQ(loja.Inicios().size(), 1u) << c.nome;
    const std::string documento = Documento(loja.Inicios()[0]);
    const Lines finalizacoes = loja.Finalizacoes();
    EXPECT_EQ(finalizacoes.size(), c.confirmacoes) << c.nome;
    for (const std::string& linha : finalizacoes) {
      EXPECT_EQ(
          linha.rfind(
              "FinalizaTransacaoSiTefInterativo(Confirma=1, Documento=\"" + documento + "\"", 0),
          0u)
          << c.nome << ": " << linha;
    }
    Lines eventos;
    for (std::string linha : c.eventos) {
      for (size_t at = linha.find("<doc>"); at != std::string::npos; at = linha.find("<doc>")) {
        linha.replace(at, 5, documento);
      }
      // Each line of a message is a line of the record.
      for (const std::string& parte : SplitLines(linha)) eventos.push_back(parte);
    }
    EXPECT_EQ(loja.Eventos(), eventos) << c.nome;
    EXPECT_EQ(loja.Backups(), Lines{}) << c.nome;
  }
}

TEST(PendingProcess, AFreshStartWithNothingLeftDoesNothing) {
  Loja loja;
  EXPECT_EQ(loja.Processo(false, ponto::kNenhum), "exit 0");
  EXPECT_EQ(loja.Eventos(), Lines{});
  EXPECT_EQ(loja.Finalizacoes(), Lines{});
}

}  // namespace
