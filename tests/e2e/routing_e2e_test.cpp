// Routing, the version query and PDF printing through the running service.
#include <gtest/gtest.h>

#include "cashier.h"
#include "fake_lp.h"
#include "running_service.h"
#include "session_tokens.h"

namespace {

using Replies = std::vector<std::string>;

std::string Version() {
  return std::to_string(CORVANE_VERSION_MAJOR) + "." + std::to_string(CORVANE_VERSION_MINOR) + "." +
         std::to_string(CORVANE_VERSION_RELEASE) + "." + std::to_string(CORVANE_VERSION_BUILD);
}

// Each request goes through service.Exchange and its whole list of replies is compared, so an
// empty list means the service must answer nothing, as for a JSON array or the invalid UTF-8 byte
// pair. Category and route are matched case-sensitively: "Service_Exe" is refused as a category,
// and "/Version" is not the version route, so it is asked for a session_uuid instead. A request
// with no route is refused before anything else is looked at.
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
  // The request text is streamed after a failed comparison so that the failing case is named in
  // the output.
  for (const auto& c : cases) EXPECT_EQ(service.Exchange(c.request), c.replies) << c.request;
}

// Three requests in a row on one connection each get their own reply, so the connection stays open
// after answering.
TEST(RoutingEndToEnd, OneConnectionCarriesManyRequests) {
  RunningService service;
  auto client = service.Connect();
  for (int i = 0; i < 3; ++i) {
    client->SendText(R"({"route":"/version","type":"version","category":"service_exe"})");
    EXPECT_EQ(client->ReadText(),
              R"({"type":"version","category":"service_exe","version":")" + Version() + "\"}");
  }
}

// The print route is used without any session_uuid. The printer name comes from [sitef] printer in
// the configuration.
TEST(RoutingEndToEnd, PrintsAPdfWithoutASession) {
  SKIP_FOR_THE_WINDOWS_BUILD("Windows prints with SumatraPDF, not lp");
  TempDir bin;
  // The entry from PathEntry is handed to the service's environment so that the lp it runs is this
  // fake, which records its arguments and the bytes it was given.
  FakeLp lp(bin.path());
  RunningService service(
      {.configuration = "[sitef]\nprinter=Caixa 1\n", .environment = {lp.PathEntry()}});
  // "%PDF-1.4" in base64, behind a data-URL header.
  EXPECT_EQ(
      service.Exchange(
          R"({"route":"/print","type":"print","data":"data:application/pdf;base64,JVBERi0xLjQ=","file_type":"pdf"})"),
      Replies{});
  // rfind(..., 0) == 0 is a prefix test on the newline-joined arguments: "-d", the printer name,
  // then a file path under the service's base directory that starts with "Temp-".
  const std::string arguments = lp.WaitForArguments();
  EXPECT_EQ(arguments.rfind("-d\nCaixa 1\n" + (service.BaseDir() / "Temp-").string(), 0), 0u)
      << arguments;
  // The data-URL header is dropped, and only the decoded bytes reach the printer.
  EXPECT_EQ(lp.PrintedBytes(), "%PDF-1.4");

  // file_type is compared case-sensitively, so "PDF" gets the same refusal as any other type.
  EXPECT_EQ(
      service.Exchange(
          R"({"route":"/print","type":"print","data":"JVBERi0xLjQ=","file_type":"PDF"})"),
      Replies{
          R"({"type":"error","message":"Tipo do arquivo inv\u00E1lido. Valor permitido [pdf]"})"});
}

// With no [sitef] printer in the configuration, the print route answers with this single error.
TEST(RoutingEndToEnd, PrintingNeedsAPrinter) {
  RunningService service({.with_library = false});
  EXPECT_EQ(service.Exchange(
                R"({"route":"/print","type":"print","data":"JVBERi0xLjQ=","file_type":"pdf"})"),
            Replies{R"({"type":"error","message":"Impressora n\u00E3o definida."})"});
}

// Each case leaves out or spoils one field. A missing or wrong type, a missing data field and data
// made only of spaces come back as plain errors, while a missing file_type comes wrapped in "Erro
// ao imprimir:". Data that is not base64 yields two replies: the conversion error, then the
// converted file not being found.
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
  // None of the refused requests may have started a print.
  EXPECT_FALSE(lp.Ran());
}

// What a page may send to the session-free print route, through the running service: only a PDF
// of at most 32 MiB reaches the printer, and a flood from one connection waits its turn (logged)
// while another connection's document still prints, each once.
TEST(RoutingEndToEnd, OnlyPdfsArePrintedAndAFloodWaitsItsTurn) {
  // The fake lp needs a POSIX PATH, so this test is left out of the Windows build.
  SKIP_FOR_THE_WINDOWS_BUILD("Windows prints with SumatraPDF, not lp");
  TempDir bin;
  FakeLp lp(bin.path());
  RunningService service({.with_library = false,
                          .configuration = "[sitef]\nprinter=P\n",
                          .environment = {lp.PathEntry()}});
  // print pastes data in as raw JSON, so data must carry its own quotes; the "a number" case
  // passes 12345678 unquoted, as a JSON number.
  const auto print = [](const std::string& data) {
    return R"({"route":"/print","type":"print","data":)" + data + R"(,"file_type":"pdf"})";
  };
  // Every refusal here produces the same pair of replies, with only the reason in the first one
  // changing.
  const auto refused = [](const std::string& reason) {
    return Replies{
        R"({"type":"error","message":"Erro na convers\u00E3o do arquivo: )" + reason + "\"}",
        R"({"type":"error","message":"Arquivo convertido n\u00E3o localizado."})"};
  };
  const std::string no_pdf = "O arquivo n\\u00E3o \\u00E9 um PDF.";
  // For the size case, every 4 base64 characters decode to 3 bytes. The 7 characters "JVBERi0"
  // plus 44 MiB + 1 'A' characters make 44 MiB + 8, a multiple of 4, which decodes to 33 MiB + 6
  // bytes, above the 32 MiB limit.
  const struct {
    const char* what;
    std::string data;
    std::string reason;
  } cases[] = {
      // "%!PS-Adobe-3.0\n(PAGUE AO PORTADOR) show showpage\n"
      {"PostScript", R"("JSFQUy1BZG9iZS0zLjAKKFBBR1VFIEFPIFBPUlRBRE9SKSBzaG93IHNob3dwYWdlCg==")",
       no_pdf},
      // "\x1b%-12345X@PJL ENTER LANGUAGE=PCL\r\n"
      {"a printer-language prefix", R"("GyUtMTIzNDVYQFBKTCBFTlRFUiBMQU5HVUFHRT1QQ0wNCg==")",
       no_pdf},
      {"a number", "12345678", no_pdf},
      // "%PDF-" and then 33 MiB of "AAAA...": base64 of 0x00 bytes past the mark.
      {"33 MiB", "\"JVBERi0" + std::string(44 * 1024 * 1024 + 1, 'A') + "\"",
       "O arquivo passa de 32 MiB."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(service.Exchange(print(c.data)), refused(c.reason)) << c.what;
  }
  // Not even the oversized document, which starts with the PDF mark, reached the printer.
  EXPECT_FALSE(lp.Ran());

  // "%PDF-1.4 n", n from 0 to 9, in base64: the flood's; and the other connection's "%PDF-1.4 x".
  auto flood = service.Connect();
  // Two connections: flood sends ten documents back to back, and other sends one while the flood
  // is still arriving.
  auto other = service.Connect();
  const char* documents[] = {
      "JVBERi0xLjQgMA==", "JVBERi0xLjQgMQ==", "JVBERi0xLjQgMg==", "JVBERi0xLjQgMw==",
      "JVBERi0xLjQgNA==", "JVBERi0xLjQgNQ==", "JVBERi0xLjQgNg==", "JVBERi0xLjQgNw==",
      "JVBERi0xLjQgOA==", "JVBERi0xLjQgOQ=="};
  // expected holds the flood's ten documents in the order they were sent, then the other
  // connection's document; the exact comparison below also catches a document printed twice.
  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i) {
    flood->SendText(print(std::string("\"") + documents[i] + "\""));
    expected.push_back("%PDF-1.4 " + std::to_string(i));
    // other's request is sent right after the first flood request.
    if (i == 0) other->SendText(print(R"("JVBERi0xLjQgeA==")"));
  }
  expected.push_back("%PDF-1.4 x");
  // Polls for up to 30 seconds until as many documents have printed as expected; the exact
  // comparison comes afterwards.
  EXPECT_TRUE(Eventually([&] { return lp.PrintedDocuments().size() == expected.size(); },
                         std::chrono::seconds(30)));
  EXPECT_EQ(lp.PrintedDocuments(), expected);
  // The waiting line is written as raw UTF-8 bytes for "ã" because the log is compared byte by
  // byte.
  EXPECT_NE(service.ServiceLog().find("Impress\xC3\xA3o aguardando a vez da impressora"),
            std::string::npos);
}

}  // namespace

namespace {

// Clients that write header names in lower case, as Node's own WebSocket does, connect (earlier
// versions answered them with the hash of an empty key, and they dropped the connection).
TEST(RoutingEndToEnd, NodesOwnWebSocketClientConnects) {
  // Skips when node cannot be run; std::system returns the shell's exit status.
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  RunningService service;
  TempDir out;
  // The variable turns off Node's certificate check so the script can reach the test service over
  // TLS, and --experimental-websocket enables its built-in WebSocket. Standard output and standard
  // error both go to answer.txt.
  const std::string command =
      "NODE_TLS_REJECT_UNAUTHORIZED=0 node --no-warnings "
      "--experimental-websocket " CORVANE_E2E_SCRIPTS "/websocket_client.mjs " +
      std::to_string(service.Port()) + " > " + (out / "answer.txt").string() + " 2>&1";
  // A non-zero exit status prints what the script wrote.
  EXPECT_EQ(std::system(command.c_str()), 0) << ReadTextFile(out / "answer.txt");
  // The answer must start with the service_exe version reply; the version itself is not compared.
  EXPECT_EQ(
      ReadTextFile(out / "answer.txt").rfind(R"({"type":"version","category":"service_exe")", 0),
      0u)
      << ReadTextFile(out / "answer.txt");
}

}  // namespace

namespace {

// The reference client under a double click, through the running service: one payment, one
// confirmation in the library, the second click refused at once (earlier versions queued it and
// charged it after the first).
TEST(RoutingEndToEnd, TheReferenceClientNeverChargesADoubleClickTwice) {
  // Without node the test is skipped, not failed.
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  TempDir scratch;
  // The simulated TEF library writes its calls to the journal file named by CLISITEF_SIM_JOURNAL,
  // and the tally below reads that file.
  RunningService service(
      {.environment = {"CLISITEF_SIM_JOURNAL=" + (scratch / "journal.txt").string()}});
  // The script gets the port and a signed session token as arguments and prints both clicks'
  // outcomes as one JSON line.
  const std::string command =
      "NODE_TLS_REJECT_UNAUTHORIZED=0 node --no-warnings "
      "--experimental-websocket " CORVANE_E2E_SCRIPTS "/double_click.mjs " +
      std::to_string(service.Port()) + " " + SessionToken() + " > " +
      (scratch / "out.txt").string() + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadTextFile(scratch / "out.txt");
  EXPECT_EQ(ReadTextFile(scratch / "out.txt"),
            "{\"first\":\"approved\",\"second\":\"Operação TEF em andamento.\"}\n");
  // Exactly one operation started and one confirmed, so the second click never reached the
  // library.
  const JournalTally tally = TallyJournal(ReadTextFile(scratch / "journal.txt"));
  EXPECT_EQ(tally.started, 1) << tally;
  EXPECT_EQ(tally.confirmed, 1) << tally;
}

}  // namespace
