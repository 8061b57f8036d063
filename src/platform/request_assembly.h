// What every HTTP client of ours sends for a request, whatever library carries it: the URL with
// its segments and query filled in, and the header lines, so that the libcurl and WinHTTP builds
// post the same bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "uRest.h"

struct AssembledRequest {
  std::string url;
  // "Name: value" lines: Accept and Accept-Charset, the parameters' headers in their order, then
  // Content-Type when there is a body.
  std::vector<std::string> headers;
};

// `URL` with each "{name}" of a URL-segment parameter replaced by its value and the query
// parameters appended ("?" or "&" first), every value percent-encoded; the header parameters'
// values too unless they ask not to be.
AssembledRequest AssembleRequest(const std::string& URL, const TArrayParamRequest& Params,
                                 bool has_body);

// Every byte but the unreserved characters of RFC 3986 (letters, digits, "-", ".", "_", "~") as
// "%XX", upper-case.
std::string PercentEncode(std::string_view text);
