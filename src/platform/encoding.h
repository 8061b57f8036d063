// Text encodings. Text is UTF-8 in std::string; byte text is Windows-1252 (the ANSI code page of a
// Brazilian Windows), used by the TEF library's buffers and the TEF engine's files.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Byte text in Windows-1252. An alias, not a distinct type: conversions are explicit calls.
using AnsiString = std::string;

// UTF-8 -> Windows-1252. Characters without a Windows-1252 byte become '?'; invalid UTF-8
// sequences become '?' one byte at a time.
AnsiString ToAnsi(std::string_view utf8);

// Windows-1252 -> UTF-8. The five bytes Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) map to the C1 control of the same number, as Windows does.
std::string FromAnsi(std::string_view ansi);

// Text as the system's narrow-text files hold it (the service log): UTF-8 on Linux, the ANSI code
// page on Windows, where characters the code page lacks become '?'.
std::string ToSystemNarrow(std::string_view utf8);
// The other way: a log line read back as UTF-8.
std::string FromSystemNarrow(std::string_view narrow);

// Appends the UTF-8 bytes of `code_point`.
void AppendUtf8(std::string& out, char32_t code_point);

// `text` as one line of a log: CR and LF written \r and \n, every other control byte (below
// 0x20, and DEL) \xNN, but the tab. A value from outside (a claim, a request field, a prompt
// answer, a back end's reply, a library text) can then neither start a line of its own that reads
// as the service's, nor send a terminal escape to whoever reads the log.
std::string OneLogLine(std::string_view text);

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

// `text` without leading and trailing white space, where every character up to the blank (control
// characters included) counts as white space, as the classic Trim does.
std::string Trim(std::string_view text);
// The same, as a view into `text`, for text too large to copy.
std::string_view TrimmedView(std::string_view text);

// UTF-8 text with its ASCII and Latin-1 letters upper-cased (ç -> Ç), for comparisons that
// ignore letter case the way the Windows code page does.
std::string UpperCaseLatin(std::string_view text);

// Upper-cases the first character of UTF-8 text (ASCII and Latin-1 letters).
std::string UpperFirstCharacter(std::string text);

}  // namespace platform
