/*
 * Makes a fresh GUID with CoCreateGuid and formats it as uppercase hex in 8-4-4-4-12 groups.
 * Throws if the call fails.
 */
#include "guid.h"

#define WIN32_LEAN_AND_MEAN
#include <objbase.h>
#include <windows.h>

#include <cstdio>
#include <stdexcept>

namespace platform {

std::string NewGuidText() {
  GUID g;
  if (CoCreateGuid(&g) != S_OK) throw std::runtime_error("Random source failed");
  // 36 characters plus the terminating null.
  char text[37];
  std::snprintf(text, sizeof text, "%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

}  // namespace platform
