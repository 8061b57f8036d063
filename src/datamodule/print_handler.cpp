// PDF printing from the browser.
#include <algorithm>
#include <optional>
#include <stdexcept>

#include "base64.h"
#include "encoding.h"
#include "files.h"
#include "ntDmSitef.h"
#include "router.h"

namespace {

// A field's text. The document of a print may be tens of MiB: a string is read where it lies, and
// only another kind of value is written out, into `copy`.
std::string_view FieldText(const json::Object& request, const std::string& name,
                           std::string& copy) {
  const json::Value* value = request.Find(name);
  if (const std::string* text = value != nullptr ? value->AsString() : nullptr) return *text;
  return copy = GetRequiredField(request, name);  // throws its message when there is none
}

// Decodes `encoded` into `file` a piece at a time: a document of megabytes is never held whole.
// Only PDF documents, as PDF readers find them (their mark within the first 1 KiB), of a size a
// receipt or a report may have: PostScript or printer-language bytes sent as "pdf" would be handed
// to the printer as they are. Throws std::runtime_error with the reason; no file is then left.
void WriteDocument(std::string_view encoded, const std::filesystem::path& file) {
  constexpr size_t kLargestDocument = 32 * 1024 * 1024;
  constexpr size_t kMarkWithin = 1024;
  static_assert(platform::kBase64PieceSize >= kMarkWithin,
                "the first piece holds the mark's place");
  if (encoded.size() / 4 * 3 > kLargestDocument + 3) {
    throw std::runtime_error("O arquivo passa de 32 MiB.");
  }
  std::optional<platform::FileWriter> writer;
  size_t size = 0;
  const bool base64 = platform::Base64DecodeInPieces(encoded, [&](std::string_view bytes) {
    size += bytes.size();
    if (size > kLargestDocument) throw std::runtime_error("O arquivo passa de 32 MiB.");
    if (!writer) {
      if (bytes.substr(0, kMarkWithin).find("%PDF-") == std::string_view::npos) {
        throw std::runtime_error("O arquivo não é um PDF.");
      }
      writer.emplace(file);
    }
    writer->Write(bytes);
  });
  if (!base64) throw std::runtime_error("Os dados não estão em base64 válido.");
  if (!writer) throw std::runtime_error("O arquivo não é um PDF.");  // an empty document
  writer->Finish();
}

}  // namespace

void TDmSitef::Print(const std::string& pContent, const TSession*) {
  const RequestObject request(pContent);
  if (!request) return;
  std::string copy;
  std::string_view data;
  try {
    if (GetRequiredField(*request, "type") != "print") {
      SendClientMessage(BuildErrorMessage("Campo type diferente de print."));
      return;
    }
    data = platform::TrimmedView(FieldText(*request, "data", copy));
    if (data.empty()) {
      SendClientMessage(BuildErrorMessage("Campo \"data\" não foi preenchido."));
      return;
    }
  } catch (const std::runtime_error& error) {
    SendClientMessage(BuildErrorMessage(error.what()));
    return;
  }
  try {
    if (GetRequiredField(*request, "file_type") == "pdf") {
      PrintData("pdf", data);
    } else {
      SendClientMessage(BuildErrorMessage("Tipo do arquivo inválido. Valor permitido [pdf]"));
    }
  } catch (const std::runtime_error& error) {
    SendClientMessage(BuildErrorMessage(std::string("Erro ao imprimir: ") + error.what()));
  }
}

void TDmSitef::PrintData(const std::string& FileType, std::string_view Data) {
  const std::string printer = fEnvironment.config->ReadString("sitef", "printer", "");
  if (printer.empty()) {
    SendClientMessage(BuildErrorMessage("Impressora não definida."));
    return;
  }
  if (const auto missing = fPrinter.MissingPart(fEnvironment.base_dir)) {
    SendClientMessage(BuildErrorMessage(*missing));
    return;
  }
  // A file of its own for every print: the printer command may read it after the next request
  // has come, and must still find this document.
  const auto file = fEnvironment.base_dir / ("Temp-" + UniquePrintName() + "." + FileType);
  std::error_code ignored;
  const bool converted = FileType == "pdf" && SaveBase64ToFile(Data, file);
  if (!converted || !std::filesystem::is_regular_file(file, ignored)) {
    std::filesystem::remove(file, ignored);
    SendClientMessage(BuildErrorMessage("Arquivo convertido não localizado."));
    return;
  }
  WaitPrintTurn();
  KillSumatraProcesses();
  fPrinter.Print(printer, file);
}

void TDmSitef::WaitPrintTurn() {
  std::chrono::system_clock::time_point turn;
  {
    std::lock_guard lock(fPrintTurnMutex);
    turn = std::max(fEnvironment.clock->Now(), fNextPrintTurn);
    fNextPrintTurn = turn + kPrintInterval;
  }
  const auto wait =
      std::chrono::duration_cast<std::chrono::milliseconds>(turn - fEnvironment.clock->Now());
  if (wait.count() <= 0) return;
  GravaLog("Impressão aguardando a vez da impressora: " + std::to_string(wait.count()) + " ms");
  fEnvironment.sleeper->Sleep(wait);
}

bool TDmSitef::SaveBase64ToFile(std::string_view Data, const std::filesystem::path& FileName) {
  try {
    // Most documents come as bare base64: decoded as they are first, which spares passes over
    // megabytes for a data-URL header and line breaks. Only when that fails are those taken out
    // (a text without them is then the same text), and the reason is the second attempt's.
    try {
      WriteDocument(Data, FileName);
      return true;
    } catch (const std::runtime_error&) {
    }
    std::string cleaned;
    WriteDocument(CleanBase64Data(Data, cleaned), FileName);
    return true;
  } catch (const std::runtime_error& error) {
    SendClientMessage(
        BuildErrorMessage(std::string("Erro na conversão do arquivo: ") + error.what()));
    return false;
  }
}

std::string_view TDmSitef::CleanBase64Data(std::string_view Data, std::string& cleaned) {
  const size_t comma = Data.find(',');
  if (comma != std::string_view::npos) Data.remove_prefix(comma + 1);
  const auto is_break = [](char c) { return c == '\n' || c == '\r' || c == ' '; };
  // Three searches for one character each are faster than one for any of three.
  if (Data.find('\n') == Data.npos && Data.find('\r') == Data.npos && Data.find(' ') == Data.npos) {
    return Data;
  }
  cleaned.reserve(Data.size());
  std::copy_if(Data.begin(), Data.end(), std::back_inserter(cleaned),
               [&](char c) { return !is_break(c); });
  return cleaned;
}

void TDmSitef::KillSumatraProcesses() { fPrinter.EndEarlierJobs(fEnvironment.base_dir); }

std::string TDmSitef::UniquePrintName() {
  static std::atomic<unsigned> printed{0};
  const std::string guid = NewSessionUUID();
  return guid.empty() ? std::to_string(++printed) : guid;
}
