// Routing, the version query and PDF printing through the running service.
#include <gtest/gtest.h>

#include "fake_lp.h"
#include "running_service.h"

namespace {

using Replies = std::vector<std::string>;

std::string Version() {
  return std::to_string(CORVANE_VERSION_MAJOR) + "." + std::to_string(CORVANE_VERSION_MINOR) + "." +
         std::to_string(CORVANE_VERSION_RELEASE) + "." + std::to_string(CORVANE_VERSION_BUILD);
}

TEST(RoutingEndToEnd, VersionQueriesAndEnvelopeErrors) {
  RunningService service;
  const struct {
    std::string request;
    Replies replies;
  } cases[] = {
      {R"({"route":"/version","type":"version","category":"service_exe"})",
       {R"({"type":"version","category":"service_exe","version":")" + Version() + "\"}"}},
      {R"({"route":"/version","type":"version","category":"clisitef_dll"})",
       {R"({"type":"version","category":"clisitef_dll","version":"Vers\u00E3o n\u00E3o encontrada"})"}},
      {R"({"route":"/version","type":"version","category":"Service_Exe"})",
       {R"({"type":"error","message":"Categoria inv\u00E1lida. Valores permitidos [service_exe, clisitef_dll]"})"}},
      {R"({"route":"/initialize","type":"initialize","session_uuid":"nope"})",
       {R"({"type":"error","message":"Sess\u00E3o inv\u00E1lida."})"}},
      {R"({"route":"/Version","type":"version"})",
       {R"({"type":"error","message":"Campo session_uuid nao encontrado."})"}},
      {R"({"type":"version"})", {R"({"type":"error","message":"Campo route nao encontrado."})"}},
      {R"(["/version"])", {}},
      {"\xC3\x28 not json", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(service.Exchange(c.request), c.replies) << c.request;
}

TEST(RoutingEndToEnd, OneConnectionCarriesManyRequests) {
  RunningService service;
  auto client = service.Connect();
  for (int i = 0; i < 3; ++i) {
    client->SendText(R"({"route":"/version","type":"version","category":"service_exe"})");
    EXPECT_EQ(client->ReadText(),
              R"({"type":"version","category":"service_exe","version":")" + Version() + "\"}");
  }
}

TEST(RoutingEndToEnd, PrintsAPdfWithoutASession) {
  SKIP_FOR_THE_WINDOWS_BUILD("Windows prints with SumatraPDF, not lp");
  TempDir bin;
  FakeLp lp(bin.path());
  RunningService service(
      {.configuration = "[sitef]\nprinter=Caixa 1\n", .environment = {lp.PathEntry()}});
  // "%PDF-1.4" in base64, behind a data-URL header.
  EXPECT_EQ(
      service.Exchange(
          R"({"route":"/print","type":"print","data":"data:application/pdf;base64,JVBERi0xLjQ=","file_type":"pdf"})"),
      Replies{});
  const std::string arguments = lp.WaitForArguments();
  EXPECT_EQ(arguments.rfind("-d\nCaixa 1\n" + (service.BaseDir() / "Temp-").string(), 0), 0u)
      << arguments;
  EXPECT_EQ(lp.PrintedBytes(), "%PDF-1.4");

  EXPECT_EQ(
      service.Exchange(
          R"({"route":"/print","type":"print","data":"JVBERi0xLjQ=","file_type":"PDF"})"),
      Replies{
          R"({"type":"error","message":"Tipo do arquivo inv\u00E1lido. Valor permitido [pdf]"})"});
}

TEST(RoutingEndToEnd, PrintingNeedsAPrinter) {
  RunningService service({.with_library = false});
  EXPECT_EQ(service.Exchange(
                R"({"route":"/print","type":"print","data":"JVBERi0xLjQ=","file_type":"pdf"})"),
            Replies{R"({"type":"error","message":"Impressora n\u00E3o definida."})"});
}

TEST(RoutingEndToEnd, PrintFailureTable) {
  SKIP_FOR_THE_WINDOWS_BUILD("Windows prints with SumatraPDF, not lp");
  TempDir bin;
  FakeLp lp(bin.path());
  RunningService service({.with_library = false,
                          .configuration = "[sitef]\nprinter=P\n",
                          .environment = {lp.PathEntry()}});
  const struct {
    std::string request;
    Replies replies;
  } cases[] = {
      {R"({"route":"/print","data":"QQ==","file_type":"pdf"})",
       {R"({"type":"error","message":"Campo type nao encontrado."})"}},
      {R"({"route":"/print","type":"imprimir","data":"QQ==","file_type":"pdf"})",
       {R"({"type":"error","message":"Campo type diferente de print."})"}},
      {R"({"route":"/print","type":"print","file_type":"pdf"})",
       {R"({"type":"error","message":"Campo data nao encontrado."})"}},
      {R"({"route":"/print","type":"print","data":"  ","file_type":"pdf"})",
       {R"({"type":"error","message":"Campo \"data\" n\u00E3o foi preenchido."})"}},
      {R"({"route":"/print","type":"print","data":"QQ=="})",
       {R"({"type":"error","message":"Erro ao imprimir: Campo file_type nao encontrado."})"}},
      {R"({"route":"/print","type":"print","data":"QQ==","file_type":"txt"})",
       {R"({"type":"error","message":"Tipo do arquivo inv\u00E1lido. Valor permitido [pdf]"})"}},
      {R"({"route":"/print","type":"print","data":"%%%","file_type":"pdf"})",
       {R"({"type":"error","message":"Erro na convers\u00E3o do arquivo: Os dados n\u00E3o est\u00E3o em base64 v\u00E1lido."})",
        R"({"type":"error","message":"Arquivo convertido n\u00E3o localizado."})"}},
  };
  for (const auto& c : cases) EXPECT_EQ(service.Exchange(c.request), c.replies) << c.request;
  EXPECT_FALSE(lp.Ran());
}

}  // namespace
