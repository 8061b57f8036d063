// The system's own words for the failures tests provoke, as the service reports them.
#pragma once

#include <string>

#if defined(_WIN32)
#include <winsock2.h>

#include "wide_text.h"

// A missing file in an existing folder; a path through a missing folder.
inline std::string FileNotFoundReason() { return platform::SystemErrorText(ERROR_FILE_NOT_FOUND); }
inline std::string FolderNotFoundReason() {
  return platform::SystemErrorText(ERROR_PATH_NOT_FOUND);
}
inline std::string AddressInUseReason() { return platform::SystemErrorText(WSAEADDRINUSE); }
#else
#include <cerrno>
#include <cstring>

inline std::string FileNotFoundReason() { return std::strerror(ENOENT); }
inline std::string FolderNotFoundReason() { return std::strerror(ENOENT); }
inline std::string AddressInUseReason() { return std::strerror(EADDRINUSE); }
#endif
