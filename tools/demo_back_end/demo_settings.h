// The demo sales back end's settings file: the shop's TEF settings it puts into every session
// token, as a JSON object.
//
//   {"secctional_code": "0001", "ip_address": "127.0.0.1", "store_code": "00000000",
//    "additional_parameters": "...", "operator": "CAIXA 01", "company_id": 1, "first_sale_id": 1}
//
// Every key but first_sale_id (default 1) is required. Texts may also be given as numbers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

struct DemoSettings {
  std::string secctional_code;
  std::string ip_address;
  std::string store_code;
  std::string additional_parameters;
  std::string operator_name;  // the claim `operator`
  std::int64_t company_id = 0;
  std::int64_t first_sale_id = 1;
};

// Throws std::runtime_error naming the file and the fault when the file cannot be read, is not a
// JSON object, lacks a key or holds a company or sale id that is not an integer.
DemoSettings LoadDemoSettings(const std::filesystem::path& path);
DemoSettings ParseDemoSettings(const std::string& text, const std::string& origin);
