/*
 * Builds HS384 JSON Web Tokens for tests. The fixed header and the claims are each
 * base64url-encoded and joined by a dot. HMAC-SHA384 over that text, base64url-encoded, is
 * appended after another dot.
 */
#include "session_tokens.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "base64.h"

// sale_id is a JSON number, while the other claims are strings.
json::Object SessionClaims(const std::string& callback_url) {
  json::Object claims;
  claims.Add("secctional_code", "7")
      .Add("ip_address", "127.0.0.1")
      .Add("store_code", "00000000")
      .Add("additional_parameters", "[10];{ValorIncluiTaxa=0};")
      .Add("operator", "Caixa 1")
      .Add("sale_id", 15)
      .Add("company_id", "42")
      .Add("callback_url", callback_url);
  return claims;
}

std::string SessionToken(const json::Object& claims) {
  // The shared key is written out here rather than taken from the service.
  return SessionToken(claims, "Lp4Hx8Wd2Nq6Tz0Bc5Rk9Fm3Jv7Gs1Ya");
}

std::string SessionToken(const json::Object& claims, const std::string& key) {
  const std::string input = platform::Base64UrlEncode(R"({"typ":"JWT","alg":"HS384"})") + "." +
                            platform::Base64UrlEncode(claims.ToString());
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // For SHA-384, HMAC writes 48 bytes and sets length to 48; only those bytes form the signature.
  HMAC(EVP_sha384(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &length);
  return input + "." + platform::Base64UrlEncode(std::string(reinterpret_cast<char*>(mac), length));
}

// The token is placed as a string value under "token".
std::string SessionStartRequest(const std::string& token) {
  json::Object request;
  request.Add("route", "/session/start").Add("type", "session").Add("token", token);
  return request.ToString();
}
