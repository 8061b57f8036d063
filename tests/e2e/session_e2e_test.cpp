// Session start and finish and TEF initialization through the running service.
#include <gtest/gtest.h>

#include <regex>

#include "json.h"
#include "running_service.h"
#include "service_process.h"
#include "session_tokens.h"

namespace {

// Counting restarts one character past each hit, so overlaps count: "aa" in "aaa" gives 2.
int Count(const std::string& text, const std::string& what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(SessionEndToEnd, ATokenFromTheIssuerOpensASessionAndInitializesOnce) {
  TempDir scratch;
  // With pdv_number=3 the terminal number becomes "AG000703", as both the reply and the journal
  // show.
  RunningService service(
      {.configuration = "[sitef]\npdv_number=3\n",
       .environment = {"CLISITEF_SIM_JOURNAL=" + (scratch / "journal.txt").string()}});
  std::string token;
  {
    // The token issuer is a program of its own; run it as integrators would.
    TempDir out;
    // The claims JSON is passed as one shell argument inside single quotes, and the token is
    // written to a file.
    const std::string command = std::string(CORVANE_BINARY_DIR) +
                                "/tools/corvane-token --claims-json "
                                "'{\"secctional_code\":7,\"ip_address\":\"127.0.0.1\","
                                "\"store_code\":\"00000000\",\"additional_parameters\":\"\","
                                "\"operator\":\"Caixa 1\",\"sale_id\":15,\"company_id\":42,"
                                "\"callback_url\":\"https://vendas.example/\"}' > " +
                                (out / "token").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    token = ReadTextFile(out / "token");
    // Only trailing newlines are trimmed from the printed token.
    token.erase(token.find_last_not_of('\n') + 1);
  }
  auto client = service.Connect();
  client->SendText(SessionStartRequest(token));
  const std::string reply = client->ReadText();
  // The session id is upper-case hex in 8-4-4-4-12 groups, and the expiration has milliseconds and
  // a Z.
  const std::regex shape(
      R"re(\{"type":"session","status":"created","message":"Sess\\u00E3o criada com sucesso.",)re"
      R"re("expiration":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z","session_uuid":)re"
      R"re("([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})",)re"
      R"re("store_code":"00000000","terminal_number":"AG000703"\})re");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(reply, match, shape)) << reply;
  const std::string session = match[1];

  const std::string initialize =
      R"({"route":"/initialize","type":"initialize","session_uuid":")" + session + "\"}";
  // Both initialize calls report success, yet the journal shows the library configured only once
  // for the session.
  for (int i = 0; i < 2; ++i) {
    client->SendText(initialize);
    EXPECT_EQ(client->ReadText(), R"({"type":"initialize","message":"Inicializado com sucesso."})");
  }
  const std::string journal = ReadTextFile(scratch / "journal.txt");
  EXPECT_EQ(Count(journal, "ConfiguraIntSiTefInterativoEx("), 1) << journal;
  EXPECT_NE(journal.find("ConfiguraIntSiTefInterativoEx(EnderecoIP=\"127.0.0.1\", "
                         "CodigoLoja=\"00000000\", NumeroTerminal=\"AG000703\", Reservado=0, "
                         "ParametrosAdicionais=\"[];{ValorIncluiTaxa=0;};\") = 0"),
            std::string::npos)
      << journal;

  const std::string finish =
      R"({"route":"/session/finish","type":"session","session_uuid":")" + session + "\"}";
  client->SendText(finish);
  EXPECT_EQ(
      client->ReadText(),
      R"({"type":"session","status":"finished","message":"Sess\u00E3o finalizada com sucesso."})");
  // A finished session is gone, so finishing it again is refused as an invalid session.
  client->SendText(finish);
  EXPECT_EQ(client->ReadText(), R"({"type":"error","message":"Sess\u00E3o inv\u00E1lida."})");
}

TEST(SessionEndToEnd, AFailedConfigurationIsReportedAndTriedAgain) {
  TempDir scratch;
  // The scenario makes the simulated configuration call return 3.
  WriteTextFile(scratch / "scenario.json", R"({"configuration":3})");
  RunningService service(
      {.environment = {"CLISITEF_SIM_SCENARIO=" + (scratch / "scenario.json").string()}});
  auto client = service.Connect();
  const std::string initialize = R"({"route":"/initialize","type":"initialize","session_uuid":")" +
                                 OpenSession(*client, SessionToken()) + "\"}";
  // Both attempts report the error, so a failed configuration is tried again on the next
  // initialize and not remembered.
  for (int i = 0; i < 2; ++i) {
    client->SendText(initialize);
    EXPECT_EQ(
        client->ReadText(),
        R"({"type":"error","message":"Erro ao conectar com servidor TEF: Erro ao conectar com servidor TEF"})");
  }
}

// A sale number in the token is decimal, at least 1 and within range: anything else would book a
// payment on another sale (earlier versions read "0x10" and "$10" as sale 16).
TEST(SessionEndToEnd, ASaleNumberInTheTokenIsStrictlyDecimal) {
  // reply holds the whole error for a refusal but only the start of a created reply.
  RunningService service;
  const struct {
    json::Value sale_id;
    std::string reply;  // its start, the whole error for a refusal
  } cases[] = {
      {json::Value("0x10"), R"({"type":"error","message":"'0x10' is not a valid integer value"})"},
      {json::Value("$10"), R"({"type":"error","message":"'$10' is not a valid integer value"})"},
      {json::Value(std::string("15\0", 3)),
       R"({"type":"error","message":"'15\\x00' is not a valid integer value"})"},
      {json::Value(0), R"({"type":"error","message":"ID de venda n\u00E3o informado."})"},
      {json::Value(-5), R"({"type":"error","message":"ID de venda n\u00E3o informado."})"},
      {json::Value("9223372036854775808"),
       R"({"type":"error","message":"'9223372036854775808' is not a valid integer value"})"},
      {json::Value("15"), R"({"type":"session","status":"created")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sale_id.ToString());
    json::Object claims = SessionClaims();
    // The claim is removed before it is added again, so the token holds only the case's sale_id.
    claims.Remove("sale_id");
    claims.Add("sale_id", c.sale_id);
    auto client = service.Connect();
    client->SendText(SessionStartRequest(SessionToken(claims)));
    const std::string reply = client->ReadText();
    EXPECT_EQ(reply.substr(0, c.reply.size()), c.reply) << reply;
  }
}

// Where the TEF library finds libraries of its own: in its folder, and never in a folder of PATH,
// where a planted or older copy would be loaded into a service running as SYSTEM.
TEST(LibrarySearch, TheLibrarysCompanionsComeFromItsFolderNeverFromPath) {
  // Runs only when testing the Windows build.
  if (!TestingTheWindowsBuild()) GTEST_SKIP() << "the Windows loader's search order";
  const struct {
    bool beside;   // a copy in dll\ beside the library
    bool on_path;  // a copy in a folder of PATH
    const char* loaded;
  } cases[] = {
      {true, false, "\\dll\\corvane_companion.dll"},
      {false, true, "not found"},
      {true, true, "\\dll\\corvane_companion.dll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("beside ") + (c.beside ? "yes" : "no") + ", on PATH " +
                 (c.on_path ? "yes" : "no"));
    TempDir scratch;
    std::filesystem::create_directories(scratch / "path");
    // CLISITEF_SIM_COMPANION has the simulated library load a companion by that name, and WINEPATH
    // adds the scratch folder to the PATH that Wine searches.
    RunningService service(
        {.environment = {"CLISITEF_SIM_JOURNAL=" + (scratch / "journal.txt").string(),
                         "CLISITEF_SIM_COMPANION=corvane_companion.dll",
                         "WINEPATH=Z:" + (scratch / "path").string()}});
    // Any library will do as the companion: a copy of the stand-in.
    if (c.beside) {
      std::filesystem::copy_file(StandInLibrary(),
                                 service.BaseDir() / "dll" / "corvane_companion.dll");
    }
    if (c.on_path) {
      std::filesystem::copy_file(StandInLibrary(), scratch / "path" / "corvane_companion.dll");
    }
    auto client = service.Connect();
    const std::string session = OpenSession(*client, SessionToken());
    client->SendText(R"({"route":"/initialize","type":"initialize","session_uuid":")" + session +
                     "\"}");
    EXPECT_EQ(client->ReadText(), R"({"type":"initialize","message":"Inicializado com sucesso."})");
    const std::string journal = ReadTextFile(scratch / "journal.txt");
    // The journal notes where the companion was found; the note runs to the end of its line. With
    // a copy only on PATH it must read "not found".
    const size_t note = journal.find("# companion corvane_companion.dll: ");
    ASSERT_NE(note, std::string::npos) << journal;
    const std::string loaded = journal.substr(note, journal.find('\n', note) - note);
    EXPECT_NE(loaded.find(c.loaded), std::string::npos) << loaded;
  }
}

}  // namespace
