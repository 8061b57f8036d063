// The settings that close an installation's doors, through the running service, each with its
// refusals and its default: a key of the shop's own, token times, the address listened on and
// the origins let in. Without them the service behaves as it always has.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "cashier.h"
#include "mock_back_end.h"
#include "running_service.h"
#include "session_tokens.h"
#include "test_sockets.h"

namespace {

// The shop's own key; tokens signed with it must not open sessions on a service that uses the
// built-in key.
constexpr char kShopKey[] = "chave-da-loja-0123456789abcdefghij";
constexpr char kRefused[] = R"({"type":"error","message":"Acesso n\u00E3o autorizado."})";
constexpr char kInvalid[] = R"({"type":"error","message":"Dados de sess\u00E3o inv\u00E1lidos."})";
// Only the start of a created reply is fixed, since the rest carries an expiration and a session
// id.
constexpr char kCreated[] = R"({"type":"session","status":"created")";

// The reply to a session start with `token`.
std::string Start(const RunningService& service, const std::string& token) {
  // Each start uses a fresh connection, so a refusal cannot affect the next call.
  auto client = service.Connect();
  client->SendText(SessionStartRequest(token));
  return client->ReadText();
}

bool StartsWith(const std::string& text, const std::string& start) {
  // rfind with position 0 looks only at the start of text, so this is a prefix test.
  return text.rfind(start, 0) == 0;
}

// SessionToken() with no key signs with the built-in key, which the default service accepts; a
// token signed with kShopKey is refused, and the service warns about the built-in key.
TEST(Securing, ByDefaultTheBuiltInKeyOpensSessionsAndTheLogSaysSo) {
  RunningService service;
  EXPECT_TRUE(StartsWith(Start(service, SessionToken()), kCreated));
  EXPECT_EQ(Start(service, SessionToken(SessionClaims(), kShopKey)), kRefused);
  EXPECT_NE(service.ServiceLog().find("Aviso: chave compartilhada padrão em uso"),
            std::string::npos);
}

// Once [security] shared_key is set, built-in-key tokens are refused and the built-in-key warning
// is no longer logged.
TEST(Securing, AKeyOfTheShopsOwnReplacesTheBuiltInOne) {
  MockBackEnd back_end;
  RunningService service({.configuration = std::string("[security]\nshared_key=") + kShopKey});
  EXPECT_EQ(Start(service, SessionToken()), kRefused) << "a token minted with the built-in key";
  EXPECT_EQ(service.ServiceLog().find("chave compartilhada padrão"), std::string::npos);

  // The session's claims point the callback at the mock back end's "/api", so the approved payment
  // posts there.
  auto client = service.Connect();
  const std::string session =
      OpenSession(*client, SessionToken(SessionClaims(back_end.BaseUrl() + "/api"), kShopKey));
  client->SendText(PaymentRequest(session, "3", "12,50"));
  const std::string last = AnswerPrompts(*client, {"result"}).back();
  EXPECT_NE(last.find(R"("status":"approved")"), std::string::npos) << last;
  // Waits for exactly one request, the callback for the payment.
  const std::vector<MockRequest> posted = back_end.WaitForRequests(1);
  ASSERT_EQ(posted.size(), 1u);
  // The callback token is signed with the shop's key too.
  EXPECT_EQ(posted[0].target,
            "/api/v1/sales/tef/callback/" + SessionToken(json::Object(), kShopKey));
}

// The key file ends in a newline, yet a token signed with the bare key opens a session, so that
// trailing newline is not part of the key. The file is readable by its owner only.
TEST(Securing, AKeyFileIsReadAndOneThatCannotBeReadRefusesEverySession) {
  TempDir keys;
  WriteTextFile(keys / "chave.txt", std::string(kShopKey) + "\n");
  std::filesystem::permissions(
      keys / "chave.txt", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  {
    // The inner block ends this service before the one with the missing file starts.
    RunningService service(
        {.configuration = "[security]\nshared_key_file=" + (keys / "chave.txt").string()});
    EXPECT_TRUE(StartsWith(Start(service, SessionToken(SessionClaims(), kShopKey)), kCreated));
    EXPECT_EQ(Start(service, SessionToken()), kRefused);
  }
  // A key file that cannot be read makes every token fail, including the built-in one, and an
  // error naming shared_key_file is logged.
  RunningService service(
      {.configuration = "[security]\nshared_key_file=" + (keys / "nenhuma.txt").string()});
  EXPECT_EQ(Start(service, SessionToken(SessionClaims(), kShopKey)), kRefused);
  EXPECT_EQ(Start(service, SessionToken()), kRefused) << "never the built-in key instead";
  EXPECT_NE(service.ServiceLog().find("Erro: a chave compartilhada de [security] shared_key_file"),
            std::string::npos);
}

TEST(Securing, TokenTimesAreCheckedWhenAsked) {
  // Seconds since the epoch; exp and nbf are set relative to it.
  const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  // Adds exp and nbf only when given, so "no exp" yields a token without either claim.
  const auto claims = [&](std::optional<long long> exp, std::optional<long long> nbf) {
    json::Object c = SessionClaims();
    if (exp) c.Add("exp", now + *exp);
    if (nbf) c.Add("nbf", now + *nbf);
    return SessionToken(c);
  };
  // Tolerance worked from the cases: an exp 360 s past is refused but 240 s past is accepted, and
  // likewise an nbf 360 s ahead is refused but 240 s ahead accepted, so some skew between four and
  // six minutes is allowed. A token with no exp is refused when times are checked.
  const struct {
    const char* what;
    std::optional<long long> exp, nbf;
    bool checked_accepts;
  } cases[] = {
      {"no exp", std::nullopt, std::nullopt, false},
      {"expired six minutes ago", -360, std::nullopt, false},
      {"expired four minutes ago (clock skew)", -240, std::nullopt, true},
      {"valid for ten minutes", 600, std::nullopt, true},
      {"not before six minutes from now", 600, 360, false},
      {"not before four minutes from now (clock skew)", 600, 240, true},
  };
  // Both services run at once; the unchecked one must accept every token, the checked one only the
  // cases marked.
  RunningService unchecked;
  RunningService checked({.configuration = "[security]\ncheck_token_times=1\n"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string token = claims(c.exp, c.nbf);
    EXPECT_TRUE(StartsWith(Start(unchecked, token), kCreated)) << "the default checks nothing";
    const std::string reply = Start(checked, token);
    if (c.checked_accepts) {
      EXPECT_TRUE(StartsWith(reply, kCreated)) << reply;
    } else {
      EXPECT_EQ(reply, kInvalid);
    }
  }
}

// Reachable means only that a TCP connection succeeds; the socket is closed at once.
bool Reachable(const std::string& host, int port) {
  std::string error;
  const int fd = ConnectTcp(host, port, error);
  if (fd < 0) return false;
  CloseTcp(fd);
  return true;
}

// Needs an address of this machine other than loopback; the test is skipped without one.
TEST(Securing, TheAddressListenedOnIsTheShopsChoice) {
  const std::string network = OwnNetworkAddress();
  if (network.empty()) GTEST_SKIP() << "this machine has no address but loopback";
  // (The service under test is waited for over loopback, so an address of the network alone is
  // left to the unit tests of the listener.)
  const struct {
    const char* setting;
    bool network;
  } cases[] = {
      {"", true},
      {"listen_address=localhost", false},
      {"listen_address=127.0.0.1", false},
      {"listen_address=::1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    RunningService service({.configuration = std::string("[server]\n") + c.setting + "\n"});
    EXPECT_TRUE(Reachable("127.0.0.1", service.Port()));
    EXPECT_EQ(Reachable(network, service.Port()), c.network);
  }
}

// allowed_origins is a comma-separated list. From the cases, the header name and the scheme and
// host are matched without regard to case, and a trailing slash is ignored, but the port must
// match. "null", a missing Origin and a request with two Origin headers are refused even when one
// of the two is listed.
TEST(Securing, OnlyTheOriginsListedMayUpgrade) {
  RunningService service(
      {.configuration =
           "[server]\nallowed_origins=https://caixa.loja:8443, https://Outra.Loja/\n"});
  const struct {
    const char* header;  // "" for none
    bool upgraded;
  } cases[] = {
      {"Origin: https://caixa.loja:8443\r\n", true},
      {"origin: HTTPS://OUTRA.LOJA\r\n", true},
      {"Origin: https://caixa.loja:9443\r\n", false},
      {"Origin: https://pagina.hostil\r\n", false},
      {"Origin: null\r\n", false},
      {"Origin: https://pagina.hostil\r\nOrigin: https://caixa.loja:8443\r\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    WebSocketTestClient client(service.Port());
    // The stock upgrade request carries the usual Origin line, which is swapped for the case's
    // header; an empty header removes it. If that line were absent, find would return npos and
    // replace would throw std::out_of_range.
    std::string request = ws::UpgradeRequest();
    const std::string usual = "Origin: https://pdv.example\r\n";
    request.replace(request.find(usual), usual.size(), c.header);
    client.SendRaw(request);
    // Accepted upgrades are read for exactly the length of the expected response, leaving the
    // connection open.
    if (c.upgraded) {
      EXPECT_EQ(client.ReadExactly(ws::ExpectedUpgradeResponse().size()),
                ws::ExpectedUpgradeResponse());
    } else {
      // Refused upgrades get a 403 with no body, and the connection is closed.
      EXPECT_EQ(client.ReadUntilClosed(),
                "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    }
  }
  // The log names a refused origin, and separately notes a missing one.
  EXPECT_NE(service.ServiceLog().find(
                "Conexão recusada: origem \"https://pagina.hostil\" fora de [server] "
                "allowed_origins."),
            std::string::npos);
  EXPECT_NE(service.ServiceLog().find("Conexão recusada: origem ausente"), std::string::npos);
}

}  // namespace

namespace {

// The README's signing snippets for a sales back end, in Node and in Python, each sign a token
// that opens a session on the running service, with the built-in key and with a shop's own.
TEST(Securing, TheReadmesSigningSnippetsOpenSessions) {
  // Each snippet is run with its interpreter on the claims and a key, and the token it prints must
  // open a session.
  const struct {
    const char* language;
    const char* runner;
    const char* snippet;
  } snippets[] = {
      {"Node", "node", "sign_token.mjs"},
      {"Python", "python3", "sign_token.py"},
  };
  // The claims are passed as one shell argument inside single quotes, so a quote inside them would
  // break the command.
  const std::string claims = SessionClaims().ToString();
  RunningService by_default;
  RunningService shop({.configuration = std::string("[security]\nshared_key=") + kShopKey});
  for (const auto& s : snippets) {
    SCOPED_TRACE(s.language);
    // A missing interpreter is a failure, not a skip, and the other language is still tried.
    if (std::system((std::string(s.runner) + " --version > /dev/null 2>&1").c_str()) != 0) {
      ADD_FAILURE() << s.runner << " is not installed";
      continue;
    }
    // Each service is paired with the key it expects: the built-in key spelled out for the default
    // service, and kShopKey for the shop's.
    for (const auto& [service, key] : {std::pair<const RunningService*, std::string>{
                                           &by_default, "Lp4Hx8Wd2Nq6Tz0Bc5Rk9Fm3Jv7Gs1Ya"},
                                       {&shop, kShopKey}}) {
      TempDir out;
      const std::string command = std::string(s.runner) + " " CORVANE_INTEGRATION_SNIPPETS "/" +
                                  s.snippet + " '" + claims + "' '" + key + "' > " +
                                  (out / "token").string();
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
      std::string token = ReadTextFile(out / "token");
      // Trailing CR and LF are trimmed, since either snippet may end its output with a line break.
      token.erase(token.find_last_not_of("\r\n") + 1);
      EXPECT_TRUE(StartsWith(Start(*service, token), kCreated));
    }
  }
}

}  // namespace
