#include <gtest/gtest.h>

#include <algorithm>

#include "base64.h"
#include "fake_client_channel.h"
#include "fake_lp.h"
#include "ntDmSitef.h"
#include "temp_dir.h"
#include "test_processes.h"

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

  // The documents waiting to be printed in the base directory.
  std::vector<std::filesystem::path> PrintFiles() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      if (entry.path().filename().string().rfind("Temp", 0) == 0) files.push_back(entry.path());
    }
    return files;
  }

  // The arguments lp got for one document of its own: "-d", the printer, a file of this print.
  void ExpectPrinted(const std::string& arguments) const {
    const std::string prefix = "-d\nHP \"Laser\" ; rm -rf /\n" + (dir_ / "Temp-").string();
    EXPECT_EQ(arguments.rfind(prefix, 0), 0u) << arguments;
    EXPECT_EQ(arguments.substr(arguments.size() - 5), ".pdf\n") << arguments;
  }

  TempDir dir_;
  TempDir bin_;
  platform::ProfileFile config_;
  FakeLp lp_;
  FakeClientChannel channel_;
  std::unique_ptr<TDmSitef> dm_;
};

const std::string kDocument = std::string("%PDF-1.4\n\x00\xFF\x80 binary\n%%EOF", 26);

// `bytes` in standard base64, padded.
std::string StandardBase64(const std::string& bytes) {
  std::string encoded = platform::Base64UrlEncode(bytes);
  std::replace(encoded.begin(), encoded.end(), '-', '+');
  std::replace(encoded.begin(), encoded.end(), '_', '/');
  while (encoded.size() % 4 != 0) encoded += '=';
  return encoded;
}

TEST_F(PrintTest, PrintsTheDecodedDocumentSilentlyWithoutASession) {
  // Standard base64 behind a data-URL header, broken into lines with CR LF.
  const std::string encoded = StandardBase64(kDocument);
  std::string data = "data:application/pdf;base64,";
  for (size_t i = 0; i < encoded.size(); i += 20) data += encoded.substr(i, 20) + "\\r\\n";

  EXPECT_EQ(Route(PrintRequest(data)), Replies{});
  ExpectPrinted(lp_.WaitForArguments());
  EXPECT_EQ(lp_.PrintedBytes(), kDocument);
  // Once lp has it, the document goes.
  EXPECT_TRUE(Eventually([&] { return PrintFiles().empty(); }));
}

// Every print has a file of its own: a printer command that reads its file late still prints the
// document it was given, and the next print never overwrites it.
TEST_F(PrintTest, PrintsBackToBackNeverSwapDocuments) {
  lp_.ReadLate("0.3");
  std::vector<std::string> documents;
  for (int i = 0; i < 10; ++i) {
    documents.push_back("%PDF-1.4 document " + std::to_string(i));
    EXPECT_EQ(Route(PrintRequest(StandardBase64(documents.back()))), Replies{});
  }
  std::sort(documents.begin(), documents.end());
  EXPECT_TRUE(Eventually([&] { return lp_.PrintedDocuments().size() == documents.size(); }));
  EXPECT_EQ(lp_.PrintedDocuments(), documents);
  EXPECT_TRUE(Eventually([&] { return PrintFiles().empty(); }));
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

// Only PDF documents reach the printer: anything else sent as "pdf" is a conversion error, and
// nothing is printed or left behind.
TEST_F(PrintTest, WhatIsNoPdfIsNeverPrinted) {
  const struct {
    const char* what;
    std::string data;
    const char* reason;
  } cases[] = {
      {"nothing after the header", "data:application/pdf;base64,",
       "O arquivo n\\u00E3o \\u00E9 um PDF."},
      {"PostScript", StandardBase64("%!PS-Adobe-3.0\n(PAGUE AO PORTADOR) show showpage\n"),
       "O arquivo n\\u00E3o \\u00E9 um PDF."},
      {"a printer-language prefix far before the mark",
       StandardBase64("\x1b%-12345X@PJL ENTER LANGUAGE=PCL\r\n" + std::string(1100, ' ') +
                      "%PDF-1.4"),
       "O arquivo n\\u00E3o \\u00E9 um PDF."},
      {"a number", "12345678", "O arquivo n\\u00E3o \\u00E9 um PDF."},
      {"more than 32 MiB", StandardBase64("%PDF-1.4\n" + std::string(32 * 1024 * 1024, 'x')),
       "O arquivo passa de 32 MiB."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Route(PrintRequest(c.data)),
              (Replies{Error(std::string("Erro na convers\\u00E3o do arquivo: ") + c.reason),
                       Error("Arquivo convertido n\\u00E3o localizado.")}))
        << c.what;
  }
  EXPECT_TRUE(PrintFiles().empty());
  EXPECT_FALSE(lp_.Ran());
  // A PDF after a few bytes of something else, as PDF readers accept it, prints.
  EXPECT_EQ(Route(PrintRequest(StandardBase64("\r\n%PDF-1.7\n%%EOF"))), Replies{});
  ExpectPrinted(lp_.WaitForArguments());
  EXPECT_EQ(lp_.PrintedBytes(), "\r\n%PDF-1.7\n%%EOF");
}

// A document of many pieces of decoding prints whole in every form a page sends it, also when a
// line break comes only after its first piece; a fault far into it prints nothing and leaves no
// part of it behind.
TEST_F(PrintTest, ALargeDocumentPrintsWholeInEveryForm) {
  const auto document = [](char filler) {
    std::string bytes = "%PDF-1.4\n";
    for (size_t i = 0; bytes.size() < 3 * platform::kBase64PieceSize + 100; ++i) {
      bytes += static_cast<char>(i % 7 == 0 ? filler : i * 13 % 256);
    }
    return bytes;
  };
  const auto with_breaks = [](const std::string& encoded, size_t every) {
    std::string data;
    for (size_t i = 0; i < encoded.size(); i += every) data += encoded.substr(i, every) + "\\r\\n";
    return data;
  };
  const size_t piece_characters = platform::kBase64PieceSize / 3 * 4;
  const struct {
    const char* what;
    std::string bytes;
    std::string data;
  } cases[] = {
      {"bare base64", document('a'), StandardBase64(document('a'))},
      {"a data-URL header and lines of 76", document('b'),
       "data:application/pdf;base64," + with_breaks(StandardBase64(document('b')), 76)},
      {"a break only after the first piece", document('c'),
       with_breaks(StandardBase64(document('c')), piece_characters + 4)},
  };
  std::vector<std::string> printed;
  for (const auto& c : cases) {
    EXPECT_EQ(Route(PrintRequest(c.data)), Replies{}) << c.what;
    printed.push_back(c.bytes);
  }
  std::sort(printed.begin(), printed.end());
  EXPECT_TRUE(Eventually([&] { return lp_.PrintedDocuments().size() == printed.size(); }))
      << lp_.PrintedDocuments().size();
  EXPECT_TRUE(lp_.PrintedDocuments() == printed);  // megabytes: not written out when they differ

  std::string faulty = StandardBase64(document('d'));
  faulty[2 * piece_characters + 10] = '*';
  EXPECT_EQ(Route(PrintRequest(faulty)),
            (Replies{Error("Erro na convers\\u00E3o do arquivo: Os dados n\\u00E3o est\\u00E3o em "
                           "base64 v\\u00E1lido."),
                     Error("Arquivo convertido n\\u00E3o localizado.")}));
  EXPECT_TRUE(Eventually([&] { return PrintFiles().empty(); }));
}

TEST_F(PrintTest, AFailedConversionPrintsNothingAndLeavesNoFile) {
  EXPECT_EQ(Route(PrintRequest("QQ=!")),
            (Replies{Error("Erro na convers\\u00E3o do arquivo: Os dados n\\u00E3o est\\u00E3o em "
                           "base64 v\\u00E1lido."),
                     Error("Arquivo convertido n\\u00E3o localizado.")}));
  EXPECT_TRUE(PrintFiles().empty());
  EXPECT_FALSE(lp_.Ran());
}

TEST_F(PrintTest, ATempFileThatCannotBeWrittenIsAConversionError) {
  DataModuleEnvironment environment;
  environment.base_dir = dir_ / "missing";  // no folder to write the document in
  environment.config = &config_;
  dm_ = std::make_unique<TDmSitef>(environment);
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
  EXPECT_TRUE(PrintFiles().empty());
  EXPECT_FALSE(lp_.Ran());
}

}  // namespace

namespace {

// Sleeping moves the test's clock, and is noted.
class NotingSleeper final : public platform::Sleeper {
 public:
  explicit NotingSleeper(platform::FixedClock& clock) : clock_(clock) {}
  void Sleep(std::chrono::milliseconds duration) const override {
    slept.push_back(duration.count());
    clock_.Set(clock_.Now() + duration);
  }
  mutable std::vector<long long> slept;

 private:
  platform::FixedClock& clock_;
};

// A page flooding the route gets the printer once every half second: each further document waits
// its turn (logged), whichever connection sends it.
TEST_F(PrintTest, DocumentsTakeTurnsAtThePrinter) {
  platform::FixedClock clock(std::chrono::system_clock::now());
  NotingSleeper sleeper(clock);
  std::vector<std::string> log;
  DataModuleEnvironment environment;
  environment.base_dir = dir_.path();
  environment.executable_path = CORVANE_SERVICE_EXE;
  environment.config = &config_;
  environment.clock = &clock;
  environment.sleeper = &sleeper;
  environment.log = [&log](const std::string& line) { log.push_back(line); };
  dm_ = std::make_unique<TDmSitef>(environment);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Route(PrintRequest(StandardBase64(kDocument))), Replies{});
  EXPECT_EQ(sleeper.slept, (std::vector<long long>{500, 500}));
  const auto waits = std::count_if(log.begin(), log.end(), [](const std::string& line) {
    return line == "Impress\xC3\xA3o aguardando a vez da impressora: 500 ms";
  });
  EXPECT_EQ(waits, 2);
  // A document after a pause goes at once.
  clock.Set(clock.Now() + std::chrono::seconds(5));
  EXPECT_EQ(Route(PrintRequest(StandardBase64(kDocument))), Replies{});
  EXPECT_EQ(sleeper.slept.size(), 2u);
}

}  // namespace
