#include "base64.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64, DecodesTheRfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmFy", "foobar"},
      {"Zm9vYg", "foob"},  // padding may be left out
      {"+/8=", "\xFB\xFF"},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(platform::Base64Decode(text), bytes) << text;
}

TEST(Base64, RefusesWhatNoEncoderWrites) {
  for (const char* text : {"Z", "Zg=", "Zg===", "====", "Zm9v!", "Zm 9v",
                           "Zh==", "Z===", "-_8=", "Zg==Zg==", "Zm9vYm!y", "Zm9vYmF\n"}) {
    EXPECT_EQ(platform::Base64Decode(text), std::nullopt) << text;
  }
}

TEST(Base64, UrlSafeRoundTripsWithoutPadding) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (size_t size = 0; size < 8; ++size) {
    const std::string bytes = all.substr(250 - size, size);
    const std::string text = platform::Base64UrlEncode(bytes);
    EXPECT_EQ(text.find_first_of("+/="), std::string::npos) << text;
    EXPECT_EQ(platform::Base64UrlDecode(text), bytes) << text;
  }
  EXPECT_EQ(platform::Base64UrlDecode("Zg=="), std::nullopt);
  EXPECT_EQ(platform::Base64UrlDecode("+/8"), std::nullopt);
  EXPECT_EQ(platform::Base64UrlEncode(all), platform::Base64UrlEncode(all));
  EXPECT_EQ(platform::Base64UrlDecode(platform::Base64UrlEncode(all)), all);
}

// The decoders take the text a few groups at a time: every length decodes whole, and a character
// outside the alphabet is found wherever it stands.
TEST(Base64, EveryLengthDecodesAndEveryPlaceIsChecked) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(255 - i);
  for (size_t size = 0; size <= 40; ++size) {
    const std::string bytes = all.substr(size * 5 % 200, size);
    const std::string url_safe = platform::Base64UrlEncode(bytes);
    std::string standard = url_safe;
    for (char& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (standard.size() % 4 != 0) standard += '=';
    EXPECT_EQ(platform::Base64UrlDecode(url_safe), bytes) << url_safe;
    EXPECT_EQ(platform::Base64Decode(standard), bytes) << standard;
    for (size_t place = 0; place < url_safe.size(); ++place) {
      std::string wrong = standard;
      wrong[place] = '*';
      EXPECT_EQ(platform::Base64Decode(wrong), std::nullopt) << wrong;
    }
  }
}

}  // namespace
