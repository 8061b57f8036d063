/*
 * Checks the writing side of the json library. AppendQuoted escapes any byte string to pure ASCII.
 * A Value writes numbers in plain decimal, with null for NaN and infinities, and exposes the text
 * a handler reads. Object and Array are built with chained Add calls, which keep insertion order
 * and duplicate names. Find, Remove, AsArray and AsObject reach into a built tree and edit it in
 * place. Copies of an object do not share their nested containers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "json.h"

namespace {

struct EscapeCase {
  const char* what;
  std::string input;
  std::string expected;  // the whole written string, quotes included
};

TEST(JsonWriter, EscapesStringsToPureAscii) {
  const EscapeCase cases[] = {
      {"empty", "", R"("")"},
      {"plain ASCII", "abc XYZ 09 ~!@#$%^&*()_+-=[]{};:'<>,.?|`",
       R"("abc XYZ 09 ~!@#$%^&*()_+-=[]{};:'<>,.?|`")"},
      {"quote, backslash, slash", "a\"b\\c/d", R"("a\"b\\c\/d")"},
      {"address", "https://api.example.com/v1/", R"("https:\/\/api.example.com\/v1\/")"},
      {"every control character",
       std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E\x0F", 16) +
           "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1B\x1C\x1D\x1E\x1F",
       R"("\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000B\f\r\u000E\u000F)"
       R"(\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001A\u001B\u001C\u001D)"
       R"(\u001E\u001F")"},
      {"line break inside text", "Linha 1\r\nLinha 2", R"("Linha 1\r\nLinha 2")"},
      {"DEL is not above 0x7F",
       "a\x7F"
       "b",
       "\"a\x7F"
       "b\""},
      {"Latin-1 letters", "Sessão inválida.", R"("Sess\u00E3o inv\u00E1lida.")"},
      {"first and last two-byte characters", "\xC2\x80\xDF\xBF", R"("\u0080\u07FF")"},
      {"cedilla and upper-case hex", "Atenção: ÿ", R"("Aten\u00E7\u00E3o: \u00FF")"},
      {"BMP characters", "€ \xE0\xA0\x80 \xED\x9F\xBF \xEF\xBF\xBD \xEF\xBF\xBF",
       R"("\u20AC \u0800 \uD7FF \uFFFD \uFFFF")"},
      {"outside the BMP as surrogate pairs", "😀 \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF",
       R"("\uD83D\uDE00 \uD800\uDC00 \uDBFF\uDFFF")"},
      {"invalid: Latin-1 bytes", "S\xE3o", R"("S\u00E3o")"},
      {"invalid: stray continuation bytes", "\x80\xBF", R"("\u0080\u00BF")"},
      {"invalid: bytes never in UTF-8", "\xC0\xC1\xF5\xFF", R"("\u00C0\u00C1\u00F5\u00FF")"},
      {"invalid: overlong slash", "\xC0\xAF", R"("\u00C0\u00AF")"},
      {"invalid: overlong three bytes", "\xE0\x80\xAF", R"("\u00E0\u0080\u00AF")"},
      {"invalid: encoded surrogate", "\xED\xA0\x80", R"("\u00ED\u00A0\u0080")"},
      {"invalid: beyond U+10FFFF", "\xF4\x90\x80\x80", R"("\u00F4\u0090\u0080\u0080")"},
      {"invalid: truncated at the end", "a\xC3", R"("a\u00C3")"},
      {"invalid: truncated before ASCII", "\xE2\x82x", R"("\u00E2\u0082x")"},
      {"invalid byte then valid character", "\xFF\xC3\xA3/", R"("\u00FF\u00E3\/")"},
  };
  for (const EscapeCase& c : cases) {
    std::string out;
    json::AppendQuoted(out, c.input);
    EXPECT_EQ(out, c.expected) << c.what;
  }
}

// The value field is built implicitly from each case's C++ type, so the case list also checks
// which kind of number each type becomes.
struct NumberCase {
  const char* what;
  json::Value value;
  std::string expected;
};

// Integers are written in full across the int64 and uint64 ranges, and unsigned char is a number
// rather than a character. Doubles use the shortest decimal that reads back, with no exponent and
// no trailing zeros: 1e20 gives 21 digits, 1e-7 gives 0.0000001, and denorm_min gives 323 zeros
// after the point, then 5. Negative zero is written 0.
TEST(JsonWriter, WritesNumbersInDecimalWithoutExponent) {
  const double tiniest = std::numeric_limits<double>::denorm_min();
  const NumberCase cases[] = {
      {"zero", 0, "0"},
      {"negative int", -1, "-1"},
      {"int", 42, "42"},
      {"unsigned char is a number", static_cast<unsigned char>(200), "200"},
      {"int64 min", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
      {"int64 max", std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {"uint64 max", std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"},
      {"amount with one decimal", 12.5, "12.5"},
      {"whole double", 100.0, "100"},
      {"no exponent", 1234.5, "1234.5"},
      {"no trailing zeros", 12.50, "12.5"},
      {"one tenth", 0.1, "0.1"},
      {"currency divided by 10000", 1234500 / 10000.0, "123.45"},
      {"cents", 1 / 100.0, "0.01"},
      {"negative", -12.5, "-12.5"},
      {"negative zero", -0.0, "0"},
      {"double zero", 0.0, "0"},
      {"float", 0.5f, "0.5"},
      {"shortest that reads back", 0.1 + 0.2, "0.30000000000000004"},
      {"large", 1e20, "100000000000000000000"},
      {"small", 1e-7, "0.0000001"},
      {"tiniest", tiniest, "0." + std::string(323, '0') + "5"},
      {"NaN", std::nan(""), "null"},
      {"infinity", std::numeric_limits<double>::infinity(), "null"},
      {"negative infinity", -std::numeric_limits<double>::infinity(), "null"},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(c.value.ToString(), c.expected) << c.what;
  }
}

// Without an exponent, the largest double needs all 309 integer digits, with no sign and no point.
// std::stod of that text must give back the same double.
TEST(JsonWriter, LargestDoubleIsWrittenInFullAndReadsBack) {
  const double largest = std::numeric_limits<double>::max();
  const std::string text = json::Value(largest).ToString();
  EXPECT_EQ(text.size(), 309u);
  EXPECT_EQ(text.find_first_not_of("0123456789"), std::string::npos) << text;
  EXPECT_EQ(std::stod(text), largest);
}

TEST(JsonWriter, WritesTheErrorReplyExactly) {
  json::Object reply;
  reply.Add("type", "error").Add("message", "Sessão inválida.");
  EXPECT_EQ(reply.ToString(), R"({"type":"error","message":"Sess\u00E3o inv\u00E1lida."})");
}

TEST(JsonWriter, ChoosesTheValueKindFromTheArgument) {
  const std::string text = "texto";
  const std::string_view view = "vista";
  json::Object object;
  // The argument type picks the kind. A literal, std::string, string_view or moved string becomes
  // a JSON string, and bool becomes true or false rather than a number. nullptr and a default
  // Value both write null. Integer and floating types become numbers, and Raw is inserted as
  // written, without quotes.
  object.Add("literal", "x")
      .Add("string", text)
      .Add("view", view)
      .Add("moved", std::string("m"))
      .Add("true", true)
      .Add("false", false)
      .Add("null", nullptr)
      .Add("default", json::Value())
      .Add("long", 7L)
      .Add("unsigned", 8u)
      .Add("double", 2.25)
      .Add("raw", json::Raw{R"({"a":[1,2]})"});
  EXPECT_EQ(object.ToString(),
            R"({"literal":"x","string":"texto","view":"vista","moved":"m","true":true,)"
            R"("false":false,"null":null,"default":null,"long":7,"unsigned":8,"double":2.25,)"
            R"("raw":{"a":[1,2]}})");
}

TEST(JsonWriter, KeepsInsertionOrderAndDuplicateKeys) {
  json::Object entry;
  // Insertion order is kept, even "b" before "a". Both "operation" members and both "operator"
  // members stay, so Size is 8, and Find returns the first "operation".
  entry.Add("sale_id", 15)
      .Add("operation", "cancellation")
      .Add("operator", "REDE")
      .Add("operation", "debit")
      .Add("card_number", "************1234")
      .Add("operator", "REDE")
      .Add("b", 1)
      .Add("a", 2);
  EXPECT_EQ(entry.ToString(),
            R"({"sale_id":15,"operation":"cancellation","operator":"REDE","operation":"debit",)"
            R"("card_number":"************1234","operator":"REDE","b":1,"a":2})");
  EXPECT_EQ(entry.Find("operation")->Text(), "cancellation");
  EXPECT_EQ(entry.Size(), 8u);
}

TEST(JsonWriter, EscapesKeysLikeValues) {
  json::Object object;
  // Keys pass through the same escaping as values: slash, quote and ç are all escaped.
  object.Add("a/b\"ç", "v");
  EXPECT_EQ(object.ToString(), R"({"a\/b\"\u00E7":"v"})");
}

TEST(JsonWriter, WritesNestedObjectsAndArrays) {
  json::Array lines;
  lines.Add("  VIA CLIENTE").Add("VALOR: R$ 12,50");
  json::Array receipt;
  receipt.Add(json::Object().Add("copy_number", 1).Add("data", lines));
  json::Object result;
  result.Add("type", "result")
      .Add("transaction_data", json::Array().Add(json::Object().Add("receipt", receipt)))
      .Add("empty_array", json::Array())
      .Add("empty_object", json::Object());
  EXPECT_EQ(result.ToString(),
            R"({"type":"result","transaction_data":[{"receipt":[{"copy_number":1,"data":)"
            R"(["  VIA CLIENTE","VALOR: R$ 12,50"]}]}],"empty_array":[],"empty_object":{}})");
  // Array::Add chains like Object::Add, and null and an empty nested array are each written in
  // place.
  EXPECT_EQ(json::Array().Add(1).Add("a").Add(nullptr).Add(json::Array()).ToString(),
            R"([1,"a",null,[]])");
}

TEST(JsonWriter, RemovesEveryMemberOfANameAndAppendsAgain) {
  json::Object result;
  result.Add("type", "result")
      .Add("transaction_data",
           json::Array().Add(json::Object().Add("payment_id", 1).Add("x", 2).Add("payment_id", 3)));
  // AsArray and AsObject return pointers into the tree itself, so Remove and Add through them
  // change what result writes.
  json::Object* first = (*result.Find("transaction_data")->AsArray())[0].AsObject();
  ASSERT_NE(first, nullptr);
  // Remove deletes every member of the name and returns how many it removed: 2 here, then 0 on the
  // repeat. The later Add appends at the end, not at the old position.
  EXPECT_EQ(first->Remove("payment_id"), 2u);
  EXPECT_EQ(first->Remove("payment_id"), 0u);
  first->Add("payment_id", 0);
  EXPECT_EQ(result.ToString(), R"({"type":"result","transaction_data":[{"x":2,"payment_id":0}]})");
}

TEST(JsonWriter, GivesEachKindItsFieldText) {
  // Text returns a string's characters unescaped, so "Não" stays raw UTF-8. Numbers and literals
  // give their written form, and Raw gives its text as stored. Objects and arrays give an empty
  // text.
  EXPECT_EQ(json::Value("Não").Text(), "Não");
  EXPECT_EQ(json::Value(15).Text(), "15");
  EXPECT_EQ(json::Value(12.5).Text(), "12.5");
  EXPECT_EQ(json::Value(true).Text(), "true");
  EXPECT_EQ(json::Value(false).Text(), "false");
  EXPECT_EQ(json::Value(nullptr).Text(), "null");
  EXPECT_EQ(json::Value(json::Raw{"[1]"}).Text(), "[1]");
  EXPECT_EQ(json::Value(json::Object().Add("a", 1)).Text(), "");
  EXPECT_EQ(json::Value(json::Array().Add(1)).Text(), "");
}

TEST(JsonWriter, CopiesAreIndependent) {
  json::Object original;
  original.Add("list", json::Array().Add(1));
  // Copying an object copies its nested array too. Adding 2 through the copy leaves the original's
  // list at [1].
  json::Object copy = original;
  copy.Find("list")->AsArray()->Add(2);
  EXPECT_EQ(original.ToString(), R"({"list":[1]})");
  EXPECT_EQ(copy.ToString(), R"({"list":[1,2]})");
}

}  // namespace
