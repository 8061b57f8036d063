// Any text as a scenario of the stand-in TEF library: a usable scenario or a ScenarioError
// naming the fault, never a crash; every text of a usable scenario expands.
#include <cstdint>
#include <string>
#include <string_view>

#include "scenario.h"

// The scenario parser's object refers to the built-in scenario, which this program never loads.
std::string_view clisitef_sim::DefaultScenarioText() { return "{}"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<clisitef_sim::Scenario> scenario;
  try {
    scenario = clisitef_sim::ParseScenario(json, "fuzz");
  } catch (const clisitef_sim::ScenarioError&) {
    return 0;
  }
  const clisitef_sim::Variables variables{{"valor", "1000"}, {"nsu", "123456"}};
  for (const auto& [code, dialogue] : scenario->functions) {
    for (const auto& step : dialogue->steps) clisitef_sim::Expand(step.text, variables);
  }
  return 0;
}
