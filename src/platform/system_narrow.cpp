#include "encoding.h"

namespace platform {

// Linux files hold UTF-8 text as it is.
std::string ToSystemNarrow(std::string_view utf8) { return std::string(utf8); }
std::string FromSystemNarrow(std::string_view narrow) { return std::string(narrow); }

}  // namespace platform
