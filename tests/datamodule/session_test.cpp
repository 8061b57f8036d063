/*
 * Drives session start, session finish, initialize and pinpad status through RouteTargeting. The
 * TDmSitef runs over a base directory holding the library copied into dll/ and an ini with
 * pdv_number 3. The library writes each call it gets as a line in the journal file named by
 * CLISITEF_SIM_JOURNAL, and a scenario file named by CLISITEF_SIM_SCENARIO changes what it
 * returns. Tests check the replies, the settings the module derives from token claims and the ini,
 * and how often ConfiguraIntSiTefInterativoEx was called. Shared state is the session list, the
 * library's configured state and the engine claim read through TDmSitefTestPeer.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <regex>

#include "YrCliSiTefTef.h"
#include "base64.h"
#include "dm_test_peer.h"
#include "fake_client_channel.h"
#include "jwt.h"
#include "session_tokens.h"
#include "temp_dir.h"

namespace {

using Replies = std::vector<std::string>;

std::string Error(const std::string& escaped_message) {
  return "{\"type\":\"error\",\"message\":\"" + escaped_message + "\"}";
}

// The data module in a base directory holding the stand-in TEF library, with a journal of every
// call the library receives.
class SessionTest : public ::testing::Test {
 protected:
  // config_ reads the same ini path the tests rewrite, and the library is copied into dll/ before
  // dm_ is built over the directory.
  SessionTest() : config_(dir_ / "SvcCorvaneSiTef.ini") {
    std::filesystem::create_directories(dir_ / "dll");
    std::filesystem::copy_file(
        std::filesystem::path(CORVANE_BINARY_DIR) / "dll" / "CliSiTef32I.dll",
        dir_ / "dll" / "CliSiTef32I.dll");
    // The last argument 1 overwrites any journal path left in the environment.
    setenv("CLISITEF_SIM_JOURNAL", (dir_ / "journal.txt").c_str(), 1);
    // pdv_number=3 is what gives the default terminal number its trailing "03".
    WriteTextFile(dir_ / "SvcCorvaneSiTef.ini", "[sitef]\npdv_number=3\n");
    DataModuleEnvironment environment;
    environment.base_dir = dir_.path();
    environment.config = &config_;
    environment.clock = &clock_;
    environment.log = [this](const std::string& line) { log_ += line + "\n"; };
    dm_ = std::make_unique<TDmSitef>(environment);
  }
  // Both variables are cleared so a scenario set by one test cannot change the library's answers
  // in the next.
  ~SessionTest() override {
    unsetenv("CLISITEF_SIM_JOURNAL");
    unsetenv("CLISITEF_SIM_SCENARIO");
  }

  Replies Route(const std::string& message) {
    dm_->RouteTargeting(message, channel_);
    return channel_.TakeSent();
  }
  // Opens a session and returns its identifier.
  std::string Open(const std::string& token = SessionToken()) {
    const Replies replies = Route(SessionStartRequest(token));
    EXPECT_EQ(replies.size(), 1u);
    const auto reply = json::ParseObject(replies.at(0));
    return reply ? reply->Find("session_uuid")->Text() : "";
  }
  std::string Initialize(const std::string& session) {
    const Replies replies =
        Route(R"({"route":"/initialize","type":"initialize","session_uuid":")" + session + "\"}");
    return replies.size() == 1 ? replies[0] : "";
  }
  // Counts only matches at the start of a journal line, so a call name appearing inside another
  // line's text is not counted.
  int JournalCount(const std::string& call) {
    const std::string journal = ReadTextFile(dir_ / "journal.txt");
    int count = 0;
    for (size_t at = journal.find(call); at != std::string::npos; at = journal.find(call, at + 1)) {
      if (at == 0 || journal[at - 1] == '\n') ++count;
    }
    return count;
  }

  TempDir dir_;
  platform::ProfileFile config_;
  // 9 December 2026, 04:16:43.123 UTC.
  platform::FixedClock clock_{std::chrono::sys_days{std::chrono::year{2026} / 12 / 9} +
                              std::chrono::hours{4} + std::chrono::minutes{16} +
                              std::chrono::seconds{43} + std::chrono::milliseconds{123}};
  FakeClientChannel channel_;
  std::string log_;
  std::unique_ptr<TDmSitef> dm_;
};

TEST_F(SessionTest, StartsASessionAndConfiguresThePointOfSale) {
  // The reply's expiration is the fixed clock plus 30 minutes, to the millisecond, written in UTC
  // with a trailing Z. The captured upper-case identifier must be in the session list, and sale
  // 15, company 42 and the callback come from the token's claims.
  const Replies replies = Route(SessionStartRequest());
  ASSERT_EQ(replies.size(), 1u);
  const std::regex shape(
      R"re(\{"type":"session","status":"created","message":"Sess\\u00E3o criada com sucesso.",)re"
      R"re("expiration":"2026-12-09T04:46:43.123Z","session_uuid":)re"
      R"re("([0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})",)re"
      R"re("store_code":"00000000","terminal_number":"AG000703"\})re");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(replies[0], match, shape)) << replies[0];
  EXPECT_NE(dm_->SessionList().GetSession(match[1]), std::nullopt);
  EXPECT_EQ(dm_->LastSessionStart().venda_id, 15);
  EXPECT_EQ(dm_->LastSessionStart().empresa_id, 42);
  EXPECT_EQ(dm_->LastSessionStart().callback_url, "https://vendas.example/api");

  const TCliSiTefSettings settings = dm_->SessionSettings();
  EXPECT_TRUE(settings.ModoServico);
  // The DLL path is the base directory's dll folder with a trailing slash.
  EXPECT_EQ(settings.PathDLL, (dir_ / "dll").string() + "/");
  EXPECT_EQ(settings.EnderecoIP, "127.0.0.1");
  EXPECT_EQ(settings.ParametrosAdicionais, std::vector<std::string>{"[10];{ValorIncluiTaxa=0};"});
  EXPECT_EQ(settings.Operador, "Caixa 1");
  EXPECT_EQ(settings.Restricoes, "{DevolveStringQRCode=1}");
}

// The cases fit "AG", then the sectional code padded or cut to four digits, then pdv_number padded
// or cut to two. So "7" with 3 gives AG000703 and "12345" with 123 gives AG123412. An ini with a
// BOM and CRLF line ends is still read.
TEST_F(SessionTest, TerminalNumbersFromTheSectionalCodeAndThePointOfSale) {
  const struct {
    const char* secctional_code;
    const char* ini;
    const char* terminal;
  } cases[] = {{"7", "[sitef]\npdv_number=3\n", "AG000703"},
               {"12345", "[sitef]\npdv_number=123\n", "AG123412"},
               {"7", "\xEF\xBB\xBF[sitef]\r\npdv_number=7\r\n", "AG000707"},
               {"7", "", "AG000700"},
               {"7", "[sitef]\nprinter=P\n", "AG000700"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    WriteTextFile(dir_ / "SvcCorvaneSiTef.ini", c.ini);
    json::Object claims = SessionClaims();
    claims.Remove("secctional_code");
    claims.Add("secctional_code", c.secctional_code);
    log_.clear();
    Open(SessionToken(claims));
    EXPECT_EQ(dm_->SessionSettings().NumeroTerminal, c.terminal) << c.secctional_code;
    // A missing number is said in the log: the till answers as terminal 00.
    const bool missing = std::string(c.terminal).ends_with("00");
    EXPECT_EQ(log_.find("Aviso: [sitef] pdv_number n\xC3\xA3o encontrado") != std::string::npos,
              missing)
        << log_;
  }
}

TEST_F(SessionTest, QrCodesOnThePinpadLeaveTheRestrictionsAlone) {
  // The section named "Sitef" is still read. With qrcode_on_pinpad=1 the restrictions are not set,
  // with 0 they are set, and a later 1 leaves whatever a previous session set.
  WriteTextFile(dir_ / "SvcCorvaneSiTef.ini", "[Sitef]\nqrcode_on_pinpad=1\n");
  Open();
  EXPECT_EQ(dm_->SessionSettings().Restricoes, "");
  WriteTextFile(dir_ / "SvcCorvaneSiTef.ini", "[Sitef]\nqrcode_on_pinpad=0\n");
  Open();
  WriteTextFile(dir_ / "SvcCorvaneSiTef.ini", "[Sitef]\nqrcode_on_pinpad=1\n");
  Open();  // does not take the restriction back
  EXPECT_EQ(dm_->SessionSettings().Restricoes, "{DevolveStringQRCode=1}");
}

// Replaces one claim in the default claims; a null value removes the claim altogether.
json::Object ClaimsWith(const char* name, json::Value value) {
  json::Object claims = SessionClaims();
  claims.Remove(name);
  if (!value.IsNull()) claims.Add(name, std::move(value));
  return claims;
}

TEST_F(SessionTest, RefusedSessionStarts) {
  // A header with alg "none" and an empty signature builds an unsigned token, which is refused as
  // invalid session data.
  const std::string header = platform::Base64UrlEncode(R"({"alg":"none","typ":"JWT"})");
  const std::string payload = platform::Base64UrlEncode(SessionClaims().ToString());
  // The checks run in order: type (case-sensitive), token, token shape (five parts and four parts
  // are different errors), encoding, signature key, then each claim. sale_id must be a decimal
  // integer that fits: 2^40, "15.0", hex, "$10" and an embedded NUL are refused, and 0 or negative
  // means not informed. A blank callback is not informed, and a null operator counts as missing.
  const struct {
    std::string request;
    std::string reply;
  } cases[] = {
      {R"({"route":"/session/start","type":"Session","token":"a.b.c"})",
       Error("Configura\\u00E7\\u00E3o de entrada inv\\u00E1lida: type diferente de "
             "\\\"session\\\".")},
      {R"({"route":"/session/start","token":"a.b.c"})", Error("Campo type nao encontrado.")},
      {R"({"route":"/session/start","type":"session"})", Error("Campo token nao encontrado.")},
      {SessionStartRequest("a.b.c.d.e"),
       Error("Compact Serialization appears to be a JWE Token wich is not (yet) supported")},
      {SessionStartRequest("a.b.c.d"), Error("Malformed Compact Serialization")},
      {SessionStartRequest(header + "." + payload + "."),
       Error("Dados de sess\\u00E3o inv\\u00E1lidos.")},
      {SessionStartRequest("!!.b.c"), Error("Dados de sess\\u00E3o inv\\u00E1lidos.")},
      {SessionStartRequest(GenerateJWT("another key", SessionClaims())),
       Error("Acesso n\\u00E3o autorizado.")},
      {SessionStartRequest(SessionToken(ClaimsWith("sale_id", "abc"))),
       Error("'abc' is not a valid integer value")},
      {SessionStartRequest(SessionToken(ClaimsWith("sale_id", json::NumberText{"15.0"}))),
       Error("'15.0' is not a valid integer value")},
      {SessionStartRequest(SessionToken(ClaimsWith("sale_id", int64_t{1} << 40))),
       Error("'1099511627776' is not a valid integer value")},
      {SessionStartRequest(SessionToken(ClaimsWith("sale_id", json::Array()))),
       Error("'' is not a valid integer value")},
      {SessionStartRequest(SessionToken(ClaimsWith("sale_id", 0))),
       Error("ID de venda n\\u00E3o informado.")},
      {SessionStartRequest(SessionToken(ClaimsWith("sale_id", -5))),
       Error("ID de venda n\\u00E3o informado.")},
      // Decimal only: none of these is sale 16 or 15.
      {SessionStartRequest(SessionToken(ClaimsWith("sale_id", "0x10"))),
       Error("'0x10' is not a valid integer value")},
      {SessionStartRequest(SessionToken(ClaimsWith("sale_id", "$10"))),
       Error("'$10' is not a valid integer value")},
      {SessionStartRequest(SessionToken(ClaimsWith("sale_id", std::string("15\0", 3)))),
       Error("'15\\\\x00' is not a valid integer value")},
      {SessionStartRequest(SessionToken(ClaimsWith("callback_url", " \t"))),
       Error("URL de callback n\\u00E3o informada.")},
      {SessionStartRequest(SessionToken(ClaimsWith("operator", nullptr))),
       Error("Campo operator nao encontrado.")},
  };
  for (const auto& c : cases) EXPECT_EQ(Route(c.request), Replies{c.reply}) << c.request;
  // No refused start leaves a session behind.
  EXPECT_EQ(dm_->SessionList().Count(), 0u);
}

// Claims are applied one by one, so a failure on callback_url keeps the store code, the terminal
// and sale 16 already set, while still adding no session. Sale 16 also shows a decimal string is
// accepted.
TEST_F(SessionTest, AMissingClaimKeepsTheSettingsMadeBeforeIt) {
  json::Object claims = ClaimsWith("callback_url", nullptr);
  claims.Remove("sale_id");
  claims.Add("sale_id", "16");
  EXPECT_EQ(Route(SessionStartRequest(SessionToken(claims))),
            Replies{Error("Campo callback_url nao encontrado.")});
  EXPECT_EQ(dm_->SessionSettings().CodigoLoja, "00000000");
  EXPECT_EQ(dm_->SessionSettings().NumeroTerminal, "AG000703");
  EXPECT_EQ(dm_->LastSessionStart().venda_id, 16);
  EXPECT_EQ(dm_->SessionList().Count(), 0u);
}

TEST_F(SessionTest, ClaimsPassThroughTheAnsiCodePage) {
  Open(SessionToken(
      ClaimsWith("callback_url", "https://caf\xC3\xA9.example/\xE2\x82\xAC\xE4\xB8\xAD")));
  // After the ANSI code page conversion, é and € keep their bytes while the Chinese character
  // becomes '?'.
  EXPECT_EQ(dm_->LastSessionStart().callback_url, "https://caf\xC3\xA9.example/\xE2\x82\xAC?");
}

TEST_F(SessionTest, TwoSessionStartsLeaveTwoSessionsAndTheLastSale) {
  // Each start adds its own session with a fresh identifier, and LastSessionStart follows the
  // latest one.
  const std::string first = Open();
  const std::string second = Open(SessionToken(ClaimsWith("sale_id", 99)));
  EXPECT_NE(first, second);
  EXPECT_NE(dm_->SessionList().GetSession(first), std::nullopt);
  EXPECT_EQ(dm_->LastSessionStart().venda_id, 99);
}

TEST_F(SessionTest, FinishRemovesTheSession) {
  const std::string session = Open();
  const std::string finish =
      R"({"route":"/session/finish","type":"session","session_uuid":")" + session + "\"}";
  // The type must be "session". After a successful finish the identifier is gone, so a second
  // finish is refused as invalid.
  EXPECT_EQ(Route(R"({"route":"/session/finish","type":"x","session_uuid":")" + session + "\"}"),
            Replies{Error("Campo type diferente de session.")});
  EXPECT_EQ(
      Route(finish),
      Replies{
          R"({"type":"session","status":"finished","message":"Sess\u00E3o finalizada com sucesso."})"});
  EXPECT_EQ(Route(finish), Replies{Error("Sess\\u00E3o inv\\u00E1lida.")});
}

TEST_F(SessionTest, InitializeConfiguresTheLibraryOnce) {
  const std::string session = Open();
  const std::string ok = R"({"type":"initialize","message":"Inicializado com sucesso."})";
  // The second Initialize answers the same success without configuring again, hence a single
  // journal call.
  EXPECT_EQ(Initialize(session), ok);
  EXPECT_EQ(Initialize(session), ok);
  EXPECT_EQ(JournalCount("ConfiguraIntSiTefInterativoEx("), 1);
  EXPECT_NE(
      ReadTextFile(dir_ / "journal.txt")
          .find("ConfiguraIntSiTefInterativoEx(EnderecoIP=\"127.0.0.1\", "
                "CodigoLoja=\"00000000\", NumeroTerminal=\"AG000703\", Reservado=0, "
                "ParametrosAdicionais=\"[[10];{ValorIncluiTaxa=0};];{ValorIncluiTaxa=0;};\") = 0"),
      std::string::npos)
      << ReadTextFile(dir_ / "journal.txt");
  EXPECT_EQ(
      Route(R"({"route":"/initialize","type":"Initialize","session_uuid":")" + session + "\"}"),
      Replies{Error("Campo type diferente de initialize.")});
  EXPECT_EQ(Route(R"({"route":"/initialize","session_uuid":")" + session + "\"}"),
            Replies{Error("Campo type nao encontrado.")});
}

TEST_F(SessionTest, AFailedConfigurationIsReportedAndTriedAgain) {
  // Configuration result 3 makes the library refuse. Each Initialize tries again (two calls), so a
  // failure is not remembered as configured, and clearing the scenario lets the next try succeed.
  WriteTextFile(dir_ / "scenario.json", R"({"configuration":3})");
  setenv("CLISITEF_SIM_SCENARIO", (dir_ / "scenario.json").c_str(), 1);
  const std::string session = Open();
  EXPECT_EQ(Initialize(session),
            Error("Erro ao conectar com servidor TEF: Erro ao conectar com servidor TEF"));
  EXPECT_EQ(Initialize(session),
            Error("Erro ao conectar com servidor TEF: Erro ao conectar com servidor TEF"));
  EXPECT_EQ(JournalCount("ConfiguraIntSiTefInterativoEx("), 2);
  unsetenv("CLISITEF_SIM_SCENARIO");
  EXPECT_EQ(Initialize(session), R"({"type":"initialize","message":"Inicializado com sucesso."})");
}

TEST_F(SessionTest, ASessionForAnotherTerminalRestartsTheLibrary) {
  const std::string session = Open();
  Initialize(session);
  // A new session with identical settings does not reconfigure the library.
  Open();  // the same settings: nothing changes
  Initialize(session);
  EXPECT_EQ(JournalCount("ConfiguraIntSiTefInterativoEx("), 1);

  // Each session's operations run with its own store: the library is started again for the
  // other session, and again for the first one after it.
  const std::string other = Open(SessionToken(ClaimsWith("store_code", "11111111")));
  EXPECT_EQ(Initialize(other), R"({"type":"initialize","message":"Inicializado com sucesso."})");
  EXPECT_EQ(JournalCount("ConfiguraIntSiTefInterativoEx("), 2);
  EXPECT_NE(ReadTextFile(dir_ / "journal.txt").find("CodigoLoja=\"11111111\""), std::string::npos);
  Initialize(session);
  EXPECT_EQ(JournalCount("ConfiguraIntSiTefInterativoEx("), 3);
  const std::string journal = ReadTextFile(dir_ / "journal.txt");
  EXPECT_NE(journal.rfind("CodigoLoja=\"00000000\""), std::string::npos);
  EXPECT_GT(journal.rfind("CodigoLoja=\"00000000\""), journal.rfind("CodigoLoja=\"11111111\""));
}

}  // namespace

namespace {

// Library answers 1, 0 and −1 map to connected, disconnected and error; any other value gives an
// empty status and message. The engine is never left claimed, and a type other than "status" is
// refused.
TEST_F(SessionTest, PinpadStatusMapsTheLibraryAnswer) {
  const std::string session = Open();
  const std::string request =
      R"({"route":"/pinpad/status","type":"status","session_uuid":")" + session + "\"}";
  const struct {
    int library;
    const char* reply;
  } cases[] = {
      {1, R"({"type":"status","status":"connected","message":"PinPad conectado"})"},
      {0, R"({"type":"status","status":"disconnected","message":"Nenhum PinPad conectado"})"},
      {-1,
       R"({"type":"status","status":"error","message":"Erro na dll ou arquivo de configura\u00E7\u00E3o do PinPad"})"},
      {2, R"({"type":"status","status":"","message":""})"},
  };
  setenv("CLISITEF_SIM_SCENARIO", (dir_ / "scenario.json").c_str(), 1);
  for (const auto& c : cases) {
    WriteTextFile(dir_ / "scenario.json", "{\"pinpad\":" + std::to_string(c.library) + "}");
    // The scenario is read when the library is configured: start it afresh.
    dm_->YrCliSiTef().DesInicializar(TYrCliSiTefTipo::gpCliSiTef);
    EXPECT_EQ(Route(request), Replies{c.reply}) << c.library;
    EXPECT_FALSE(TDmSitefTestPeer::EngineClaimed(*dm_));
  }
  EXPECT_EQ(
      Route(R"({"route":"/pinpad/status","type":"pinpad","session_uuid":")" + session + "\"}"),
      Replies{Error("Campo type diferente de pinpad.")});
}

// While another operation holds the engine, a status request gets no reply and leaves that claim
// in place.
TEST_F(SessionTest, PinpadStatusIsSilentWhileAnOperationRuns) {
  const std::string session = Open();
  ASSERT_TRUE(TDmSitefTestPeer::ClaimEngine(*dm_));
  EXPECT_EQ(
      Route(R"({"route":"/pinpad/status","type":"status","session_uuid":")" + session + "\"}"),
      Replies{});
  EXPECT_TRUE(TDmSitefTestPeer::EngineClaimed(*dm_));
}

TEST_F(SessionTest, PinpadStatusReportsAFailedStartAndClearsTheFlag) {
  const std::string session = Open();
  // Without the library file the start fails and is reported as an error prefixed "Erro ao
  // verificar pinpad".
  std::filesystem::remove(dir_ / "dll" / "CliSiTef32I.dll");
  const Replies replies =
      Route(R"({"route":"/pinpad/status","type":"status","session_uuid":")" + session + "\"}");
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].rfind(R"({"type":"error","message":"Erro ao verificar pinpad: )", 0), 0u)
      << replies[0];
  EXPECT_FALSE(TDmSitefTestPeer::EngineClaimed(*dm_));

  // Even when sending the error throws, the engine claim is released.
  channel_.fail_sends = true;  // the browser left before the answer
  EXPECT_THROW(dm_->RouteTargeting(R"({"route":"/pinpad/status","type":"status","session_uuid":")" +
                                       session + "\"}",
                                   channel_),
               std::runtime_error);
  EXPECT_FALSE(TDmSitefTestPeer::EngineClaimed(*dm_));
}

}  // namespace
