/*
 * Exercises TDmSitef::RouteTargeting: each test passes one raw message and reads what the channel
 * collected as the replies. Unparseable or non-object messages get no reply, and missing or wrong
 * fields get an error object. Only the exact route "/version" is answered without a session; every
 * other route first needs a known, unexpired session_uuid. Sessions are held in SessionList with
 * an expiry in local date-time days, checked against a FixedClock the tests move forward. The last
 * tests call PadLeftZeros and TSessionList directly.
 */
#include <gtest/gtest.h>

#include "fake_client_channel.h"
#include "ntDmSitef.h"
#include "temp_dir.h"

namespace {

using Replies = std::vector<std::string>;

class RouterTest : public ::testing::Test {
 protected:
  RouterTest() { Build(); }

  void Build() {
    DataModuleEnvironment environment;
    environment.base_dir = dir_.path();
    // The service's own executable, whose file version the bare-library test reads for comparison.
    environment.executable_path = CORVANE_SERVICE_EXE;
    environment.clock = &clock_;
    dm_ = std::make_unique<TDmSitef>(environment);
  }

  Replies Route(const std::string& message) {
    dm_->RouteTargeting(message, channel_);
    return channel_.TakeSent();
  }

  // A session valid for the next 30 minutes.
  std::string OpenSession(const std::string& uuid = "0C5E1F6A-8B7D-4E21-9F3A-6D2B1C4E5F70") {
    // Expiry is a local date-time counted in days, so 1800.0 / 86400 is 30 minutes (about 0.0208
    // days) past the fixed clock; the session is tied to channel_.
    dm_->SessionList().AddItem(uuid, platform::ToLocalDateTime(clock_.Now()) + 1800.0 / 86400,
                               &channel_);
    return uuid;
  }

  void Advance(std::chrono::seconds seconds) { clock_.Set(clock_.Now() + seconds); }

  TempDir dir_;
  // A fixed clock makes expiry checks exact to the second.
  platform::FixedClock clock_{platform::FromLocalParts({2026, 12, 9, 10, 0, 0})};
  FakeClientChannel channel_;
  std::unique_ptr<TDmSitef> dm_;
};

std::string Error(const std::string& escaped_message) {
  return "{\"type\":\"error\",\"message\":\"" + escaped_message + "\"}";
}

TEST_F(RouterTest, AnswersTheServiceVersionWithoutASession) {
  // The version is the four build macros joined by dots.
  EXPECT_EQ(
      Route(R"({"route":"/version","type":"version","category":"service_exe"})"),
      Replies{"{\"type\":\"version\",\"category\":\"service_exe\",\"version\":\"" +
              std::to_string(CORVANE_VERSION_MAJOR) + "." + std::to_string(CORVANE_VERSION_MINOR) +
              "." + std::to_string(CORVANE_VERSION_RELEASE) + "." +
              std::to_string(CORVANE_VERSION_BUILD) + "\"}"});
}

// The checks run in this order: type present, type equal to "version" case-sensitively, category
// present (wrapped in "Erro ao consultar"), then category case-sensitively in the allowed list. An
// unfound library version is an answer, not an error.
TEST_F(RouterTest, VersionQueryErrors) {
  const struct {
    const char* request;
    Replies replies;
  } cases[] = {
      {R"({"route":"/version","category":"service_exe"})", {Error("Campo type nao encontrado.")}},
      {R"({"route":"/version","type":"Version","category":"service_exe"})",
       {Error("Campo type diferente de version.")}},
      {R"({"route":"/version","type":"version"})",
       {Error("Erro ao consultar a vers\\u00E3o: Campo category nao encontrado.")}},
      {R"({"route":"/version","type":"version","category":"CLISITEF_DLL"})",
       {Error("Categoria inv\\u00E1lida. Valores permitidos [service_exe, clisitef_dll]")}},
      {R"({"route":"/version","type":"version","category":"clisitef_dll"})",
       {R"({"type":"version","category":"clisitef_dll","version":"Vers\u00E3o n\u00E3o encontrada"})"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Route(c.request), c.replies) << c.request;
}

TEST_F(RouterTest, TheBareLibraryNameIsNotFoundInTheDllFolder) {
  // Copies the service executable there, so this file has a version that GetFileVersionText can
  // read.
  WriteTextFile(dir_ / "dll" / "CliSiTef32I.dll", ReadTextFile(CORVANE_SERVICE_EXE));
  EXPECT_EQ(
      Route(R"({"route":"/version","type":"version","category":"clisitef_dll"})"),
      Replies{
          R"({"type":"version","category":"clisitef_dll","version":"Vers\u00E3o n\u00E3o encontrada"})"});
  // The version is readable at that path, yet the clisitef_dll query above still answered not
  // found, so the query does not look at this bare name under dll.
  EXPECT_EQ(dm_->GetFileVersionText(dir_ / "dll" / "CliSiTef32I.dll"),
            dm_->GetFileVersionText(CORVANE_SERVICE_EXE));
}

// Non-JSON, truncated, array, string and number messages get silence. A missing route key (the
// match is case-sensitive) gets an error. Any other route, including "/Version" and a non-string
// route, needs session_uuid, and an unknown one is refused before the route itself is looked at.
TEST_F(RouterTest, EnvelopeErrors) {
  const struct {
    const char* request;
    Replies replies;
  } cases[] = {
      {"not json", {}},
      {"", {}},
      {R"([{"route":"/version"}])", {}},
      {R"("text")", {}},
      {"42", {}},
      {R"({"route":"/version")", {}},
      {R"({"type":"version"})", {Error("Campo route nao encontrado.")}},
      {R"({"Route":"/version"})", {Error("Campo route nao encontrado.")}},
      {R"({"route":"/Version","type":"version","category":"service_exe"})",
       {Error("Campo session_uuid nao encontrado.")}},
      {R"({"route":"/initialize","type":"initialize"})",
       {Error("Campo session_uuid nao encontrado.")}},
      {R"({"route":"/initialize","session_uuid":"nope"})", {Error("Sess\\u00E3o inv\\u00E1lida.")}},
      {R"({"route":"/nowhere","session_uuid":"nope"})", {Error("Sess\\u00E3o inv\\u00E1lida.")}},
      {R"({"route":12,"session_uuid":"nope"})", {Error("Sess\\u00E3o inv\\u00E1lida.")}},
  };
  for (const auto& c : cases) EXPECT_EQ(Route(c.request), c.replies) << c.request;
}

TEST_F(RouterTest, DeeplyNestedJsonIsNotJson) {
  // 100000 levels of nesting are refused as not JSON rather than parsed, both at top level and as
  // a value inside an object.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(Route(deep), Replies{});
  EXPECT_EQ(Route(R"({"route":"/version","x":)" + deep + "}"), Replies{});
}

TEST_F(RouterTest, DuplicateKeysTakeTheFirst) {
  // The first "route" wins, so the message reaches the category check; had "/initialize" won, it
  // would have needed a session.
  EXPECT_EQ(Route(R"({"route":"/version","route":"/initialize","type":"version","category":"x"})"),
            Replies{Error("Categoria inv\\u00E1lida. Valores permitidos [service_exe, "
                          "clisitef_dll]")});
}

// With a valid session, unknown and non-string routes get no reply, while /version still checks
// its own fields.
TEST_F(RouterTest, ValidSessionsPassAndUnknownRoutesGetNoReply) {
  const std::string uuid = OpenSession();
  EXPECT_EQ(Route(R"({"route":"/nowhere","session_uuid":")" + uuid + "\"}"), Replies{});
  EXPECT_EQ(Route(R"({"route":12,"session_uuid":")" + uuid + "\"}"), Replies{});
  EXPECT_EQ(Route(R"({"route":"/version","session_uuid":")" + uuid + "\"}"),
            Replies{Error("Campo type nao encontrado.")});
}

TEST_F(RouterTest, SessionIdentifiersCompareExactly) {
  OpenSession("0C5E1F6A-8B7D-4E21-9F3A-6D2B1C4E5F70");
  // The same identifier in lower case is unknown: identifiers are compared byte for byte.
  EXPECT_EQ(Route(R"({"route":"/nowhere","session_uuid":"0c5e1f6a-8b7d-4e21-9f3a-6d2b1c4e5f70"})"),
            Replies{Error("Sess\\u00E3o inv\\u00E1lida.")});
}

TEST_F(RouterTest, AnExpiredSessionIsRefusedOnceThenUnknown) {
  const std::string uuid = OpenSession();
  const std::string request = R"({"route":"/nowhere","session_uuid":")" + uuid + "\"}";
  // At 1799 of the session's 1800 seconds it still passes; at 1800 it is reported expired once and
  // removed, so the next use finds no session at all.
  Advance(std::chrono::seconds(1799));
  EXPECT_EQ(Route(request), Replies{});  // used a second before it expires
  Advance(std::chrono::seconds(1));
  EXPECT_EQ(Route(request), Replies{Error("Sess\\u00E3o expirada.")});
  EXPECT_EQ(Route(request), Replies{Error("Sess\\u00E3o inv\\u00E1lida.")});
  EXPECT_EQ(dm_->SessionList().Count(), 0u);
}

TEST_F(RouterTest, NonAsciiInEveryFieldIsEscapedInReplies) {
  EXPECT_EQ(Route(R"({"route":"/version","type":"versão","category":"ç"})"),
            Replies{Error("Campo type diferente de version.")});
  EXPECT_EQ(Route(R"({"route":"/version","type":"version","category":"ç\u0000/"})"),
            Replies{Error("Categoria inv\\u00E1lida. Valores permitidos [service_exe, "
                          "clisitef_dll]")});
  // Raw UTF-8 bytes in both the route and the identifier still lead to the plain invalid-session
  // error.
  EXPECT_EQ(Route("{\"route\":\"/ver\xC3\xA7\xC3\xA3o\",\"session_uuid\":\"\xE2\x82\xAC\"}"),
            Replies{Error("Sess\\u00E3o inv\\u00E1lida.")});
}

TEST_F(RouterTest, AFailedReplyEndsTheConnection) {
  // With sends failing, even a message that would only earn an error reply makes RouteTargeting
  // throw std::runtime_error.
  channel_.fail_sends = true;
  EXPECT_THROW(dm_->RouteTargeting(R"({"type":"x"})", channel_), std::runtime_error);
}

TEST(PadLeftZeros, PadsOrCuts) {
  const struct {
    const char* text;
    size_t width;
    const char* padded;
  } cases[] = {{"7", 2, "07"},   {"123", 2, "12"},     {"", 2, "00"},   {"12", 2, "12"},
               {"7", 4, "0007"}, {"12345", 4, "1234"}, {"-1", 3, "0-1"}};
  for (const auto& c : cases) {
    EXPECT_EQ(TDmSitef::PadLeftZeros(c.text, c.width), c.padded) << c.text << "/" << c.width;
  }
}

// Section and key are matched regardless of case (123 read from [SITEF] becomes "12"); a
// non-number or a missing file reads as the default 0, giving "00".
TEST(PadLeftZeros, PointOfSaleNumberFromTheConfiguration) {
  TempDir dir;
  const struct {
    const char* file;
    const char* digits;
  } cases[] = {{"[sitef]\npdv_number=7\n", "07"},
               {"[SITEF]\nPDV_NUMBER=123\n", "12"},
               {"[sitef]\npdv_number=abc\n", "00"},
               {nullptr, "00"}};
  for (const auto& c : cases) {
    // Removing the file first keeps one case's ini from leaking into the next, including the
    // no-file case.
    std::filesystem::remove(dir / "a.ini");
    if (c.file != nullptr) WriteTextFile(dir / "a.ini", c.file);
    platform::ProfileFile ini(dir / "a.ini");
    EXPECT_EQ(TDmSitef::PadLeftZeros(std::to_string(ini.ReadInteger("sitef", "pdv_number", 0)), 2),
              c.digits)
        << (c.file ? c.file : "no file");
  }
}

// Duplicate identifiers are kept. GetSession returns the first added (100.1) and matches
// case-sensitively. Deleting an unknown id changes nothing, and DeleteItem removes only the oldest
// match, which leaves the 100.3 one.
TEST(SessionList, FindsDeletesAndKeepsCreationOrder) {
  TSessionList list;
  list.AddItem("A", 100.1, nullptr);
  list.AddItem("B", 100.2, nullptr);
  list.AddItem("A", 100.3, nullptr);
  ASSERT_NE(list.GetSession("A"), std::nullopt);
  EXPECT_EQ(list.GetSession("A")->ExpirationDateTime(), 100.1);
  EXPECT_EQ(list.GetSession("a"), std::nullopt);
  list.DeleteItem("nope");
  EXPECT_EQ(list.Count(), 3u);
  list.DeleteItem("A");
  EXPECT_EQ(list.GetSession("A")->ExpirationDateTime(), 100.3);
  EXPECT_EQ(list.Count(), 2u);
}

TEST(SessionList, ASessionFoundStaysWholeWhenDeletedMeanwhile) {
  TSessionList list;
  list.AddItem("A", 100.0, nullptr);
  // GetSession hands out a copy inside the optional, so it stays whole after the list entry is
  // deleted.
  const std::optional<TSession> found = list.GetSession("A");
  list.DeleteItem("A");
  EXPECT_EQ(list.GetSession("A"), std::nullopt);
  EXPECT_EQ(found->Session_UUID(), "A");
}

TEST(SessionList, ClaimsChangeInTheListNotInCopiesHandedOut) {
  TSessionList list;
  list.AddItem("A", 100.0, nullptr, {.venda_id = 15, .payer_name = "Maria"});
  list.AddItem("A", 100.1, nullptr, {.venda_id = 20});
  const std::optional<TSession> before = list.GetSession("A");
  // UpdateClaims edits only the first matching entry in place, leaves the other claims as they
  // were, and returns false when no entry matches.
  EXPECT_TRUE(list.UpdateClaims("A", [](TSessionClaims& claims) { claims.venda_id = 16; }));
  EXPECT_FALSE(list.UpdateClaims("B", [](TSessionClaims& claims) { claims.venda_id = 99; }));
  EXPECT_EQ(before->Claims().venda_id, 15);
  EXPECT_EQ(list.GetSession("A")->Claims().venda_id, 16);  // the oldest of the two
  EXPECT_EQ(list.GetSession("A")->Claims().payer_name, "Maria");
  list.DeleteItem("A");
  EXPECT_EQ(list.GetSession("A")->Claims().venda_id, 20);
}

// Adding drops sessions that expired more than a day before the new one's expiry: 101.25 − 100.0 =
// 1.25 days drops "old", while 101.25 − 100.5 = 0.75 keeps "recent".
TEST(SessionList, SessionsExpiredADayBeforeTheNewOneAreForgotten) {
  TSessionList list;
  list.AddItem("old", 100.0, nullptr);
  list.AddItem("recent", 100.5, nullptr);
  list.AddItem("new", 101.25, nullptr);  // a day and a quarter after the first one expired
  EXPECT_EQ(list.GetSession("old"), std::nullopt);
  EXPECT_NE(list.GetSession("recent"), std::nullopt);
  EXPECT_EQ(list.Count(), 2u);
}

}  // namespace
