// A source of the data module's layer that includes a header the engine keeps to itself: the
// build must refuse it with "No such file", though the engine's public header, which includes it
// in turn, is found.
#include "YrCliSiTefTef.h"
// Private to src/tef/:
#include "YrCliSiTefUtil.h"

std::string TrimmedName() { return Trim(" CliSiTef "); }
