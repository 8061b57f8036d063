// Session tokens as the sales back end issues them, for tests.
#pragma once

#include <string>

#include "json.h"

// The claims of a valid session start: secctional_code 7, store 00000000, sale 15, company 42...
json::Object SessionClaims(const std::string& callback_url = "https://vendas.example/api");
// `claims` signed with the shared key (HS384).
std::string SessionToken(const json::Object& claims = SessionClaims());
// {"route":"/session/start","type":"session","token":<token>}
std::string SessionStartRequest(const std::string& token = SessionToken());
