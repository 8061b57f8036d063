#include "pdf_printer.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h first: the tool-help header needs its types.
#include <tlhelp32.h>

#include <stdexcept>
#include <thread>

#include "command_line.h"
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

void SilentPdfPrinter::EndEarlierJobs(const std::filesystem::path& program_dir) const {
  // Only the viewers this service started: the same program, in the same session. The cashier's
  // own SumatraPDF, in the cashier's session, or one from another folder, is left alone.
  const std::wstring ours = std::filesystem::absolute(program_dir / kViewer).wstring();
  DWORD our_session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &our_session);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot != INVALID_HANDLE_VALUE) {
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
      if (lstrcmpiW(entry.szExeFile, kViewer) != 0) continue;
      DWORD session = 0;
      if (!ProcessIdToSessionId(entry.th32ProcessID, &session) || session != our_session) continue;
      HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                   entry.th32ProcessID);
      if (process == nullptr) continue;  // another user's: left alone
      wchar_t image[MAX_PATH];
      DWORD length = MAX_PATH;
      if (QueryFullProcessImageNameW(process, 0, image, &length) &&
          lstrcmpiW(image, ours.c_str()) == 0) {
        TerminateProcess(process, 0);
      }
      CloseHandle(process);
    }
    CloseHandle(snapshot);
  }
  // The ended viewer lets go of the document it held open.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

void SilentPdfPrinter::Print(const std::string& printer, const std::filesystem::path& file) const {
  const std::filesystem::path viewer = std::filesystem::absolute(file.parent_path() / kViewer);
  // Started directly, not through the shell: no "open file" security prompt for a program that
  // came from the internet, which in the service's session nobody would ever answer.
  std::wstring command_line = CommandLine(
      viewer, {"-print-to", printer, "-silent", std::filesystem::absolute(file).string()});
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(viewer.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW, nullptr, viewer.parent_path().c_str(), &startup,
                      &started)) {
    throw std::runtime_error("SumatraPDF não pôde ser iniciado: " +
                             SystemErrorText(GetLastError()));
  }
  CloseHandle(started.hThread);
  // The viewer holds the document until it ends; then the file goes.
  std::thread([process = started.hProcess, document = file] {
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
    std::error_code ignored;
    std::filesystem::remove(document, ignored);
  }).detach();
}

}  // namespace platform
