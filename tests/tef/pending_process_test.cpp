// An approved payment through the library back-end over the stand-in library the build produces,
// run in a process of its own that is killed with SIGKILL at a point of the flow; then a fresh
// process starts the back-end again, which recovers the backup files left behind. What the library
// was told is read from the stand-in's journal, what the application was told from a file the
// processes append to.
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
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "YrCliSiTef.h"
#include "YrCliSiTefTef.h"
#include "files.h"
#include "temp_dir.h"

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

enum class Ponto { nenhum, backup_gravado, antes_da_confirmacao, antes_de_apagar };

// A folder with the scenario, the journal, the backup folder, the engine log and the application's
// record ("eventos.txt"); the stand-in reads the scenario and writes the journal named by its
// environment variables, which the processes inherit.
class Loja {
 public:
  Loja() {
    WriteTextFile(dir_ / "cenario.json", kCenario);
    setenv("CLISITEF_SIM_SCENARIO", (dir_ / "cenario.json").c_str(), 1);
    setenv("CLISITEF_SIM_JOURNAL", (dir_ / "journal.txt").c_str(), 1);
  }
  ~Loja() {
    unsetenv("CLISITEF_SIM_SCENARIO");
    unsetenv("CLISITEF_SIM_JOURNAL");
  }

  // Runs, in a new process, a component started with the library back-end (which recovers the
  // backup files) and, with `pagar`, a payment of 50.00; the process kills itself with SIGKILL
  // when the flow reaches `ponto`. How it ended: "exit <code>" or "signal <number>".
  std::string Processo(bool pagar, Ponto ponto) {
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      int codigo = 0;
      try {
        codigo = Corpo(pagar, ponto) ? 0 : 1;
      } catch (...) {
        codigo = 2;
      }
      _exit(codigo);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status));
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

  // The child process's work; true when the payment (if any) was approved.
  bool Corpo(bool pagar, Ponto ponto) {
    const auto anota = [this](const std::string& linha) {
      platform::AppendToFile(dir_ / "eventos.txt", linha + "\n");
    };
    const auto morre_em = [ponto](Ponto aqui) {
      if (aqui == ponto) raise(SIGKILL);
    };
    TefEngineEnvironment environment;
    environment.base_dir = dir_.path();
    TYrCliSiTef tef(nullptr, environment);
    tef.SetName("YrCliSiTef");
    tef.SetGPAtual(TYrCliSiTefTipo::gpCliSiTef);
    tef.SetArqLOG((dir_ / "tef.log").string());
    tef.TEFCliSiTef()->SetPathDLL(std::string(CORVANE_BINARY_DIR) + "/dll");
    tef.TEFCliSiTef()->SetModoServico(true);
    // The service's answers: every printer command done, the printer free.
    tef.OnExibeMsg = [&](TYrCliSiTefOperacaoMensagem operacao, const std::string& mensagem,
                         TModalResult&) {
      if (operacao == TYrCliSiTefOperacaoMensagem::opmOK) anota("message " + mensagem);
    };
    tef.OnComandaECF = [](TYrCliSiTefOperacaoECF, TYrCliSiTefResp&, int& r) { r = 1; };
    tef.OnComandaImpressao = [&](int& r, TYrCliSiTefResp&, bool) {
      morre_em(Ponto::antes_da_confirmacao);
      r = 1;
    };
    tef.OnComandaECFAbreVinculado = [&](const std::string&, const std::string&, platform::Currency,
                                        int& r) {
      morre_em(Ponto::backup_gravado);
      r = 1;
    };
    tef.OnComandaECFImprimeVia = [](TYrCliSiTefTipoRelatorio, int, const Lines&, int& r) { r = 1; };
    tef.OnInfoECF = [](TYrCliSiTefInfoECF, std::string& r) { r = "L"; };
    tef.OnDepoisConfirmarTransacoes = [&](TYrCliSiTefRespostasPendentes& lista) {
      for (const auto& resp : lista) {
        anota("report " + resp->NSU() + " " + resp->DocumentoVinculado() + " sale " +
              resp->DocumentoVenda() + (resp->Pendente() ? " recovered" : ""));
      }
      morre_em(Ponto::antes_de_apagar);
    };
    tef.Inicializar(TYrCliSiTefTipo::gpCliSiTef);
    if (!pagar) return true;
    tef.RespostasPendentes().SetValorTotalAPagar(platform::Currency::FromCents(5000));
    tef.RespostasPendentes().SetValorDinheiro(platform::Currency::FromCents(5000));
    return tef.CRT(50.0, "01", "55", 0, "", "", "", "01");
  }

  TempDir dir_;
};

// The document the journal line gives.
std::string Documento(const std::string& linha) {
  const size_t inicio = linha.find("Documento=\"") + 11;
  return linha.substr(inicio, linha.find('"', inicio) - inicio);
}

TEST(PendingProcess, AKilledPaymentIsConfirmedOnceAndReportedByTheNextStart) {
  struct Case {
    const char* nome;
    Ponto ponto;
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
      {"no kill", Ponto::nenhum, 1, {"report 777001 <doc> sale 55"}},
      {"after the backup is written",
       Ponto::backup_gravado,
       0,
       {"report 777001 <doc> sale 55 recovered", recuperado}},
      {"before the confirmation",
       Ponto::antes_da_confirmacao,
       0,
       {"report 777001 <doc> sale 55 recovered", recuperado}},
      {"after the confirmation, before the file is deleted",
       Ponto::antes_de_apagar,
       1,
       {"report 777001 <doc> sale 55", "report 777001 <doc> sale 55 recovered", recuperado}},
  };
  for (const Case& c : cases) {
    Loja loja;
    EXPECT_EQ(loja.Processo(true, c.ponto),
              c.ponto == Ponto::nenhum ? "exit 0" : "signal " + std::to_string(SIGKILL))
        << c.nome;
    EXPECT_EQ(loja.Processo(false, Ponto::nenhum), "exit 0") << c.nome;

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
  EXPECT_EQ(loja.Processo(false, Ponto::nenhum), "exit 0");
  EXPECT_EQ(loja.Eventos(), Lines{});
  EXPECT_EQ(loja.Finalizacoes(), Lines{});
}

}  // namespace
