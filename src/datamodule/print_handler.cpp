// PDF printing from the browser.
#include <algorithm>
#include <stdexcept>

#include "base64.h"
#include "encoding.h"
#include "files.h"
#include "ntDmSitef.h"
#include "router.h"

void TDmSitef::Print(const std::string& pContent, const TSession*) {
  const RequestObject request(pContent);
  if (!request) return;
  std::string data;
  try {
    if (GetRequiredField(*request, "type") != "print") {
      SendClientMessage(BuildErrorMessage("Campo type diferente de print."));
      return;
    }
    data = platform::Trim(GetRequiredField(*request, "data"));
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

void TDmSitef::PrintData(const std::string& FileType, const std::string& Data) {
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

bool TDmSitef::SaveBase64ToFile(const std::string& Data, const std::filesystem::path& FileName) {
  try {
    // Only PDF documents, as PDF readers find them (their mark within the first 1 KiB), of a size a
    // receipt or a report may have: PostScript or printer-language bytes sent as "pdf" would be
    // handed to the printer as they are.
    constexpr size_t kLargestDocument = 32 * 1024 * 1024;
    const std::string encoded = CleanBase64Data(Data);
    if (encoded.size() / 4 * 3 > kLargestDocument + 3) {
      throw std::runtime_error("O arquivo passa de 32 MiB.");
    }
    const auto bytes = platform::Base64Decode(encoded);
    if (!bytes) throw std::runtime_error("Os dados não estão em base64 válido.");
    if (bytes->size() > kLargestDocument) throw std::runtime_error("O arquivo passa de 32 MiB.");
    if (std::string_view(*bytes).substr(0, 1024).find("%PDF-") == std::string_view::npos) {
      throw std::runtime_error("O arquivo não é um PDF.");
    }
    platform::WriteFileAtomically(FileName, *bytes, false);
    return true;
  } catch (const std::runtime_error& error) {
    SendClientMessage(
        BuildErrorMessage(std::string("Erro na conversão do arquivo: ") + error.what()));
    return false;
  }
}

std::string TDmSitef::CleanBase64Data(const std::string& Data) {
  std::string text;
  text.reserve(Data.size());
  std::copy_if(Data.begin(), Data.end(), std::back_inserter(text),
               [](char c) { return c != '\n' && c != '\r' && c != ' '; });
  const size_t comma = text.find(',');
  if (comma != std::string::npos) text.erase(0, comma + 1);
  return text;
}

void TDmSitef::KillSumatraProcesses() { fPrinter.EndEarlierJobs(fEnvironment.base_dir); }

std::string TDmSitef::UniquePrintName() {
  static std::atomic<unsigned> printed{0};
  const std::string guid = NewSessionUUID();
  return guid.empty() ? std::to_string(++printed) : guid;
}
