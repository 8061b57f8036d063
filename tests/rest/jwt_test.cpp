/*
 * Tests the JWT helpers against fixed answers and against tokens signed here with OpenSSL's HMAC.
 * GenerateJWT makes the callback token, and VerifyJWT reads a compact token in one of three ways.
 * A signature that does not match still gives a result, with verified false. A token it cannot
 * read gives an empty result. A segment count other than three throws std::runtime_error.
 */
#include "jwt.h"

#include <gtest/gtest.h>
#include <openssl/hmac.h>

#include "base64.h"

namespace {

std::string B64(const std::string& text) { return platform::Base64UrlEncode(text); }

// Builds a compact token as the service would: an alg-then-typ header, the claims text as given,
// and an HMAC over "header.payload" with the chosen digest, so a test can pick the algorithm, the
// claims and a wrong key.
std::string Sign(const std::string& alg_name, const EVP_MD* digest, const std::string& claims,
                 const std::string& key = kSharedSecretKey) {
  // The header lists alg before typ, the reverse of GenerateJWT's header, so verification has to
  // read the header by key and not by position.
  const std::string input = B64(R"({"alg":")" + alg_name + R"(","typ":"JWT"})") + "." + B64(claims);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(digest, key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &length);
  // The length set by HMAC (32, 48 or 64 bytes) bounds the string, so zero bytes in the MAC are
  // kept.
  return input + "." + B64(std::string(reinterpret_cast<char*>(mac), length));
}

// The key and the token worked out apart from the service (openssl dgst -sha384 -hmac <key>): a
// wrong key or algorithm would fail every real callback.
TEST(Jwt, TheCallbackTokenIsTheKnownAnswer) {
  // Pins the shared key, so a change to it shows up here first instead of in refused callbacks.
  EXPECT_STREQ(kSharedSecretKey, "Lp4Hx8Wd2Nq6Tz0Bc5Rk9Fm3Jv7Gs1Ya");
  EXPECT_EQ(GenerateJWT(kSharedSecretKey, std::nullopt),
            "eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzM4NCJ9.e30."
            "7-LGvZx0n4-nHxoc3I2FwuqBfFVjJCiTGl8b9wQG8Irv2s1qc0n7QjJWmGJV3D5a");
  // A session token signed apart from the service with the key written out.
  const auto session = VerifyJWT(kSharedSecretKey,
                                 "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzYWxlX2lkIjoxNX0."
                                 "mkrUVrlRjWMixz2kXjQZA6_xLGOyCyxUsYJxUhvaZ0M");
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->verified);
  EXPECT_EQ(session->claims.ToString(), R"({"sale_id":15})");
}

TEST(Jwt, TheCallbackTokenHasTheFixedShape) {
  const std::string token = GenerateJWT(kSharedSecretKey, std::nullopt);
  // A compact JWS has exactly two dots; the check after the second one makes sure there is no
  // third segment.
  const size_t first = token.find('.');
  const size_t second = token.find('.', first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(token.find('.', second + 1), std::string::npos);
  EXPECT_EQ(platform::Base64UrlDecode(token.substr(0, first)), R"({"typ":"JWT","alg":"HS384"})");
  EXPECT_EQ(token.substr(first + 1, second - first - 1), "e30");
  const std::string signature = token.substr(second + 1);
  // HS384 gives 48 bytes of MAC, and 48 bytes in unpadded base64url is 48 / 3 × 4 = 64 characters.
  EXPECT_EQ(signature.size(), 64u);
  // Only the URL-safe alphabet is allowed, so no "=" padding and no "+" or "/" may appear.
  EXPECT_EQ(signature.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);

  const auto verified = VerifyJWT(kSharedSecretKey, token);
  ASSERT_TRUE(verified);
  EXPECT_TRUE(verified->verified);
  EXPECT_EQ(verified->claims.ToString(), "{}");
}

TEST(Jwt, SignsGivenClaimsAsWritten) {
  json::Object claims;
  claims.Add("sale_id", 15).Add("name", "Jo\xC3\xA3o/");
  const std::string token = GenerateJWT("k", claims);
  const size_t first = token.find('.');
  // The payload is the text between the first and the last dot.
  EXPECT_EQ(platform::Base64UrlDecode(token.substr(first + 1, token.rfind('.') - first - 1)),
            R"({"sale_id":15,"name":"Jo\u00E3o\/"})");
}

TEST(Jwt, VerifiesTheRfc7515ExampleWithItsKey) {
  // RFC 7515, appendix A.1: HS256 with the key given there as a JWK.
  const std::string key = *platform::Base64UrlDecode(
      "AyM1SysPpbyDfgZld3umj1qzKObwVMkoqQ-EstJQLr_T-1qS0gZH75aKtMN3Yj0iPS4hcgUuTwjAzZr1Z9CAow");
  const std::string token =
      "eyJ0eXAiOiJKV1QiLA0KICJhbGciOiJIUzI1NiJ9."
      "eyJpc3MiOiJqb2UiLA0KICJleHAiOjEzMDA4MTkzODAsDQogImh0dHA6Ly9leGFtcGxlLmNvbS9pc19yb290Ijp0cnVl"
      "fQ."
      "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
  const auto verified = VerifyJWT(key, token);
  ASSERT_TRUE(verified);
  EXPECT_TRUE(verified->verified);
  EXPECT_EQ(verified->claims.Find("iss")->Text(), "joe");
  // The same token under another key is read but not verified: a mismatch gives a result, not an
  // empty one.
  EXPECT_FALSE(VerifyJWT(kSharedSecretKey, token)->verified);
}

TEST(Jwt, AcceptsTheThreeHmacAlgorithmsWhateverTheExpiry) {
  // An exp of 1 lies long in the past, yet all three algorithms verify, so VerifyJWT does not
  // reject a token because of its expiry.
  const std::string claims = R"({"exp":1,"sale_id":"15"})";
  for (const auto& [name, digest] :
       {std::pair{"HS256", EVP_sha256()}, {"HS384", EVP_sha384()}, {"HS512", EVP_sha512()}}) {
    const auto verified = VerifyJWT(kSharedSecretKey, Sign(name, digest, claims));
    ASSERT_TRUE(verified) << name;
    EXPECT_TRUE(verified->verified) << name;
    EXPECT_FALSE(VerifyJWT(kSharedSecretKey, Sign(name, digest, claims, "other key"))->verified);
  }
}

TEST(Jwt, UnreadableTokensGiveNoToken) {
  const std::string good = Sign("HS256", EVP_sha256(), "{}");
  const std::string payload = B64("{}");
  const std::string signature = good.substr(good.rfind('.') + 1);
  // Each case yields an empty result rather than an exception. The cases cover alg "none", a
  // non-HMAC or lower-case alg, a missing or non-text alg, a header that is not a JSON object, a
  // payload array, "=" padding, the non-URL "+" and empty segments.
  const std::string cases[] = {
      B64(R"({"alg":"none"})") + "." + payload + ".",
      B64(R"({"alg":"RS256"})") + "." + payload + "." + signature,
      B64(R"({"alg":"hs256"})") + "." + payload + "." + signature,
      B64(R"({"typ":"JWT"})") + "." + payload + "." + signature,
      B64(R"({"alg":256})") + "." + payload + "." + signature,
      B64("not json") + "." + payload + "." + signature,
      B64(R"(["alg","HS256"])") + "." + payload + "." + signature,
      B64(R"({"alg":"HS256"})") + "." + B64("[1]") + "." + signature,
      B64(R"({"alg":"HS256"})") + "." + payload + "=" + "." + signature,
      B64(R"({"alg":"HS256"})") + "." + payload + "." + signature + "==",
      B64(R"({"alg":"HS256"})") + ".e30+." + signature,
      "..",
  };
  for (const auto& token : cases) EXPECT_FALSE(VerifyJWT(kSharedSecretKey, token)) << token;
}

TEST(Jwt, WrongSegmentCountsRaise) {
  const struct {
    std::string token;
    const char* message;
  } cases[] = {
      {"", "Malformed Compact Serialization"},
      {"abc", "Malformed Compact Serialization"},
      {"a.b", "Malformed Compact Serialization"},
      {"a.b.c.d", "Malformed Compact Serialization"},
      {"a.b.c.d.e", "Compact Serialization appears to be a JWE Token wich is not (yet) supported"},
      {"a.b.c.d.e.f", "Malformed Compact Serialization"},
  };
  for (const auto& c : cases) {
    try {
      // The call must throw; if it returns, ADD_FAILURE records the token.
      VerifyJWT(kSharedSecretKey, c.token);
      ADD_FAILURE() << c.token;
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), c.message) << c.token;
    }
  }
}

}  // namespace
