/*
 * Signs and checks JSON Web Tokens with an HMAC under a shared key. GenerateJWT base64url-encodes
 * a fixed HS384 header and the claims, joins them with a dot and appends the encoded HMAC of that
 * text. VerifyJWT splits a token on dots, decodes its three parts, takes the digest from the
 * header's alg and recomputes the HMAC over the first two segments. Header and claims are returned
 * even when the signature does not match, so callers read verified before trusting them.
 */
#include "jwt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>
#include <vector>

#include "base64.h"

namespace {

const EVP_MD* DigestOf(const std::string& alg) {
  if (alg == "HS256") return EVP_sha256();
  if (alg == "HS384") return EVP_sha384();
  if (alg == "HS512") return EVP_sha512();
  return nullptr;  // "none" and asymmetric algorithms cannot be checked with a shared key
}

std::string Hmac(const EVP_MD* digest, const std::string& key, const std::string& data) {
  // EVP_MAX_MD_SIZE holds the longest digest; HMAC sets length to the real size, 48 bytes for
  // SHA-384.
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(digest, key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac,
           &length) == nullptr) {
    throw std::runtime_error("HMAC failed");
  }
  return std::string(reinterpret_cast<char*>(mac), length);
}

std::optional<json::Object> DecodeObject(const std::string& segment) {
  const auto text = platform::Base64UrlDecode(segment);
  if (!text) return std::nullopt;
  return json::ParseObject(*text);
}

}  // namespace

std::string GenerateJWT(const std::string& SecretKey, const std::optional<json::Object>& Claims) {
  json::Object header;
  header.Add("typ", "JWT").Add("alg", "HS384");
  const std::string payload = Claims ? Claims->ToString() : json::Object().ToString();
  const std::string signing_input =
      platform::Base64UrlEncode(header.ToString()) + "." + platform::Base64UrlEncode(payload);
  return signing_input + "." +
         platform::Base64UrlEncode(Hmac(EVP_sha384(), SecretKey, signing_input));
}

std::optional<TJWTToken> VerifyJWT(const std::string& SecretKey, const std::string& token) {
  // Starting with one empty segment makes n dots give n + 1 segments: "a.b.c" gives three, an
  // empty token one, and a trailing dot an empty last segment.
  std::vector<std::string> segments{""};
  for (char c : token) {
    if (c == '.') {
      segments.emplace_back();
    } else {
      segments.back() += c;
    }
  }
  if (segments.size() == 5) {
    throw std::runtime_error(
        "Compact Serialization appears to be a JWE Token wich is not (yet) supported");
  }
  if (segments.size() != 3) throw std::runtime_error("Malformed Compact Serialization");

  auto header = DecodeObject(segments[0]);
  auto claims = DecodeObject(segments[1]);
  const auto signature = platform::Base64UrlDecode(segments[2]);
  if (!header || !claims || !signature) return std::nullopt;
  const json::Value* alg = header->Find("alg");
  const EVP_MD* digest = alg != nullptr && alg->GetKind() == json::Value::Kind::kString
                             ? DigestOf(alg->Text())
                             : nullptr;
  if (digest == nullptr) return std::nullopt;

  // The received segments are signed as they stand, not the parsed JSON written out again, so key
  // order and spacing in the token do not matter.
  const std::string expected = Hmac(digest, SecretKey, segments[0] + "." + segments[1]);
  TJWTToken result;
  // Constant time: how much of a forged signature matches must not show in the timing.
  result.verified = expected.size() == signature->size() &&
                    CRYPTO_memcmp(expected.data(), signature->data(), expected.size()) == 0;
  result.header = std::move(*header);
  result.claims = std::move(*claims);
  return result;
}
