// The library's texts are 8-bit (Latin-1): through the running service its menus, messages and
// receipts reach the browser as the same characters in UTF-8, a menu answered with an accented
// option ("1:Crédito", "2:Não") still names that option to the library, and a message as long as
// the dialogue buffer holds (20,000 bytes) is carried whole.
#include <algorithm>

#include "disruption_fixture.h"

namespace disruption {
namespace {

// `latin1` written for the stand-in's scenario: bytes above 0x7F as \xNN.
std::string ScenarioText(const std::string& latin1) {
  std::string text;
  for (const unsigned char byte : latin1) {
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      text += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 0x0F];
    }
  }
  return text;
}

std::string Utf8(const std::string& latin1) {
  std::string text;
  for (const unsigned char byte : latin1) {
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

// 20,000 bytes: the dialogue buffer without its terminating zero.
std::string LongMessage() {
  std::string text =
      "In\xED"
      "cio:";
  while (text.size() < 20000 - 4) text += " Cr\xE9";
  text.resize(20000 - 4);
  return text + " fim";
}

constexpr char kPlan[] =
    "Cr\xE9"
    "dito \xE0 vista";
constexpr char kNotice[] = "Transa\xE7\xE3o em an\xE1lise";

std::string Scenario() {
  return R"({"functions": {"3": {"steps": [
      {"command": 4, "text": "Forma de pagamento"},
      {"command": 21, "text": "1:D\xE9bito;2:Cr\xE9dito;", "answers": {"2": "credit"}, "next": 5},
      {"label": "credit", "command": 21, "text": "1:Sim;2:N\xE3o;", "answers": {"2": "notice"},
       "next": 5},
      {"label": "notice", "command": 3, "text": ")" +
         ScenarioText(kNotice) + R"("},
      {"command": 3, "text": ")" +
         ScenarioText(LongMessage()) + R"("},
      {"fields": {"100": "0200", "101": "CREDITO", "102": ")" +
         ScenarioText(kPlan) + R"(", "105": "20261201100000",
                  "121": "VIA CLIENTE\n)" +
         ScenarioText(kPlan) + R"(", "122": "VIA LOJA\n)" + ScenarioText(kPlan) +
         R"(", "133": "000321", "134": "000321", "135": "654321"}},
      {"final": 0}]}}})";
}

class LibraryTexts : public ServiceFixture, public ::testing::Test {
 protected:
  LibraryTexts() { StartService(Scenario()); }
};

TEST_F(LibraryTexts, ReachTheBrowserAsUtf8AndAccentedAnswersStillMatch) {
  std::string session;
  auto client = Cashier(session);
  client->SendText(PaymentRequest(session, "3", "12,50"));
  std::vector<std::string> messages;
  std::vector<json::Object> objects;
  // The menus as the browser must see them; the cashier chooses each second option by its text.
  const std::vector<std::vector<std::string>> menus = {{Utf8("1:D\xE9"
                                                             "bito"),
                                                        Utf8("2:Cr\xE9"
                                                             "dito")},
                                                       {"1:Sim", Utf8("2:N\xE3o")}};
  size_t menus_seen = 0;
  for (;;) {
    messages.push_back(client->ReadText(std::chrono::seconds(60)));
    const auto message = json::ParseObject(messages.back());
    ASSERT_TRUE(message) << messages.back();
    objects.push_back(*message);
    const std::string type = MessageType(messages.back());
    if (type == "result" || type == "error") break;
    if (type == "menu") {
      ASSERT_LT(menus_seen, menus.size()) << Joined(messages);
      std::vector<std::string> options;
      for (const json::Value& option : *message->Find("options")->AsArray()) {
        options.push_back(option.Text());
      }
      EXPECT_EQ(options, menus[menus_seen]);
      client->SendText(R"({"route":"/transaction","type":"menu","response":")" +
                       menus[menus_seen++][1] + "\"}");
    } else if (const std::string answer = CashierAnswer(*message, ""); !answer.empty()) {
      client->SendText(answer);
    }
  }
  AwaitOperationEnd(*client);
  ASSERT_NE(messages.back().find(R"("status":"approved")"), std::string::npos) << Joined(messages);
  EXPECT_EQ(menus_seen, menus.size());

  std::vector<std::string> shown;
  std::vector<std::string> receipt_lines;
  for (const json::Object& object : objects) {
    if (Member(object, "type") == "message") shown.push_back(Member(object, "message"));
    if (Member(object, "type") != "receipt") continue;
    for (const json::Value& line : *object.Find("data")->AsArray()) {
      receipt_lines.push_back(line.Text());
    }
  }
  EXPECT_NE(std::find(shown.begin(), shown.end(), Utf8(kNotice)), shown.end());
  const std::string long_message = Utf8(LongMessage());
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const std::string& text) {
    return text == long_message;
  })) << "the 20,000-byte message did not arrive whole";
  EXPECT_NE(std::find(receipt_lines.begin(), receipt_lines.end(), Utf8(kPlan)),
            receipt_lines.end());

  // The library got the options' codes, and the back end the description in UTF-8.
  const std::string journal = JournalText();
  EXPECT_NE(
      journal.find(R"(Buffer="2", TamanhoBuffer=20001, Continua=0) = 10000 -> ProximoComando=21)"),
      std::string::npos)
      << journal.substr(0, 4000);
  const std::vector<json::Object> posted = PostedEntries(back_end_);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(Member(posted[0], "payment_method_description"), Utf8(kPlan));
  EXPECT_EQ(Tally().confirmed, 1) << Tally();
}

}  // namespace
}  // namespace disruption
