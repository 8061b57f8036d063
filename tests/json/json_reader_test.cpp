/*
 * Checks the reading side of the json library, where json::Parse accepts any JSON value and
 * json::ParseObject accepts only an object. A parsed tree answers Find with the first member of a
 * name and Size with every member, duplicates included. Text gives a scalar's text with escapes
 * decoded, and ToString writes the tree back with kinds, order and duplicates kept. Refusal covers
 * malformed syntax and invalid UTF-8, and also nesting past json::kMaxDepth or more values than
 * json::kMaxValues. A refused text yields an empty optional, never a partial tree.
 */
#include <gtest/gtest.h>

#include <string>

#include "json.h"

namespace {

// The duplicate "route" member stays in the object, so Size is 4, but Find returns the first one.
// Lookup is case-sensitive: "Type" is found, while "type" and "TYPE" are distinct names.
TEST(JsonReader, LookupTakesTheFirstMemberOfAName) {
  const auto request =
      json::ParseObject(R"({"route":"/version","type":"version","route":"/print","Type":"x"})");
  ASSERT_TRUE(request.has_value());
  ASSERT_NE(request->Find("route"), nullptr);
  EXPECT_EQ(request->Find("route")->Text(), "/version");
  EXPECT_EQ(request->Find("type")->Text(), "version");
  EXPECT_EQ(request->Find("Type")->Text(), "x");
  EXPECT_EQ(request->Find("TYPE"), nullptr);
  EXPECT_EQ(request->Find("session_uuid"), nullptr);
  EXPECT_EQ(request->Size(), 4u);
}

struct TextCase {
  const char* value;  // JSON text of the member's value
  std::string text;   // what a handler reads
};

TEST(JsonReader, GivesAFieldsTextAsWritten) {
  const TextCase cases[] = {
      {R"("abc")", "abc"},
      {R"("")", ""},
      {"12.50", "12.50"},
      {"1e3", "1e3"},
      {"1E+03", "1E+03"},
      {"-0", "-0"},
      {"0.000", "0.000"},
      {"15", "15"},
      {R"("15")", "15"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"true", "true"},
      {R"("true")", "true"},
      {"false", "false"},
      {"null", "null"},
      {"{}", ""},
      {R"({"a":1})", ""},
      {"[1,2]", ""},
      {R"("a\/b\\c\"d")", "a/b\\c\"d"},
      {R"("\b\f\n\r\t")", "\b\f\n\r\t"},
      {R"("Sess\u00e3o \u00E3")", "Sessão ã"},
      {"\"Sessão\"", "Sessão"},
      {R"("\ud83d\ude00")", "😀"},
      {R"("a\u0000b")", std::string("a\0b", 3)},
  };
  for (const TextCase& c : cases) {
    // Each value is wrapped as member v of an object, so the same case list exercises ParseObject
    // and Find.
    const auto object = json::ParseObject(std::string(R"({"v":)") + c.value + "}");
    ASSERT_TRUE(object.has_value()) << c.value;
    ASSERT_NE(object->Find("v"), nullptr) << c.value;
    EXPECT_EQ(object->Find("v")->Text(), c.text) << c.value;
  }
}

TEST(JsonReader, WritesAParsedRequestBackKeepingKindsOrderAndDuplicates) {
  const auto request = json::ParseObject(
      " { \"route\" : \"/transaction\", \"sale_id\": 15, \"v\": \"15\", \"x\": 12.50,\n"
      "  \"e\": 1e3, \"n\": null, \"t\": true, \"a\": [1, {\"b\": []}, {}],"
      " \"route\": \"dup\", \"texto\": \"Não\" } ");
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->ToString(),
            R"({"route":"\/transaction","sale_id":15,"v":"15","x":12.50,"e":1e3,"n":null,)"
            R"("t":true,"a":[1,{"b":[]},{}],"route":"dup","texto":"N\u00E3o"})");
}

TEST(JsonReader, FindsNonAsciiKeys) {
  const auto object = json::ParseObject(R"({"sess\u00e3o":"1","opção":"2"})");
  ASSERT_TRUE(object.has_value());
  ASSERT_NE(object->Find("sessão"), nullptr);
  EXPECT_EQ(object->Find("sessão")->Text(), "1");
  ASSERT_NE(object->Find("opção"), nullptr);
  EXPECT_EQ(object->Find("opção")->Text(), "2");
}

// Refused texts include empty or blank input, trailing content, leading zeros, the literals NaN
// and Infinity, 1e400 (outside double range), lone surrogates in values or keys, raw control
// characters and NUL, and a byte-order mark. Also refused are bytes that are not valid UTF-8 (a
// Latin-1 byte, an encoded surrogate, an overlong slash) and comments. Parse and ParseObject must
// each refuse every case.
TEST(JsonReader, RefusesTextThatIsNotJson) {
  const std::string cases[] = {
      "",
      " ",
      "{",
      "}",
      R"({"route")",
      R"({"route":})",
      R"({"route" "/version"})",
      "{'route':'/version'}",
      R"({route:"/version"})",
      R"({"a":1,})",
      "[1,]",
      R"({"a":1}x)",
      R"({"a":1}{})",
      "nul",
      "True",
      "01",
      "1.",
      ".5",
      "+1",
      "NaN",
      "Infinity",
      "1e400",
      R"("\x")",
      R"("unterminated)",
      R"("\uD800")",
      R"("\uDE00")",
      "\"tab\there\"",
      std::string("{\"a\":\"\0\"}", 9),
      std::string("{\"a\":1}\0", 8),
      "\xEF\xBB\xBF{}",
      "{\"a\":\"S\xE3o\"}",
      "{\"S\xE3o\":1}",
      "{\"a\":\"\xED\xA0\x80\"}",
      "{\"a\":\"\xC0\xAF\"}",
      R"({"a":"\uDE00"})",
      R"({"\uDE00":1})",
      "/* comment */ {}",
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(json::Parse(text).has_value()) << text;
    EXPECT_FALSE(json::ParseObject(text).has_value()) << text;
  }
}

// At the top level, Parse accepts arrays and scalars, even with whitespace around them.
// ParseObject accepts none of these: the same text that Parse takes, it refuses.
TEST(JsonReader, ParseObjectRefusesArraysAndScalars) {
  const char* cases[] = {"[]",  R"([{"route":"/version"}])", R"("text")", "1", "12.5", "true",
                         "null"};
  for (const char* text : cases) {
    EXPECT_TRUE(json::Parse(text).has_value()) << text;
    EXPECT_FALSE(json::ParseObject(text).has_value()) << text;
  }
  const auto scalar = json::Parse(" 12.50 ");
  ASSERT_TRUE(scalar.has_value());
  EXPECT_EQ(scalar->Text(), "12.50");
}

// `depth` levels of `open` ... `close` around `innermost`.
std::string Nested(int depth, const std::string& open, const std::string& innermost,
                   const std::string& close) {
  // For example, Nested(2, "[", "", "]") gives "[[]]", which is two levels.
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += innermost;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

// Each open bracket or brace counts as one level. The objects case wraps kMax - 1 objects around
// an inner {}, which makes kMax levels. In the mixed case each repetition of {"a":[ opens two
// levels, so an inner [] adds one level past the 1 case. The megabyte cases check that the bound
// holds for huge inputs too, whether or not the brackets close.
TEST(JsonReader, BoundsTheNestingDepth) {
  constexpr int kMax = json::kMaxDepth;
  struct Case {
    const char* what;
    std::string text;
    bool accepted;
  };
  const Case cases[] = {
      {"arrays at the bound", Nested(kMax, "[", "", "]"), true},
      {"arrays beyond the bound", Nested(kMax + 1, "[", "", "]"), false},
      {"objects at the bound", Nested(kMax - 1, R"({"a":)", "{}", "}"), true},
      {"objects beyond the bound", Nested(kMax, R"({"a":)", "{}", "}"), false},
      {"mixed at the bound", Nested(kMax / 2, R"({"a":[)", "1", "]}"), true},
      {"mixed beyond the bound", Nested(kMax / 2, R"({"a":[)", "[]", "]}"), false},
      {"a megabyte of open brackets", std::string(1 << 20, '['), false},
      {"a megabyte of balanced brackets", Nested(1 << 19, "[", "", "]"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json::Parse(c.text).has_value(), c.accepted) << c.what;
  }
}

// A text of many small values would cost far more as a tree than as text: past the bound it is
// not JSON.
TEST(JsonReader, BoundsTheNumberOfValues) {
  // `count` times `element`, comma-separated, between `open` and `close`.
  const auto many = [](const char* open, std::size_t count, const std::string& element,
                       const char* close) {
    // For example, many("[", 3, "0", "]") gives "[0,0,0]".
    std::string text = open;
    for (std::size_t i = 0; i < count; ++i) text += (i == 0 ? "" : ",") + element;
    return text + close;
  };
  // The container counts as a value itself. So kMax - 1 numbers inside one array make exactly kMax
  // values, and kMax numbers exceed the bound. Members count one value each, like array elements,
  // and every empty array counts as one value. The bound applies through a request's nesting, not
  // only at the top level.
  constexpr std::size_t kMax = json::kMaxValues;
  const struct {
    const char* what;
    std::string text;
    bool accepted;
  } cases[] = {
      {"numbers at the bound (the array is one)", many("[", kMax - 1, "0", "]"), true},
      {"numbers beyond the bound", many("[", kMax, "0", "]"), false},
      {"members at the bound", many("{", kMax - 1, R"("a":0)", "}"), true},
      {"members beyond the bound", many("{", kMax, R"("a":0)", "}"), false},
      {"empty arrays beyond the bound", many("[", kMax, "[]", "]"), false},
      {"a request carrying them", R"({"route":"/version","x":)" + many("[", kMax, "0", "]") + "}",
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::Parse(c.text).has_value(), c.accepted) << c.what;
  }
}

// A 1 MiB string is one value and well within the nesting depth, so neither bound refuses it.
// Writing it back escapes only the slash in /print.
TEST(JsonReader, ReadsHugeStrings) {
  const std::string big(1 << 20, 'x');
  const auto object = json::ParseObject(R"({"route":"/print","pdf":")" + big + "\"}");
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(object->Find("pdf")->Text(), big);
  EXPECT_EQ(object->ToString(), R"({"route":"\/print","pdf":")" + big + "\"}");
}

// A string that is most of the text (a printed document) is handed to the tree without a copy: it
// reads the same wherever it lies, escapes and all, and so do the strings around it.
TEST(JsonReader, AStringThatIsMostOfTheTextReadsTheSameWhereverItLies) {
  std::string escaped;  // as a request carries it
  std::string written;  // as the tree writes it back
  for (int i = 0; i < 20000; ++i) {
    escaped += R"(ab\"c\\d\u00e3e\nQUJD)";
    written += R"(ab\"c\\d\u00E3e\nQUJD)";
  }
  const struct {
    const char* layout;  // @ stands for the big string
    std::string_view what;
  } cases[] = {
      {"@", "the whole text"},
      {R"( {"route":"print","data":@,"file_type":"pdf"} )", "a member between others"},
      {R"({"a":"x","b":["y",{"c":@}],"d":"z"})", "nested, after other strings"},
      {R"([@,"after"])", "first of an array"},
      {R"({"data":@,"data":"second"})", "the first of two members of a name"},
      {R"({"a":@,"b":@})", "two big strings, neither most of the text"},
  };
  for (const auto& c : cases) {
    std::string text, expected;
    // Each @ in the layout becomes the big string in quotes. The expected text drops the layout's
    // spaces, which all lie outside strings, because ToString writes no whitespace.
    for (const char* at = c.layout; *at != '\0'; ++at) {
      text += *at == '@' ? '"' + escaped + '"' : std::string(1, *at);
      if (*at != ' ') expected += *at == '@' ? '"' + written + '"' : std::string(1, *at);
    }
    const auto value = json::Parse(text);
    ASSERT_TRUE(value.has_value()) << c.what;
    // The last case has two big strings, so neither is most of the text. It still has to match,
    // just like the single-string cases.
    EXPECT_EQ(value->ToString(), expected) << c.what;
  }
}

}  // namespace
