/*
 * Loads the built library at run time, binding eleven exported entry points into an Api that
 * Api::Built loads once per process. Backend drives one dialogue with its own buffer: Start clears
 * it and opens the function, Next copies an answer in and makes one continue call, and Run repeats
 * Next until a result other than kContinue. SimTest points the journal and record variables into a
 * fresh temporary folder in SetUp, before any library call, and removes them in TearDown.
 */
#include "sim_fixture.h"

#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "dynamic_library.h"

namespace clisitef_sim_test {
namespace {

template <typename F>
void Bind(void* handle, const char* name, F& function) {
  // A symbol that is not found leaves the pointer null and adds a non-fatal failure, so the
  // remaining names are still bound.
  function = reinterpret_cast<F>(platform::FindLibrarySymbol(handle, name));
  if (function == nullptr) ADD_FAILURE() << "the library does not export " << name;
}

}  // namespace

Api Api::Load(const std::string& path) {
  Api api;
  std::string error;
  api.handle = platform::LoadDynamicLibrary(path, &error);
  if (api.handle == nullptr) {
    ADD_FAILURE() << "cannot load " << path << ": " << error;
    // On a load failure the returned Api keeps a null handle and every pointer null.
    return api;
  }
  Bind(api.handle, "ConfiguraIntSiTefInterativoEx", api.configura);
  Bind(api.handle, "IniciaFuncaoSiTefInterativo", api.inicia);
  Bind(api.handle, "ContinuaFuncaoSiTefInterativo", api.continua);
  Bind(api.handle, "FinalizaTransacaoSiTefInterativo", api.finaliza);
  Bind(api.handle, "EscreveMensagemPermanentePinPad", api.escreve_mensagem);
  Bind(api.handle, "ObtemQuantidadeTransacoesPendentes", api.pendentes);
  Bind(api.handle, "VerificaPresencaPinPad", api.pinpad);
  Bind(api.handle, "LeTrilha3", api.le_trilha3);
  Bind(api.handle, "LeCartaoDiretoEx", api.le_cartao);
  Bind(api.handle, "LeCartaoSeguro", api.le_cartao_seguro);
  Bind(api.handle, "LeCartaoDiretoSeguro", api.le_cartao_direto_seguro);
  return api;
}

const Api& Api::Built() {
  // A function-local static, so the load happens on the first call only and concurrent first calls
  // see a single initialisation.
  static const Api api = Load(CLISITEF_SIM_LIBRARY);
  return api;
}

int Backend::Start(int function, const char* value, const char* restrictions,
                   const char* document) {
  buffer_.fill('\0');
  // The argument order differs from Start's: the document goes before the fixed date and time, and
  // the operator is always empty.
  return api_.inicia(function, value, document, kDate, kTime, "", restrictions);
}

Step Backend::Next(const std::string& answer, int continua) {
  // Copies the answer with its terminating zero, so the answer must be shorter than the buffer.
  std::memcpy(buffer_.data(), answer.c_str(), answer.size() + 1);
  // The -99 starting values make any output the library leaves unset show up in the Step.
  int32_t command = -99;
  int32_t field = -99;
  int16_t min = -99;
  int16_t max = -99;
  Step step;
  step.result = api_.continua(&command, &field, &min, &max, buffer_.data(),
                              static_cast<int32_t>(buffer_.size()), continua);
  step.command = command;
  step.field = field;
  step.min = min;
  step.max = max;
  step.buffer = buffer_.data();
  return step;
}

std::vector<Step> Backend::Run(const Reply& reply, int max_steps) {
  std::vector<Step> steps;
  // The first call sends an empty answer with Continua 0; each later call sends what reply made of
  // the previous step.
  std::pair<std::string, int> answer{"", 0};
  for (int i = 0; i < max_steps; ++i) {
    steps.push_back(Next(answer.first, answer.second));
    if (steps.back().result != clisitef_sim::kContinue) return steps;
    answer = reply(steps.back());
  }
  ADD_FAILURE() << "the dialogue did not end within " << max_steps << " steps";
  return steps;
}

void SimTest::SetUp() {
  std::string pattern = (std::filesystem::temp_directory_path() / "clisitef-sim-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place; a failed ASSERT returns from SetUp before folder_ is
  // set.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  folder_ = pattern;
  journal_ = folder_ / "journal.txt";
  record_ = folder_ / "record.txt";
  setenv("CLISITEF_SIM_JOURNAL", journal_.c_str(), 1);
  setenv("CLISITEF_SIM_RECORD", record_.c_str(), 1);
  // Clears any scenario left in the environment, so a test only sees one written by UseScenario.
  unsetenv("CLISITEF_SIM_SCENARIO");
}

void SimTest::TearDown() {
  unsetenv("CLISITEF_SIM_JOURNAL");
  unsetenv("CLISITEF_SIM_RECORD");
  unsetenv("CLISITEF_SIM_SCENARIO");
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string SimTest::UseScenario(const std::string& json) {
  const std::string path = (folder_ / "scenario.json").string();
  // The temporary stream is closed at the end of the statement, so the file is complete before the
  // variable names it.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << json;
  setenv("CLISITEF_SIM_SCENARIO", path.c_str(), 1);
  return path;
}

int SimTest::Configure(const Api& api) {
  return api.configura("127.0.0.1", "00000000", "SE000001", 0, "[];{ValorIncluiTaxa=0;};");
}

std::vector<std::string> SimTest::Journal() const {
  std::vector<std::string> lines;
  std::ifstream file(journal_);
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

void SimTest::ClearJournal() const {
  std::error_code ignored;
  std::filesystem::remove(journal_, ignored);
}

std::vector<std::string> SimTest::Notes() const {
  std::vector<std::string> notes;
  for (const std::string& line : Journal()) {
    // rfind with position 0 is a prefix test: it keeps lines that start "# " but not "# scenario:
    // ".
    if (line.rfind("# ", 0) == 0 && line.rfind("# scenario: ", 0) != 0) notes.push_back(line);
  }
  return notes;
}

std::vector<std::string> SimTest::RecordLines() const {
  std::vector<std::string> lines;
  std::ifstream file(record_);
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

void SimTest::WriteRecord(const std::string& text) const {
  std::error_code ignored;
  std::filesystem::remove(record_, ignored);
  // Empty text leaves no record file at all rather than an empty one.
  if (!text.empty()) std::ofstream(record_, std::ios::binary | std::ios::trunc) << text;
}

std::string WithFunctions(const std::string& functions) {
  return "{\"functions\": " + functions + "}";
}

}  // namespace clisitef_sim_test
