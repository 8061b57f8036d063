// The TEF engine's key/value content on a realistic CliSiTef response: about 60 fields, two
// receipts of 40 lines each.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "YrCliSiTefTef.h"

namespace {

using Fields = std::vector<std::pair<int, std::string>>;

std::string Receipt(const std::string& via) {
  std::string text;
  for (int line = 1; line <= 40; ++line) {
    text += line == 1 ? "     SUPERMERCADO S\xC3O JO\xC3O LTDA - " + via
                      : "LINHA " + std::to_string(line) + " Transa\xE7\xE3o   VALOR R$ 1.234,56";
    text += '\n';
  }
  return text;
}

// The fields the library returns for an approved credit sale in three instalments, in the order
// it returns them, plus the ones it sends that the mapping does not use.
Fields CreditSale() {
  // Nineteen fixed fields come first; the loops below bring the list to 56 in all.
  Fields fields = {{100, "0203"},
                   {101, "CREDITO PARCELADO ADM"},
                   {102,
                    "Cr\xE9"
                    "dito Parcelado"},
                   {105, "20240305170709"},
                   {121, Receipt("VIA ESTABELECIMENTO")},
                   {122, Receipt("VIA CLIENTE")},
                   {131, "00001"},
                   {132, "VISA"},
                   {133, "123456"},
                   {134, "654321"},
                   {135, "A1B2C3"},
                   {156, "REDE"},
                   {157, "000000000012345"},
                   {501, "1"},
                   {502, "12345678909"},
                   {505, "3"},
                   {2021, "476173******0010"},
                   {4029, "150"},
                   {800, "9F8E7D6C5B4A"}};
  for (int i = 0; i < 3; ++i) {
    // Three 141/142 pairs, interleaved; for i = 0 the 141 value is "05042024", for i = 2 it is
    // "07042024".
    fields.push_back({141, "0" + std::to_string(5 + i) + "042024"});
    fields.push_back({142, "3333"});
  }
  // Pads with consecutive keys from 950: the list holds 25 fields on arrival, so keys 950 through
  // 980 are added, 31 of them.
  for (int identificacao = 950; fields.size() < 56; ++identificacao) {
    fields.push_back({identificacao, "VALOR DO CAMPO " + std::to_string(identificacao)});
  }
  return fields;
}

// Four entries go straight into the content under 899, each with its own second key, then every
// sale field goes through the response's own GravaInformacao in list order.
void Fill(TYrCliSiTefRespCliSiTef& resp) {
  resp.Conteudo().GravaInformacao(899, 100, "CRT");
  resp.Conteudo().GravaInformacao(899, 101, "43210");
  resp.Conteudo().GravaInformacao(899, 102, "43210");
  resp.Conteudo().GravaInformacao(899, 103, "10000");
  for (const auto& [identificacao, value] : CreditSale()) {
    resp.GravaInformacao(identificacao, value);
  }
}

// Makes a fresh folder from the pattern and on destruction deletes it with everything in it,
// ignoring any error.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tef-bench-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place; if it fails, path_ stays empty and File then
    // returns the bare name.
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

void BM_GravaInformacao(benchmark::State& state) {
  const Fields fields = CreditSale();
  TYrCliSiTefRespCliSiTef resp;
  for (auto _ : state) {
    // Clearing first makes every iteration start from empty content and store the same 56 fields.
    resp.Clear();
    for (const auto& [identificacao, value] : fields) resp.GravaInformacao(identificacao, value);
    benchmark::DoNotOptimize(resp.Conteudo().Count());
  }
  // Reported after the loop, from the content the last iteration left.
  state.counters["lines"] = resp.Conteudo().Count();
}
BENCHMARK(BM_GravaInformacao);

void BM_ConteudoToProperty(benchmark::State& state) {
  TYrCliSiTefRespCliSiTef resp;
  Fill(resp);
  for (auto _ : state) {
    // The content is filled once above, so only the mapping to properties is timed, run again over
    // the same content each iteration.
    resp.ConteudoToProperty();
    benchmark::DoNotOptimize(resp.ValorTotal());
  }
  state.counters["lines"] = resp.Conteudo().Count();
  state.counters["receipt_lines"] = resp.QtdLinhasComprovante();
}
BENCHMARK(BM_ConteudoToProperty);

void BM_GravarArquivo(benchmark::State& state) {
  const bool flush = state.range(0) != 0;
  TempFolder folder;
  TYrCliSiTefRespCliSiTef resp;
  Fill(resp);
  const std::string file = folder.File("YrCliSiTef_CliSiTef_001.tef");
  // The same file is rewritten each iteration; the flush argument alone separates the two runs.
  for (auto _ : state) resp.Conteudo().GravarArquivo(file, flush);
  state.counters["bytes"] = static_cast<double>(resp.Conteudo().Texto().size());
}
BENCHMARK(BM_GravarArquivo)->ArgName("flush")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_LeArquivo(benchmark::State& state) {
  TempFolder folder;
  TYrCliSiTefRespCliSiTef written;
  Fill(written);
  const std::string file = folder.File("YrCliSiTef_CliSiTef_001.tef");
  // Written once without flushing; the loop then times only reading it back into the same object.
  written.Conteudo().GravarArquivo(file, false);
  TYrCliSiTefArquivo arquivo;
  for (auto _ : state) {
    arquivo.LeArquivo(file);
    benchmark::DoNotOptimize(arquivo.Count());
  }
}
BENCHMARK(BM_LeArquivo)->Unit(benchmark::kMicrosecond);

// What reading a backup file back costs: the file, then the mapping.
void BM_RespLeArquivo(benchmark::State& state) {
  TempFolder folder;
  TYrCliSiTefRespCliSiTef written;
  Fill(written);
  const std::string file = folder.File("YrCliSiTef_CliSiTef_001.tef");
  written.Conteudo().GravarArquivo(file, false);
  TYrCliSiTefRespCliSiTef resp;
  for (auto _ : state) {
    resp.LeArquivo(file);
    benchmark::DoNotOptimize(resp.ValorTotal());
  }
}
BENCHMARK(BM_RespLeArquivo)->Unit(benchmark::kMicrosecond);

}  // namespace
