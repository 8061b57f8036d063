#include <gtest/gtest.h>

#include <algorithm>

#include "base64.h"
#include "fake_client_channel.h"
#include "fake_lp.h"
#include "ntDmSitef.h"
#include "temp_dir.h"

namespace {

using Replies = std::vector<std::string>;

std::string Error(const std::string& escaped_message) {
  return "{\"type\":\"error\",\"message\":\"" + escaped_message + "\"}";
}

std::string PrintRequest(const std::string& data, const std::string& file_type = "pdf") {
  return R"({"route":"/print","type":"print","data":")" + data + R"(","file_type":")" + file_type +
         "\"}";
}

class PrintTest : public ::testing::Test {
 protected:
  PrintTest() : config_(dir_ / "SvcCorvaneSiTef.ini"), lp_(bin_.path()) {
    WriteTextFile(dir_ / "SvcCorvaneSiTef.ini", "[sitef]\nprinter=HP \"Laser\" ; rm -rf /\n");
    DataModuleEnvironment environment;
    environment.base_dir = dir_.path();
    environment.executable_path = CORVANE_SERVICE_EXE;
    environment.config = &config_;
    dm_ = std::make_unique<TDmSitef>(environment);
  }

  Replies Route(const std::string& message) {
    dm_->RouteTargeting(message, channel_);
    return channel_.TakeSent();
  }

  TempDir dir_;
  TempDir bin_;
  platform::ProfileFile config_;
  FakeLp lp_;
  FakeClientChannel channel_;
  std::unique_ptr<TDmSitef> dm_;
};

const std::string kDocument = std::string("%PDF-1.4\n\x00\xFF\x80 binary\n%%EOF", 26);

TEST_F(PrintTest, PrintsTheDecodedDocumentSilentlyWithoutASession) {
  // Standard base64 behind a data-URL header, broken into lines with CR LF.
  std::string encoded = platform::Base64UrlEncode(kDocument);
  std::replace(encoded.begin(), encoded.end(), '-', '+');
  std::replace(encoded.begin(), encoded.end(), '_', '/');
  while (encoded.size() % 4 != 0) encoded += '=';
  std::string data = "data:application/pdf;base64,";
  for (size_t i = 0; i < encoded.size(); i += 20) data += encoded.substr(i, 20) + "\\r\\n";

  EXPECT_EQ(Route(PrintRequest(data)), Replies{});
  EXPECT_EQ(lp_.WaitForArguments(),
            "-d\nHP \"Laser\" ; rm -rf /\n" + (dir_ / "Temp.pdf").string() + "\n");
  EXPECT_EQ(lp_.PrintedBytes(), kDocument);
  EXPECT_EQ(ReadTextFile(dir_ / "Temp.pdf"), kDocument);
}

TEST_F(PrintTest, FailureTable) {
  const struct {
    std::string request;
    Replies replies;
  } cases[] = {
      {R"({"route":"/print","data":"QQ==","file_type":"pdf"})",
       {Error("Campo type nao encontrado.")}},
      {R"({"route":"/print","type":"Print","data":"QQ==","file_type":"pdf"})",
       {Error("Campo type diferente de print.")}},
      {R"({"route":"/print","type":"print","file_type":"pdf"})",
       {Error("Campo data nao encontrado.")}},
      {PrintRequest(" \\r\\n\\t "), {Error("Campo \\\"data\\\" n\\u00E3o foi preenchido.")}},
      {R"({"route":"/print","type":"print","data":"QQ=="})",
       {Error("Erro ao imprimir: Campo file_type nao encontrado.")}},
      {PrintRequest("QQ==", "PDF"),
       {Error("Tipo do arquivo inv\\u00E1lido. Valor permitido [pdf]")}},
      {PrintRequest("not*base64"),
       {Error("Erro na convers\\u00E3o do arquivo: Os dados n\\u00E3o est\\u00E3o em base64 "
              "v\\u00E1lido."),
        Error("Arquivo convertido n\\u00E3o localizado.")}},
  };
  for (const auto& c : cases) EXPECT_EQ(Route(c.request), c.replies) << c.request;
  EXPECT_FALSE(lp_.Ran());
}

TEST_F(PrintTest, DataEmptyAfterCleaningPrintsAnEmptyFile) {
  EXPECT_EQ(Route(PrintRequest("data:application/pdf;base64,")), Replies{});
  EXPECT_EQ(lp_.WaitForArguments(),
            "-d\nHP \"Laser\" ; rm -rf /\n" + (dir_ / "Temp.pdf").string() + "\n");
  EXPECT_EQ(ReadTextFile(dir_ / "Temp.pdf"), "");
}

TEST_F(PrintTest, AFailedConversionNeverPrintsAnEarlierDocument) {
  WriteTextFile(dir_ / "Temp.pdf", "someone else's document");
  EXPECT_EQ(Route(PrintRequest("QQ=!")),
            (Replies{Error("Erro na convers\\u00E3o do arquivo: Os dados n\\u00E3o est\\u00E3o em "
                           "base64 v\\u00E1lido."),
                     Error("Arquivo convertido n\\u00E3o localizado.")}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Temp.pdf"));
  EXPECT_FALSE(lp_.Ran());
}

TEST_F(PrintTest, ATempFileThatCannotBeWrittenIsAConversionError) {
  WriteTextFile(dir_ / "Temp.pdf" / "blocker", "x");  // a folder where the file should be
  const Replies replies = Route(PrintRequest("QQ=="));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(
      replies[0].rfind(R"({"type":"error","message":"Erro na convers\u00E3o do arquivo: )", 0), 0u)
      << replies[0];
  EXPECT_EQ(replies[1], Error("Arquivo convertido n\\u00E3o localizado."));
  EXPECT_FALSE(lp_.Ran());
}

TEST_F(PrintTest, RefusesWithoutAPrinterOrWithoutLp) {
  WriteTextFile(dir_ / "SvcCorvaneSiTef.ini", "[sitef]\npdv_number=1\n");
  EXPECT_EQ(Route(PrintRequest("QQ==")), Replies{Error("Impressora n\\u00E3o definida.")});
  WriteTextFile(dir_ / "SvcCorvaneSiTef.ini", "[SITEF]\nPRINTER=x\n");
  TempDir empty;
  const std::string saved = getenv("PATH");
  setenv("PATH", empty.path().c_str(), 1);
  const Replies replies = Route(PrintRequest("QQ=="));
  setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(replies, Replies{Error("lp n\\u00E3o localizado.")});
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Temp.pdf"));
  EXPECT_FALSE(lp_.Ran());
}

}  // namespace
