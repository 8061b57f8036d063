#include "base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

// Long texts are decoded sixteen characters at a time where the processor allows: every character
// of the alphabet reads as its value in every place of a block, and every other byte is refused.
TEST(Base64, EveryByteIsReadOrRefusedInEveryPlaceOfALongText) {
  std::string bytes;
  for (int i = 0; i < 96; ++i) bytes += static_cast<char>(i * 53 % 256);
  std::string text = platform::Base64UrlEncode(bytes);  // 128 characters, no padding needed
  for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
  ASSERT_EQ(text.size(), 128u);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t place = 0; place < 64; ++place) {
    for (int c = 0; c < 256; ++c) {
      std::string changed = text;
      changed[place] = static_cast<char>(c);
      const size_t value = alphabet.find(static_cast<char>(c));
      if (value == std::string::npos) {
        EXPECT_EQ(platform::Base64Decode(changed), std::nullopt) << place << " " << c;
        continue;
      }
      // The six bits of the place, as the scalar decoder of the other alphabet reads them.
      std::string url_safe = changed;
      for (char& u : url_safe) u = u == '+' ? '-' : u == '/' ? '_' : u;
      EXPECT_EQ(platform::Base64Decode(changed), platform::Base64UrlDecode(url_safe))
          << place << " " << c;
    }
  }
}

// A document decoded in pieces reads as decoded whole, whatever its length against the pieces; only
// the very end may carry padding, and a fault is found in any piece.
TEST(Base64, ADocumentDecodedInPiecesIsTheDocumentDecodedWhole) {
  constexpr size_t kPiece = platform::kBase64PieceSize;
  const auto standard_base64 = [](const std::string& bytes) {
    std::string text = platform::Base64UrlEncode(bytes);
    for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (text.size() % 4 != 0) text += '=';
    return text;
  };
  const auto in_pieces = [](std::string_view text, std::vector<size_t>* sizes = nullptr) {
    std::string out;
    const bool valid = platform::Base64DecodeInPieces(text, [&](std::string_view bytes) {
      out.append(bytes);
      if (sizes != nullptr) sizes->push_back(bytes.size());
    });
    return valid ? std::optional<std::string>(out) : std::nullopt;
  };
  for (const size_t size : {size_t{0}, size_t{1}, size_t{2}, kPiece - 1, kPiece, kPiece + 1,
                            kPiece + 2, 2 * kPiece, 3 * kPiece - 2}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    const std::string text = standard_base64(bytes);
    std::vector<size_t> sizes;
    EXPECT_EQ(in_pieces(text, &sizes), bytes) << size;
    for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], kPiece) << size;
    if (!text.empty() && text.back() == '=') {
      // Without its padding, as Base64Decode also takes it.
      EXPECT_EQ(in_pieces(std::string_view(text).substr(0, text.find('='))), bytes) << size;
    }
  }
  const std::string two_pieces = standard_base64(std::string(kPiece + 5, 'x'));
  const size_t boundary = kPiece / 3 * 4;  // the characters of one piece
  for (const size_t place : {size_t{0}, boundary - 1, boundary, two_pieces.size() - 5}) {
    std::string wrong = two_pieces;
    wrong[place] = '*';
    EXPECT_EQ(in_pieces(wrong), std::nullopt) << place;
  }
  // Padding where a piece ends is padding in the middle of the text.
  std::string padded_inside = standard_base64(std::string(kPiece - 1, 'x'));
  ASSERT_EQ(padded_inside.size(), boundary);
  padded_inside += standard_base64("yz");
  EXPECT_EQ(platform::Base64Decode(padded_inside), std::nullopt);
  EXPECT_EQ(in_pieces(padded_inside), std::nullopt);
  // What the taker throws ends the decoding.
  int taken = 0;
  EXPECT_THROW(platform::Base64DecodeInPieces(two_pieces,
                                              [&](std::string_view) {
                                                ++taken;
                                                throw std::runtime_error("enough");
                                              }),
               std::runtime_error);
  EXPECT_EQ(taken, 1);
}

}  // namespace
