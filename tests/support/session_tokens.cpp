#include "session_tokens.h"

#include "jwt.h"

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
  return GenerateJWT(kSharedSecretKey, claims);
}

std::string SessionStartRequest(const std::string& token) {
  json::Object request;
  request.Add("route", "/session/start").Add("type", "session").Add("token", token);
  return request.ToString();
}
