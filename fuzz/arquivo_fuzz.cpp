// Any bytes as key/value content: read from a file (LeArquivo) and from memory (LeTexto), both
// give the same lines; every line parses and every typed reading of its value either gives a
// value or throws a documented error; writing the lines out and reading them back keeps them.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "YrCliSiTefArquivo.h"

namespace {

const std::filesystem::path& ContentFile() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("corvane-arquivo-fuzz-" + std::to_string(::getpid()) + ".tef");
  return path;
}

void ReadEveryValue(TYrCliSiTefArquivo& content) {
  for (int i = 0; i < content.Count(); ++i) {
    TYrCliSiTefLinha& line = content.GetLinha(i);
    const TYrCliSiTefInformacao& value = line.Informacao();
    const auto attempt = [](auto reading) {
      try {
        reading();
      } catch (const std::exception&) {
        // A value that does not read as that type.
      }
    };
    attempt([&] { value.AsInteger(); });
    attempt([&] { value.AsFloat(); });
    attempt([&] { value.AsCurrency(); });
    attempt([&] { value.AsDate(); });
    attempt([&] { value.AsTime(); });
    attempt([&] { value.AsTimeStamp(); });
    attempt([&] { value.AsTimeStampSQL(); });
    if (line.Identificacao() != 0) content.LeInformacao(line.Identificacao(), line.Sequencia());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const platform::AnsiString bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream file(ContentFile(), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  TYrCliSiTefArquivo from_file;
  from_file.LeArquivo(ContentFile().string());
  TYrCliSiTefArquivo from_memory;
  from_memory.LeTexto(bytes);
  if (from_file.Conteudo() != from_memory.Conteudo()) std::abort();

  ReadEveryValue(from_memory);

  TYrCliSiTefArquivo again;
  again.LeTexto(from_file.Texto());
  if (again.Conteudo() != from_file.Conteudo()) std::abort();
  return 0;
}
