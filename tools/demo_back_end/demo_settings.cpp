/*
 * Reads the demo settings JSON into a DemoSettings. LoadDemoSettings reads the whole file and
 * hands its text to ParseDemoSettings with the path as origin, and ParseDemoSettings then fetches
 * each key through Text or Integer. Every failure is a std::runtime_error whose message starts
 * with "demo settings <origin>: ".
 */
#include "demo_settings.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "integers.h"
#include "json.h"

namespace {

std::runtime_error SettingsError(const std::string& origin, const std::string& fault) {
  return std::runtime_error("demo settings " + origin + ": " + fault);
}

// Strings, numbers and any other kind except object, array and null are returned as their text, so
// 42 and "42" read alike. A missing key fails with the same message as a wrong kind.
std::string Text(const json::Object& settings, const char* key, const std::string& origin) {
  const json::Value* value = settings.Find(key);
  if (value == nullptr || value->IsObject() || value->IsArray() || value->IsNull()) {
    throw SettingsError(origin, std::string("\"") + key + "\" must be a text or a number");
  }
  return value->Text();
}

std::int64_t Integer(const json::Object& settings, const char* key, const std::string& origin) {
  std::int64_t number = 0;
  if (!platform::TryParseInteger64(Text(settings, key, origin), number)) {
    throw SettingsError(origin, std::string("\"") + key + "\" must be an integer");
  }
  return number;
}

}  // namespace

// Keys are read in a fixed order, so the first missing one is named: a file holding only
// ip_address reports secctional_code.
DemoSettings ParseDemoSettings(const std::string& text, const std::string& origin) {
  const std::optional<json::Object> settings = json::ParseObject(text);
  if (!settings) throw SettingsError(origin, "not a JSON object");
  DemoSettings result;
  result.secctional_code = Text(*settings, "secctional_code", origin);
  result.ip_address = Text(*settings, "ip_address", origin);
  result.store_code = Text(*settings, "store_code", origin);
  result.additional_parameters = Text(*settings, "additional_parameters", origin);
  result.operator_name = Text(*settings, "operator", origin);
  result.company_id = Integer(*settings, "company_id", origin);
  // first_sale_id keeps its default of 1 when absent; when present it must be an integer.
  if (settings->Find("first_sale_id") != nullptr) {
    result.first_sale_id = Integer(*settings, "first_sale_id", origin);
  }
  return result;
}

DemoSettings LoadDemoSettings(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw SettingsError(path.string(), "cannot be read");
  std::ostringstream text;
  text << file.rdbuf();
  return ParseDemoSettings(text.str(), path.string());
}
