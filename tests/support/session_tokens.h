// Session tokens as the sales back end issues them, for tests.
#pragma once

#include <string>

#include "json.h"

// The claims of a valid session start: secctional_code 7, store 00000000, sale 15, company 42...
json::Object SessionClaims(const std::string& callback_url = "https://vendas.example/api");
// `claims` signed with the shared key (HS384), by OpenSSL's HMAC here and the key written out,
// never by the service's own signing or key: a wrong key or algorithm in the service fails every
// test that opens a session.
std::string SessionToken(const json::Object& claims = SessionClaims());
// `claims` signed (HS384, by OpenSSL) with `key`: a shop's own key. With no claims ({}), the token
// a callback carries under that key.
std::string SessionToken(const json::Object& claims, const std::string& key);
// The token every callback carries ({"typ":"JWT","alg":"HS384"}, {} and their signature with the
// shared key), worked out apart from the service:
//   printf %s eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzM4NCJ9.e30 |
//     openssl dgst -sha384 -hmac Lp4Hx8Wd2Nq6Tz0Bc5Rk9Fm3Jv7Gs1Ya -binary | basenc --base64url
inline constexpr const char* kCallbackToken =
    "eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzM4NCJ9.e30."
    "7-LGvZx0n4-nHxoc3I2FwuqBfFVjJCiTGl8b9wQG8Irv2s1qc0n7QjJWmGJV3D5a";
// {"route":"/session/start","type":"session","token":<token>}
std::string SessionStartRequest(const std::string& token = SessionToken());
