#include "pdf_printer.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h first: the tool-help and shell headers need its types.
#include <shellapi.h>
#include <tlhelp32.h>

#include <thread>

#include "wide_text.h"

namespace platform {
namespace {

constexpr wchar_t kViewer[] = L"SumatraPDF.exe";

}  // namespace

std::optional<std::string> SilentPdfPrinter::MissingPart(
    const std::filesystem::path& program_dir) const {
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(program_dir / kViewer, ignored)) {
    return std::string("SumatraPDF não localizado.");
  }
  if (!std::filesystem::is_regular_file(program_dir / L"libmupdf.dll", ignored)) {
    return std::string("libmupdf.dll não localizado.");
  }
  return std::nullopt;
}

void SilentPdfPrinter::EndEarlierJobs() const {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
      if (lstrcmpiW(entry.szExeFile, kViewer) != 0) continue;
      // A viewer that cannot be opened (another user's) is left alone.
      if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID)) {
        TerminateProcess(process, 0);
        CloseHandle(process);
      }
    }
    CloseHandle(snapshot);
  }
  // The ended viewer lets go of the document it held open.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

void SilentPdfPrinter::Print(const std::string& printer, const std::filesystem::path& file) const {
  const std::filesystem::path viewer = file.parent_path() / kViewer;
  const std::wstring parameters = L"-print-to \"" + Widen(printer) + L"\" -silent \"" +
                                  std::filesystem::absolute(file).wstring() + L"\"";
  SHELLEXECUTEINFOW execute{};
  execute.cbSize = sizeof execute;
  execute.fMask = SEE_MASK_NOCLOSEPROCESS;
  execute.lpVerb = L"open";
  execute.lpFile = viewer.c_str();
  execute.lpParameters = parameters.c_str();
  execute.nShow = SW_HIDE;
  if (!ShellExecuteExW(&execute) || execute.hProcess == nullptr) return;
  // The viewer holds the document until it ends; then the file goes.
  std::thread([process = execute.hProcess, document = file] {
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
    std::error_code ignored;
    std::filesystem::remove(document, ignored);
  }).detach();
}

}  // namespace platform
