// Any text as the transaction date of a cancellation request: ConvertTransactionDate gives a
// day-first date (with its time when one was given) or one of its fixed error texts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ntDmSitef.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string value(reinterpret_cast<const char*>(data), size);
  const std::string converted = TDmSitef::ConvertTransactionDate(value);
  const bool date_only = value.find(' ') == std::string::npos;
  if (converted != "Formato de data inválido" && date_only && converted.size() != 10) {
    std::abort();
  }
  return 0;
}
