// Test support for the stand-in TEF library: the built file loaded at run time (so the tests go
// through the exported interface, as the engine does), a fixture with a private journal and
// scenario, and a small back-end that drives dialogues.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "clisitef.h"

namespace clisitef_sim_test {

// The eleven entry points of one loaded copy of the library.
struct Api {
  void* handle = nullptr;
  decltype(&ConfiguraIntSiTefInterativoEx) configura = nullptr;
  decltype(&IniciaFuncaoSiTefInterativo) inicia = nullptr;
  decltype(&ContinuaFuncaoSiTefInterativo) continua = nullptr;
  decltype(&FinalizaTransacaoSiTefInterativo) finaliza = nullptr;
  decltype(&EscreveMensagemPermanentePinPad) escreve_mensagem = nullptr;
  decltype(&ObtemQuantidadeTransacoesPendentes) pendentes = nullptr;
  decltype(&VerificaPresencaPinPad) pinpad = nullptr;
  decltype(&LeTrilha3) le_trilha3 = nullptr;
  decltype(&LeCartaoDiretoEx) le_cartao = nullptr;
  decltype(&LeCartaoSeguro) le_cartao_seguro = nullptr;
  decltype(&LeCartaoDiretoSeguro) le_cartao_direto_seguro = nullptr;

  // Loads the file at `path`; fails the test (and returns an empty Api) when it cannot.
  static Api Load(const std::string& path);
  // The library the build produced, loaded once per process.
  static const Api& Built();
};

// One answer of ContinuaFuncaoSiTefInterativo.
struct Step {
  int result = 0;
  int command = 0;
  int field = 0;
  int min = 0;
  int max = 0;
  std::string buffer;
};

// Plays the engine's side of one dialogue, call by call.
class Backend {
 public:
  explicit Backend(const Api& api = Api::Built()) : api_(api) {}
  static constexpr const char* kDocument = "43200";
  static constexpr const char* kDate = "20240305";
  static constexpr const char* kTime = "120000";

  int Start(int function, const char* value = "12,50", const char* restrictions = "[10];",
            const char* document = kDocument);
  // One ContinuaFuncaoSiTefInterativo call with `answer` in the buffer.
  Step Next(const std::string& answer = "", int continua = 0);

  // Runs the dialogue to its end, answering each step with `reply` (answer, Continua); returns
  // every step seen, the last one carrying the final code.
  using Reply = std::function<std::pair<std::string, int>(const Step&)>;
  std::vector<Step> Run(const Reply& reply, int max_steps = 500);

 private:
  const Api& api_;
  std::array<char, clisitef_sim::kBufferSize> buffer_{};
};

// A private folder with the journal, scenario and record variables pointing into it.
class SimTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const Api& api() const { return Api::Built(); }
  // Writes `json` as the scenario file named by CLISITEF_SIM_SCENARIO; answers its path.
  std::string UseScenario(const std::string& json);
  int Configure(const Api& api = Api::Built());
  std::vector<std::string> Journal() const;
  void ClearJournal() const;
  // The journal's notes ("# " lines), without the scenario note of each configuration.
  std::vector<std::string> Notes() const;
  // The record file's lines; writing replaces the file ("" removes it).
  std::vector<std::string> RecordLines() const;
  void WriteRecord(const std::string& text) const;

  std::filesystem::path folder_;
  std::filesystem::path journal_;
  std::filesystem::path record_;
};

// A scenario document with `functions` as the value of its "functions" key.
std::string WithFunctions(const std::string& functions);

}  // namespace clisitef_sim_test
