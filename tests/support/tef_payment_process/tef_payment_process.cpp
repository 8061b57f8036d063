// One run of the TEF component with the library back-end in a process of its own, for the tests
// of the backup files across a crash: it starts the component, which recovers the backup files
// left in the folder, and with --pay makes an approved payment of 50.00 for sale 55, killing
// itself at once when the flow reaches the point --die-at names:
//
//   backup-written        the linked receipt opens, right after the backup file is written;
//   before-confirmation   the library's own receipt prints, right before the confirmation;
//   before-delete         the approved payment is reported, before its backup file is deleted.
//
// The service's answers are all "done". What the application is told is appended to
// FOLDER/eventos.txt: "message <text>" per message, "report <NSU> <document> sale <sale>
// [recovered]" per payment reported. The stand-in library is the build's; its scenario and journal
// come from the environment.
//
// Usage: tef_payment_process --folder DIR [--pay] [--die-at POINT]
// Exit status: 0 when the payment, if any, was approved; 1 when it was not; 2 on an error.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "YrCliSiTef.h"
#include "YrCliSiTefTef.h"
#include "files.h"
#include "test_processes.h"

namespace {

bool Run(const std::filesystem::path& folder, bool pay, const std::string& die_at) {
  const auto anota = [&](const std::string& linha) {
    platform::AppendToFile(folder / "eventos.txt", linha + "\n");
  };
  const auto morre_em = [&](const char* ponto) {
    if (die_at == ponto) KillThisProcess();
  };
  TefEngineEnvironment environment;
  environment.base_dir = folder;
  TYrCliSiTef tef(nullptr, environment);
  tef.SetName("YrCliSiTef");
  tef.SetGPAtual(TYrCliSiTefTipo::gpCliSiTef);
  tef.SetArqLOG((folder / "tef.log").string());
  tef.TEFCliSiTef()->SetPathDLL(CLISITEF_DLL_FOLDER);
  tef.TEFCliSiTef()->SetModoServico(true);
  tef.OnExibeMsg = [&](TYrCliSiTefOperacaoMensagem operacao, const std::string& mensagem,
                       TModalResult&) {
    if (operacao == TYrCliSiTefOperacaoMensagem::opmOK) anota("message " + mensagem);
  };
  tef.OnComandaECF = [](TYrCliSiTefOperacaoECF, TYrCliSiTefResp&, int& r) { r = 1; };
  tef.OnComandaImpressao = [&](int& r, TYrCliSiTefResp&, bool) {
    morre_em("before-confirmation");
    r = 1;
  };
  tef.OnComandaECFAbreVinculado = [&](const std::string&, const std::string&, platform::Currency,
                                      int& r) {
    morre_em("backup-written");
    r = 1;
  };
  tef.OnComandaECFImprimeVia = [](TYrCliSiTefTipoRelatorio, int, const std::vector<std::string>&,
                                  int& r) { r = 1; };
  tef.OnInfoECF = [](TYrCliSiTefInfoECF, std::string& r) { r = "L"; };
  tef.OnDepoisConfirmarTransacoes = [&](TYrCliSiTefRespostasPendentes& lista) {
    for (const auto& resp : lista) {
      anota("report " + resp->NSU() + " " + resp->DocumentoVinculado() + " sale " +
            resp->DocumentoVenda() + (resp->Pendente() ? " recovered" : ""));
    }
    morre_em("before-delete");
  };
  tef.Inicializar(TYrCliSiTefTipo::gpCliSiTef);
  if (!pay) return true;
  tef.RespostasPendentes().SetValorTotalAPagar(platform::Currency::FromCents(5000));
  tef.RespostasPendentes().SetValorDinheiro(platform::Currency::FromCents(5000));
  return tef.CRT(50.0, "01", "55", 0, "", "", "", "01");
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path folder;
  bool pay = false;
  std::string die_at;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--pay") {
      pay = true;
    } else if (option == "--folder" && i + 1 < argc) {
      folder = argv[++i];
    } else if (option == "--die-at" && i + 1 < argc) {
      die_at = argv[++i];
    } else {
      folder.clear();
      break;
    }
  }
  if (folder.empty()) {
    std::fprintf(stderr, "usage: tef_payment_process --folder DIR [--pay] [--die-at POINT]\n");
    return 2;
  }
  try {
    return Run(folder, pay, die_at) ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tef_payment_process: %s\n", e.what());
    return 2;
  }
}
