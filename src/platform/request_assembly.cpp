/*
 * Builds the final URL and header lines in one pass over the parameters, in their order. Header
 * parameters become lines, URL-segment parameters fill their "{name}" placeholders, and query
 * parameters are gathered into one string appended at the end. Body parameters add nothing here;
 * has_body alone adds Content-Type.
 */
#include "request_assembly.h"

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size());
  for (const unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0x0F];
    }
  }
  return encoded;
}

AssembledRequest AssembleRequest(const std::string& URL, const TArrayParamRequest& Params,
                                 bool has_body) {
  AssembledRequest request{URL, {"Accept: */*", "Accept-Charset: UTF-8, *;q=0.8"}};
  std::string query;
  for (const auto& param : Params) {
    switch (param.tipo) {
      case TRequestParamType::rpHTTPHEADER:
        request.headers.push_back(param.nome + ": " +
                                  (param.encode ? PercentEncode(param.valor) : param.valor));
        break;
      case TRequestParamType::rpURLSEGMENT: {
        const std::string placeholder = "{" + param.nome + "}";
        const std::string value = PercentEncode(param.valor);
        for (size_t at = request.url.find(placeholder); at != std::string::npos;
             at = request.url.find(placeholder, at + value.size())) {
          request.url.replace(at, placeholder.size(), value);
        }
        break;
      }
      case TRequestParamType::rpGETorPOST:
        query += (query.empty() ? "" : "&") + PercentEncode(param.nome) + "=" +
                 PercentEncode(param.valor);
        break;
      case TRequestParamType::rpREQUESTBODY:
        break;
    }
  }
  // A URL that already carries a query gets "&": "/a?x=1" with y=2 becomes "/a?x=1&y=2", while
  // "/a" becomes "/a?y=2".
  if (!query.empty())
    request.url += (request.url.find('?') == std::string::npos ? "?" : "&") + query;
  if (has_body) request.headers.push_back("Content-Type: application/json");
  return request;
}
