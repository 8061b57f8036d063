// The process's standard output and error, for text in UTF-8: what a command prints and the lines
// a service in the foreground repeats there.
#pragma once

#include <string_view>

namespace platform {

// Writes `text` in one piece (lines of concurrent callers never interleave) and flushes it. On
// Windows a console gets it as Unicode, whatever its code page; a file or a pipe gets the UTF-8
// bytes, as on Linux. A stream that is closed or missing (a service without a console) takes
// nothing.
void WriteToStandardOutput(std::string_view text);
void WriteToStandardError(std::string_view text);

}  // namespace platform
