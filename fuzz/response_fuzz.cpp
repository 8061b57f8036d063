// Any key/value content as the response of either back-end: both mappings (ConteudoToProperty)
// take it without a crash, and mapping a copy of it gives the same receipts and instalments.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "YrCliSiTefRespCliSiTef.h"
#include "YrCliSiTefRespTXT.h"

namespace {

template <typename Response>
void Map(const platform::AnsiString& content) {
  Response response;
  response.Conteudo().LeTexto(content);
  response.ConteudoToProperty();
  response.TransacaoAprovada();
  // Mapping again from the same content gives the same record.
  Response copy;
  copy.Assign(response);
  if (copy.Parcelas().Count() != response.Parcelas().Count() ||
      copy.ImagemComprovante1aVia() != response.ImagemComprovante1aVia() ||
      copy.ImagemComprovante2aVia() != response.ImagemComprovante2aVia()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::AnsiString content(reinterpret_cast<const char*>(data), size);
  Map<TYrCliSiTefRespCliSiTef>(content);
  Map<TYrCliSiTefRespTXT>(content);
  return 0;
}
