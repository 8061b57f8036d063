// JSON costs on the request path: building and writing a transaction result, and parsing a
// request and reading its fields.
#include <benchmark/benchmark.h>

#include <string>

#include "json.h"

namespace {

// An approved payment result with two receipt copies of 20 lines each (about 2 KiB written).
json::Object BuildResult() {
  // Builds the whole tree afresh on each call, so callers that time it pay for every allocation;
  // `copies` ends up holding two objects.
  json::Array copies;
  for (int copy = 1; copy <= 2; ++copy) {
    json::Array lines;
    for (int line = 1; line <= 20; ++line) {
      lines.Add("VALOR APROVADO: R$ 12,50  LINHA " + std::to_string(line));
    }
    // Each copy pairs its 1-based number with its 20 lines.
    copies.Add(json::Object().Add("copy_number", copy).Add("data", std::move(lines)));
  }
  json::Object entry;
  // The `Add` calls chain, so the entry's seventeen fields are set in one statement.
  entry.Add("sale_id", 123456)
      .Add("operation", "credit")
      .Add("card_number", "************1234")
      .Add("operator", "REDE")
      .Add("payer_name", "João da Silva")
      .Add("institution", "MASTERCARD")
      .Add("payment_method_code", "00")
      .Add("payment_method_description", "A vista")
      .Add("hash", "9F2A6C")
      .Add("nsu_code", "000123")
      .Add("authorization_code", "654321")
      .Add("establishment_code", "000000000000005")
      .Add("number_of_installments", 1)
      .Add("transaction_value", 1234.5)
      .Add("transaction_date_time", "2024-03-05T17:07:09Z")
      .Add("gateway", "Software Express")
      .Add("receipt", std::move(copies));
  // The entry is wrapped in a one-element `transaction_data` array inside the top-level result.
  json::Object result;
  result.Add("type", "result")
      .Add("status", "approved")
      .Add("message", "Transação TEF concluída com sucesso.")
      .Add("transaction_data", json::Array().Add(std::move(entry)));
  return result;
}

// Times building the tree and writing it together.
void BM_BuildAndWriteResult(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = BuildResult().ToString();
    // Every iteration writes the same text, so the size kept from the last one holds for all of
    // them.
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  // Total bytes written (iterations times one result's size) let the library report a write rate.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_BuildAndWriteResult);

void BM_WriteBuiltResult(benchmark::State& state) {
  // Built once, outside the loop, so only `WriteTo` is timed.
  const json::Object result = BuildResult();
  std::string text;
  for (auto _ : state) {
    // Each iteration starts from an empty string, so after the loop `text.size()` is one result's
    // length, which the byte rate uses.
    text.clear();
    result.WriteTo(text);
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WriteBuiltResult);

const char kTransactionRequest[] =
    R"({"route":"/transaction","type":"transaction",)"
    R"("session_uuid":"6F9619FF-8B86-D011-B42D-00C04FC964FF","operation":"3",)"
    R"("payer_name":"Jo\u00E3o da Silva","sale_id":123456,"transaction_value":"12,50",)"
    R"("number_of_installments":1})";

// Each iteration parses the whole request afresh and copies out four string fields; `sale_id` and
// `number_of_installments` are parsed but never read.
void BM_ParseRequestAndReadFields(benchmark::State& state) {
  for (auto _ : state) {
    auto request = json::ParseObject(kTransactionRequest);
    std::string route = request->Find("route")->Text();
    std::string session = request->Find("session_uuid")->Text();
    std::string type = request->Find("type")->Text();
    std::string value = request->Find("transaction_value")->Text();
    benchmark::DoNotOptimize(route);
    benchmark::DoNotOptimize(session);
    benchmark::DoNotOptimize(type);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * (sizeof kTransactionRequest - 1)));
}
BENCHMARK(BM_ParseRequestAndReadFields);

}  // namespace
