// corvane-token: signs a session token with the key the service shares with the sales back end.
//
//   corvane-token [--claim NAME=VALUE]... [--claims-json JSON] [--callback-url URL] [--key KEY]
//
// Claims given with --claim are written as JSON strings, in the order given; --claims-json gives
// them as one JSON object (numbers stay numbers) and comes first. Without any claim, the claims of
// a demo point of sale are signed (the ones the service's README shows). --callback-url replaces
// the callback_url claim (the demo's is https://localhost:8444/). The token (HS384) is printed on
// standard output.
#include <cstdio>
#include <string>
#include <vector>

#include "jwt.h"
#include "processes.h"

namespace {

constexpr const char* kDemoCallbackUrl = "https://localhost:8444/";

json::Object DemoClaims() {
  json::Object claims;
  claims.Add("secctional_code", "7")
      .Add("ip_address", "127.0.0.1")
      .Add("store_code", "00000000")
      .Add("additional_parameters", "[10];")
      .Add("operator", "Caixa 1")
      .Add("sale_id", 1)
      .Add("company_id", 1)
      .Add("callback_url", kDemoCallbackUrl);
  return claims;
}

int Usage(const char* problem) {
  std::fprintf(stderr,
               "corvane-token: %s\n"
               "usage: corvane-token [--claim NAME=VALUE]... [--claims-json JSON] [--callback-url URL]\n"
               "                     [--key KEY]\n",
               problem);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  json::Object claims;
  bool any = false;
  std::string key = kSharedSecretKey;
  std::string callback_url;
  const std::vector<std::string> words = platform::ProgramArguments(argc, argv);
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& option = words[i];
    if (i + 1 >= words.size()) return Usage(("missing value after " + option).c_str());
    const std::string& value = words[++i];
    if (option == "--key") {
      key = value;
    } else if (option == "--callback-url") {
      callback_url = value;
    } else if (option == "--claims-json") {
      const auto parsed = json::ParseObject(value);
      if (!parsed) return Usage("--claims-json is not a JSON object");
      json::Object merged = *parsed;
      for (const auto& member : claims) merged.Add(member.name, member.value);
      claims = std::move(merged);
      any = true;
    } else if (option == "--claim") {
      const size_t equals = value.find('=');
      if (equals == std::string::npos) return Usage("--claim needs NAME=VALUE");
      claims.Add(value.substr(0, equals), value.substr(equals + 1));
      any = true;
    } else {
      return Usage(("unknown option " + option).c_str());
    }
  }
  if (!any) claims = DemoClaims();
  if (!callback_url.empty()) {
    claims.Remove("callback_url");
    claims.Add("callback_url", callback_url);
  }
  std::printf("%s\n", GenerateJWT(key, claims).c_str());
  return 0;
}
