// The backup files of pending TEF transactions on the real disk: writing and syncing one backup
// file (temporary file, sync, rename, folder sync), and the start-up recovery of 1, 10 and 100
// backup files left by a stopped run (read, confirm, mark confirmed durably, report, delete
// durably). The confirmation itself costs nothing here: the back-end only counts it.
#include <benchmark/benchmark.h>

#include <string>

#include "YrCliSiTef.h"
#include "YrCliSiTefBackup.h"
#include "YrCliSiTefTef.h"
#include "temp_dir.h"

namespace {

// An approved credit payment as the library back-end keeps it: about 20 fields and two receipt
// copies of 40 lines (some 3.5 KB on disk).
std::unique_ptr<TYrCliSiTefResp> Pagamento(int numero) {
  auto resp = std::make_unique<TYrCliSiTefRespCliSiTef>();
  std::string via;
  for (int linha = 1; linha <= 40; ++linha) {
    via += "LINHA " + std::to_string(linha) + " Transa\xE7\xE3o   VALOR R$ 1.234,56\n";
  }
  const std::pair<int, std::string> campos[] = {{100, "0203"},
                                                {101, "CREDITO PARCELADO ADM"},
                                                {105, "20240305170709"},
                                                {121, via},
                                                {122, via},
                                                {131, "00001"},
                                                {132, "VISA"},
                                                {133, std::to_string(100000 + numero)},
                                                {134, "654321"},
                                                {135, "AB1234"},
                                                {156, "REDECARD"},
                                                {157, "1234567890"},
                                                {505, "3"},
                                                {2021, "411111******1111"},
                                                {800, "HASH"}};
  for (const auto& [campo, valor] : campos) resp->GravaInformacao(campo, valor);
  resp->Conteudo().GravaInformacao(899, 100, "CRT");
  resp->Conteudo().GravaInformacao(899, 102, std::to_string(43200 + numero));
  resp->Conteudo().GravaInformacao(899, 103, "123456");
  resp->Conteudo().GravaInformacao(899, 2, "01");
  resp->ConteudoToProperty();
  return resp;
}

// The library back-end's kind and response, with a confirmation that only counts.
class BackEndDeMedida : public TYrCliSiTefClass {
 public:
  using TYrCliSiTefClass::CNF;
  explicit BackEndDeMedida(TComponent* owner) : TYrCliSiTefClass(owner) {
    SetName("CliSiTef");
    fpTipo = TYrCliSiTefTipo::gpCliSiTef;
    fpResp = CriarResp(fpTipo);
    fpResp->SetTipoGP(fpTipo);
  }
  void CNF(const std::string&, const std::string&, const std::string&,
           const std::string&) override {
    ++confirmacoes;
  }
  int confirmacoes = 0;
};

void BM_BackupWriteAndSync(benchmark::State& state) {
  TempDir pasta;
  platform::FileOperations& files = platform::SystemFileOperations::Instance();
  const auto resp = Pagamento(1);
  const std::string arquivo = (pasta / "YrCliSiTef_CliSiTef_001.tef").string();
  for (auto _ : state) GravarArquivoBackup(files, arquivo, *resp);
  state.SetBytesProcessed(state.iterations() *
                          static_cast<int64_t>(resp->Conteudo().Texto().size()));
}
BENCHMARK(BM_BackupWriteAndSync)->Unit(benchmark::kMicrosecond);

void BM_StartupRecovery(benchmark::State& state) {
  TempDir pasta;
  TefEngineEnvironment environment;
  environment.base_dir = pasta.path();
  environment.create_clisitef_back_end = [](TYrCliSiTef& owner) {
    return std::make_unique<BackEndDeMedida>(&owner);
  };
  TYrCliSiTef tef(nullptr, environment);
  tef.SetPathBackup(pasta.path().string());
  tef.OnExibeMsg = [](TYrCliSiTefOperacaoMensagem, const std::string&, TModalResult&) {};
  int relatados = 0;
  tef.OnDepoisConfirmarTransacoes = [&](TYrCliSiTefRespostasPendentes& lista) {
    relatados += lista.Count();
  };
  auto& tefClass = static_cast<BackEndDeMedida&>(*tef.CliSiTefBackEnd());

  const int arquivos = static_cast<int>(state.range(0));
  std::vector<std::string> conteudos;
  for (int numero = 1; numero <= arquivos; ++numero) {
    conteudos.push_back(Pagamento(numero)->Conteudo().Texto());
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (int numero = 1; numero <= arquivos; ++numero) {
      WriteTextFile(NomeArquivoBackup(pasta.path().string(), "CliSiTef", numero),
                    conteudos[numero - 1]);
    }
    state.ResumeTiming();
    tefClass.ConfirmarTransacoesBackup();
  }
  if (relatados != arquivos * static_cast<int>(state.iterations()) ||
      tefClass.confirmacoes != relatados) {
    state.SkipWithError("not every backup file was confirmed and reported");
  }
  state.counters["files"] = arquivos;
}
BENCHMARK(BM_StartupRecovery)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
