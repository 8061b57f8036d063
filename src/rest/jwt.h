// Signed tokens shared with the sales back end: JSON Web Tokens in the compact serialisation of a
// JSON Web Signature, with HMAC (HS256, HS384, HS512) under one shared key.
#pragma once

#include <optional>
#include <string>

#include "json.h"

// The key the service and the sales back end share.
inline constexpr const char* kSharedSecretKey = "Lp4Hx8Wd2Nq6Tz0Bc5Rk9Fm3Jv7Gs1Ya";

// Signs `Claims` (none: an empty object) with HS384 under the header {"typ":"JWT","alg":"HS384"}.
// The same key and claims always give the same text.
std::string GenerateJWT(const std::string& SecretKey, const std::optional<json::Object>& Claims);

struct TJWTToken {
  json::Object header;
  json::Object claims;
  bool verified = false;  // the signature matches under the key with the header's algorithm
};

// Reads and checks a compact token. Throws std::runtime_error("Malformed Compact Serialization")
// unless it has three segments (five: "Compact Serialization appears to be a JWE Token wich is not
// (yet) supported"). Nothing when a segment is not base64url, the header or claims are not JSON
// objects, or the header's `alg` is not HS256, HS384 or HS512. Claims such as `exp` are not looked
// at.
std::optional<TJWTToken> VerifyJWT(const std::string& SecretKey, const std::string& token);
