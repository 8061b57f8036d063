// Scenario texts as the engine receives them: 8-bit (Latin-1) bytes written \xNN, and messages
// as long as the dialogue buffer holds.
#include <string>
#include <vector>

#include "sim_fixture.h"

namespace clisitef_sim_test {
namespace {

using TextTest = SimTest;

// A scenario whose function 1 hands out `literal` (the JSON text between the quotes) and then
// ends with it in the buffer.
std::string Showing(const std::string& literal) {
  // The literal goes into the JSON unchanged, twice: as the command-3 step's text and as the final
  // step's text, so the first Next shows it and the second ends with result 0.
  return WithFunctions(R"({"1": {"steps": [{"command": 3, "text": ")" + literal +
                       R"("}, {"final": 0, "text": ")" + literal + R"("}]}})");
}

// `text` as a JSON string body, every byte outside printable ASCII written \xNN.
std::string Escaped(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes, bytes above 0x7E, quotes and backslashes all become \xNN, so any byte string
    // yields a valid string body; for example 0xE7 gives kHex[14] and kHex[7], that is \xE7.
    if (byte < 0x20 || byte > 0x7E || c == '"' || c == '\\') {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

TEST_F(TextTest, LatinBytesWrittenAsEscapes) {
  const struct {
    const char* literal;
    std::string bytes;
  } cases[] = {
      {R"(Transa\xE7\xE3o aprovada)", "Transa\xE7\xE3o aprovada"},
      {R"(\xe7 lower-case digits)", "\xE7 lower-case digits"},
      {R"(\x41\x62)", "Ab"},
      {R"(a\x22b\x5Cc)", "a\"b\\c"},
      {R"(linha\x0Aoutra\x09fim)", "linha\noutra\tfim"},
      {R"(\\xE7)", "\\xE7"},
      {R"(\u00e7)", "\xC3\xA7"},
  };
  for (const auto& c : cases) {
    UseScenario(Showing(c.literal));
    ASSERT_EQ(Configure(), 0) << c.literal;
    Backend backend;
    ASSERT_EQ(backend.Start(1), clisitef_sim::kContinue) << c.literal;
    EXPECT_EQ(backend.Next().buffer, c.bytes) << c.literal;
    const Step final = backend.Next();
    EXPECT_EQ(final.result, 0) << c.literal;
    EXPECT_EQ(final.buffer, c.bytes) << c.literal;
  }
  UseScenario(Showing(R"(Transa\xE7\xE3o)"));
  ASSERT_EQ(Configure(), 0);
  Backend backend;
  ASSERT_EQ(backend.Start(1), clisitef_sim::kContinue);
  // Cleared after Start so the journal holds the single continue line, which writes the bytes back
  // as \xNN.
  ClearJournal();
  backend.Next();
  EXPECT_EQ(Journal(), std::vector<std::string>{
                           "ContinuaFuncaoSiTefInterativo(Buffer=\"\", TamanhoBuffer=20001, "
                           "Continua=0) = 10000 -> ProximoComando=3 TipoCampo=-1 TamanhoMinimo=0 "
                           "TamanhoMaximo=0 Buffer=\"Transa\\xE7\\xE3o\""});
}

TEST_F(TextTest, EscapesAreOnlyReadInsideStrings) {
  // The comments come before the document; quotes and escapes inside them are not read as strings.
  UseScenario("// a comment with \"quotes\" and \\xZZ\n/* \"\\x */ " + Showing(R"(\x41)"));
  ASSERT_EQ(Configure(), 0);
  Backend backend;
  ASSERT_EQ(backend.Start(1), clisitef_sim::kContinue);
  EXPECT_EQ(backend.Next().buffer, "A");
}

// Columns count the file's bytes, each \xNN as four: in the first case the stray x is column 23,
// and in the second the reported column 17 is the backslash of \xEG.
TEST_F(TextTest, ErrorsAreWhereTheFileHasThem) {
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"pinpad": "\xE7\xE7" x})",
       "line 1, column 23: Missing a comma or '}' after an object member."},
      {R"({"pinpad": "\xE7\xEG"})", "line 1, column 17: Invalid escape character in string."},
  };
  for (const auto& c : cases) {
    const std::string path = UseScenario(c.json);
    ClearJournal();
    EXPECT_EQ(Configure(), clisitef_sim::kConfigBrokenLibrary) << c.json;
    EXPECT_EQ(Journal().front(), "# scenario error: " + path + ": " + c.message) << c.json;
  }
}

TEST_F(TextTest, MessageAsLongAsTheBufferIsHandedOutWhole) {
  std::string message;
  // Latin-1 bytes, quotes and newlines make every escaping path show up in the full-size message.
  while (message.size() < 20000)
    message += "Transa\xE7\xE3o aprovada, linha \"" + std::to_string(message.size()) + "\"\n";
  message.resize(20000);
  UseScenario(Showing(Escaped(message)));
  ASSERT_EQ(Configure(), 0);
  Backend backend;
  ASSERT_EQ(backend.Start(1), clisitef_sim::kContinue);
  const Step step = backend.Next();
  EXPECT_EQ(step.buffer.size(), 20000u);
  EXPECT_EQ(step.buffer, message);
  const Step final = backend.Next();
  EXPECT_EQ(final.result, 0);
  EXPECT_EQ(final.buffer, message);

  // One byte more does not fit the buffer with its terminating zero.
  const std::string path = UseScenario(Showing(Escaped(message + "!")));
  ClearJournal();
  EXPECT_EQ(Configure(), clisitef_sim::kConfigBrokenLibrary);
  EXPECT_EQ(Journal().front(),
            "# scenario error: " + path + ": functions.1.steps[0].text: longer than 20000 bytes");
}

}  // namespace
}  // namespace clisitef_sim_test
