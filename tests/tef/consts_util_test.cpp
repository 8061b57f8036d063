/*
 * Checks the engine's shared helpers against tables of inputs and expected results: the text name
 * of each enumerator, the messages of the error types, trimming, line splitting and joining, byte
 * escaping, integer parsing and zero padding. Each escaping case is checked both ways, so the
 * tables also pin the round trip.
 */
#include <gtest/gtest.h>

#include "YrCliSiTefConsts.h"
#include "YrCliSiTefErro.h"
#include "YrCliSiTefUtil.h"

namespace {

using Lines = std::vector<std::string>;

// Value i must name the i-th entry of `names`, so the list must follow declaration order with no
// gaps.
template <typename Enum>
void ExpectNames(const Lines& names) {
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(EnumName(static_cast<Enum>(i)), names[i]) << "value " << i;
  }
  // One past the last enumerator has no name and must come back as its number in decimal; for the
  // two-entry TYrCliSiTefTipoRelatorio, value 2 gives "2".
  EXPECT_EQ(EnumName(static_cast<Enum>(names.size())), std::to_string(names.size()));
}

TEST(EnumName, GivesEveryEnumeratorsName) {
  ExpectNames<TYrCliSiTefTipo>({"gpNenhum", "gpTefDial", "gpTefDisc", "gpHiperTef", "gpCliSiTef",
                                "gpTefGpu", "gpVeSPague", "gpBanese", "gpTefAuttar", "gpGoodCard",
                                "gpFoxWin", "gpCliDTEF", "gpPetrocard", "gpCrediShop",
                                "gpTicketCar", "gpConvCard"});
  ExpectNames<TYrCliSiTefOperacaoMensagem>(
      {"opmOK", "opmYesNo", "opmYesNoCustom", "opmExibirMsgOperador", "opmRemoverMsgOperador",
       "opmExibirMsgCliente", "opmRemoverMsgCliente", "opmDestaqueVia", "opmExcept", "opmQRCode"});
  ExpectNames<TYrCliSiTefOperacaoECF>({"opeAbreGerencial", "opeFechaGerencial", "opePulaLinhas",
                                       "opeSubTotalizaCupom", "opeFechaCupom", "opeFechaVinculado",
                                       "opeCancelaCupom", "opeImprimePagamentos"});
  ExpectNames<TYrCliSiTefTipoRelatorio>({"trGerencial", "trVinculado"});
  ExpectNames<TYrCliSiTefInfoECF>({"ineSubTotal", "ineEstadoECF", "ineTotalAPagar"});
  ExpectNames<TYrCliSiTefReqEstado>({"reqNenhum", "reqIniciando", "reqCriandoArquivo",
                                     "reqAguardandoResposta", "reqConferindoResposta",
                                     "reqFinalizada"});
  ExpectNames<TYrCliSiTefRespEstado>(
      {"respNenhum", "respAguardandoResposta", "respProcessando", "respConcluida"});
  ExpectNames<TYrCliSiTefCliSiTefOperacaoCampo>(
      {"tcString", "tcCurrency", "tcCMC7", "tcBarCode", "tcSeguranca"});
  ExpectNames<TYrCliSiTefRespParceladoPor>({"parcNenhum", "parcADM", "parcLoja"});
  ExpectNames<TYrCliSiTefRespTipoOperacao>({"opOutras", "opAvista", "opParcelado", "opPreDatado"});
}

// `check` takes the base class, so each call only compiles if that error type descends from
// EYrCliSiTefErro; the last line also requires std::runtime_error as an ancestor.
TEST(EYrCliSiTefErro, DescendantsAreEngineErrorsWithTheirMessage) {
  const auto check = [](const EYrCliSiTefErro& error) { return std::string(error.what()); };
  EXPECT_EQ(check(EYrCliSiTefGPNaoResponde("a")), "a");
  EXPECT_EQ(check(EYrCliSiTefGPNaoInicializado("b")), "b");
  EXPECT_EQ(check(EYrCliSiTefSTSInvalido("c")), "c");
  EXPECT_EQ(check(EYrCliSiTefArquivo("d")), "d");
  EXPECT_EQ(check(EYrCliSiTefECF("ECF não está LIVRE")), "ECF não está LIVRE");
  EXPECT_THROW(throw EYrCliSiTefECF("x"), std::runtime_error);
}

// Bytes at or below blank are stripped, but a high byte such as \xE7 is kept, so accented text is
// not cut.
TEST(Trim, RemovesBlanksAndControlBytesAtBothEnds) {
  EXPECT_EQ(Trim(" \t\r\n a b \x01"), "a b");
  EXPECT_EQ(Trim("\xE7 "), "\xE7");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(Trim(""), "");
}

// CR LF counts as one break, and a lone CR or LF as one each, so "a\n\rb" has an empty middle
// line. A final break adds no empty last line, so JoinLinesCrLf, which ends every line with CR LF,
// splits back into the same lines.
TEST(SplitLines, BreaksAtCrLfCrOrLf) {
  struct Case {
    std::string text;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\n\rb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"a\r\n\r\n", {"a", ""}},
      {"a\r\r\nb", {"a", "", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << c.text;
  EXPECT_EQ(JoinLinesCrLf({"a", "", "b"}), "a\r\n\r\nb\r\n");
  EXPECT_EQ(JoinLinesCrLf({}), "");
}

// Bytes below blank or from 0x80 up become \x plus two upper-case hex digits; 0x7F stays. A
// backslash is escaped only before a lower-case x, so a Windows path or "\X41" passes unchanged.
TEST(EscapeBytes, EscapesControlAndHighBytesAndBackslashX) {
  struct Case {
    std::string plain;
    std::string escaped;
  } cases[] = {
      {"abc", "abc"},
      {"a\nb", "a\\x0Ab"},
      {"\xE7\xE3", "\\xE7\\xE3"},
      {std::string("\0", 1), "\\x00"},
      {"\x7F\x80\xFF", "\x7F\\x80\\xFF"},
      {"C:\\dir", "C:\\dir"},
      {"\\x41", "\\x5Cx41"},
      {"\\x", "\\x5Cx"},
      {"\\X41", "\\X41"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeBytes(c.plain), c.escaped) << c.escaped;
    EXPECT_EQ(UnescapeBytes(c.escaped), c.plain) << c.escaped;
  }
}

// All 256 byte values and backslash runs must round-trip, and the escaped text must hold no CR or
// LF, so it fits on one line of a file.
TEST(EscapeBytes, EveryValueSurvivesTheRoundTrip) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  for (const std::string& value :
       {all, std::string("\\x\\x\\xZZ\\x4"), std::string("\\\\xx\\x0"), std::string("\\")}) {
    const std::string escaped = EscapeBytes(value);
    EXPECT_EQ(escaped.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(UnescapeBytes(escaped), value) << escaped;
  }
}

// Lower-case hex is read too; a pair that is not hex becomes one blank, while a cut-off "\x",
// "\x4" or final backslash is kept as written.
TEST(UnescapeBytes, TurnsBadPairsIntoBlanksAndKeepsShortTails) {
  struct Case {
    const char* escaped;
    const char* plain;
  } cases[] = {
      {"\\x4a\\x4A", "JJ"}, {"a\\xZZb", "a b"}, {"\\xG1", " "},
      {"\\x4", "\\x4"},     {"\\x", "\\x"},     {"end\\", "end\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(UnescapeBytes(c.escaped), c.plain) << c.escaped;
}

// Blanks around the number are allowed, and "$" or "0x" mark hex. An empty text, trailing letters
// or a value beyond int range give the default.
TEST(StrToIntDef, ReadsDecimalAndHexOrGivesTheDefault) {
  struct Case {
    const char* text;
    int value;
  } cases[] = {{"12", 12}, {" -3 ", -3}, {"$10", 16},       {"0x10", 16},
               {"", -1},   {"1a", -1},   {"9999999999", -1}};
  for (const auto& c : cases) EXPECT_EQ(StrToIntDef(c.text, -1), c.value) << c.text;
}

// The width counts digits only; the sign goes in front, and longer numbers are never cut.
TEST(ZeroPadded, PadsDigitsAfterTheSign) {
  EXPECT_EQ(ZeroPadded(5, 3), "005");
  EXPECT_EQ(ZeroPadded(-5, 3), "-005");
  EXPECT_EQ(ZeroPadded(12345, 3), "12345");
  EXPECT_EQ(ZeroPadded(0, 2), "00");
}

}  // namespace
