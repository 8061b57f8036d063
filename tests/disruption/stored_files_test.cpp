// What a power cut, a person or another program leaves in the backup folder, met by the next start
// of the service: a whole backup is recovered and reported once, under its own sale; anything else
// is set aside ("….invalido", a warning in the TEF log), never reported, never posted, and the next
// sale goes on as if it were not there.
#include <filesystem>

#include "disruption_fixture.h"

namespace disruption {
namespace {

// A backup of an approved credit payment of 12,50 for sale 77, as the engine writes it.
std::string Backup(bool confirmed) {
  std::string text =
      "100-000 = 0200\r\n"
      "105-000 = 20261201100000\r\n"
      "121-000 = VIA CLIENTE\r\n"
      "133-000 = 000777\r\n"
      "134-000 = 000777\r\n"
      "135-000 = 654321\r\n"
      "2021-000 = 411111******1111\r\n";
  if (confirmed) text += "899-001 = S\r\n";
  text +=
      "899-002 = 02\r\n"
      "899-005 = 77\r\n"
      "899-100 = CRT\r\n"
      "899-101 = 77\r\n"
      "899-102 = 77\r\n"
      "899-103 = 1250\r\n";
  return text;
}

std::string Utf16(const std::string& text) {
  std::string wide = "\xFF\xFE";
  for (char c : text) wide += std::string{c, '\0'};
  return wide;
}

std::string RandomBytes() {
  std::string bytes;
  unsigned state = 12345;
  for (int i = 0; i < 300; ++i) {
    state = state * 1103515245u + 12345u;
    bytes += static_cast<char>(state >> 16);
  }
  return bytes;
}

class StoredFiles : public ServiceFixture, public ::testing::Test {
 protected:
  std::filesystem::path TefFolder() const { return service_->BaseDir() / "TEF"; }

  std::string TefLog() const {
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(
             service_->BaseDir() / "Log", std::filesystem::directory_options::none)) {
      if (entry.path().filename().string().rfind("TEF-", 0) == 0) {
        text += ReadTextFile(entry.path());
      }
    }
    return text;
  }
};

TEST_F(StoredFiles, OnlyAWholeBackupIsRecoveredAndAnythingElseIsSetAside) {
  const std::string whole = Backup(true);
  const struct {
    const char* what;
    std::string content;
    bool recovered;
  } cases[] = {
      {"an empty file", "", false},
      {"a backup cut short", whole.substr(0, whole.size() / 2), false},
      {"random bytes", RandomBytes(), false},
      {"a backup in UTF-16", Utf16(whole), false},
      {"unknown keys only", "Chave = valor\r\n[secao]\r\n000 = 1\r\n", false},
      {"a backup without its value",
       Backup(true).replace(whole.find("899-103 = 1250"), 14, "899-103 = 0"), false},
      {"a confirmed backup", whole, true},
      {"an unconfirmed backup", Backup(false), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartService();
    std::filesystem::create_directories(TefFolder());
    const std::filesystem::path stored = TefFolder() / "YrCliSiTef_CliSiTef_001.tef";
    WriteTextFile(stored, c.content);
    const size_t posted_before = PostedEntries(back_end_).size();

    std::string session;
    auto client = Cashier(session, 16);
    client->SendText(PaymentRequest(session, "3", "12,50", 16));
    std::vector<std::string> results;
    for (int i = 0; i < 3; ++i) {
      const std::string last = AnswerPrompts(*client, {"result", "error"}).back();
      results.push_back(last);
      if (last.find(R"("sale_id":16)") != std::string::npos || MessageType(last) == "error") break;
    }
    AwaitOperationEnd(*client);

    // The sale itself is approved, whatever was on disk.
    ASSERT_FALSE(results.empty());
    EXPECT_NE(results.back().find(R"("status":"approved")"), std::string::npos) << results.back();
    EXPECT_NE(results.back().find(R"("sale_id":16)"), std::string::npos) << results.back();
    std::vector<json::Object> posted = PostedEntries(back_end_);
    posted.erase(posted.begin(), posted.begin() + static_cast<std::ptrdiff_t>(posted_before));
    if (c.recovered) {
      // Reported once, first, under its own sale, with its NSU and value.
      ASSERT_EQ(results.size(), 2u);
      EXPECT_NE(results[0].find(R"("sale_id":77)"), std::string::npos) << results[0];
      EXPECT_NE(results[0].find(R"("nsu_code":"000777")"), std::string::npos) << results[0];
      EXPECT_NE(results[0].find(R"("transaction_value":12.5)"), std::string::npos) << results[0];
      ASSERT_EQ(posted.size(), 2u);
      EXPECT_EQ(Member(posted[0], "sale_id"), "77");
      EXPECT_FALSE(std::filesystem::exists(stored.string() + ".invalido"));
    } else {
      EXPECT_EQ(results.size(), 1u) << results.front();
      ASSERT_EQ(posted.size(), 1u);
      EXPECT_TRUE(std::filesystem::exists(stored.string() + ".invalido"));
      EXPECT_EQ(ReadTextFile(stored.string() + ".invalido"), c.content);
      EXPECT_NE(TefLog().find("Aviso: arquivo de backup inv"), std::string::npos) << TefLog();
    }
    EXPECT_EQ(Member(posted.back(), "sale_id"), "16");
    EXPECT_FALSE(std::filesystem::exists(stored));
    EXPECT_TRUE(BackupFiles().empty());
    service_.reset();
  }
}

}  // namespace
}  // namespace disruption
