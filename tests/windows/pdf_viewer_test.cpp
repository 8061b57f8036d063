// The silent PDF printer of the Windows build, with a stand-in for SumatraPDF.exe: it starts the
// viewer beside the service with the printer and the document, and ends only the viewers it
// started, never one a person opened from another folder.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "pdf_printer.h"
#include "temp_dir.h"
#include "test_processes.h"

namespace {

// A viewer started as a person would start one, from `folder`.
HANDLE StartViewer(const std::filesystem::path& folder) {
  const std::filesystem::path viewer = folder / L"SumatraPDF.exe";
  std::wstring line = L"\"" + viewer.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(viewer.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &started)) {
    return nullptr;
  }
  CloseHandle(started.hThread);
  return started.hProcess;
}

bool Running(HANDLE process) { return WaitForSingleObject(process, 0) == WAIT_TIMEOUT; }

std::wstring ReadWide(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();
  return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size() / 2);
}

TEST(SilentPdfPrinter, EndsTheViewersItStartedAndNoOther) {
  TempDir service;  // the service's folder, with the viewer beside it
  TempDir person;   // a viewer the cashier opened from elsewhere
  for (const auto& folder : {service.path(), person.path()}) {
    std::filesystem::copy_file(VIEWER_STAND_IN_EXE, folder / L"SumatraPDF.exe");
  }
  const platform::SilentPdfPrinter printer;
  HANDLE cashiers = StartViewer(person.path());
  ASSERT_NE(cashiers, nullptr);

  const std::filesystem::path document = service / "Temp-1.pdf";
  WriteTextFile(document, "%PDF-1.4");
  printer.Print("Caixa 1", document);
  const std::filesystem::path args = service / "SumatraPDF.exe.args";
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(args); }));
  const std::wstring line = ReadWide(args);
  EXPECT_NE(line.find(L"-print-to \"Caixa 1\" -silent"), std::wstring::npos);
  EXPECT_NE(line.find(std::filesystem::absolute(document).wstring()), std::wstring::npos);

  printer.EndEarlierJobs(service.path());
  // The viewer it started has ended, and its document is gone with it; the cashier's runs on.
  EXPECT_TRUE(Eventually([&] { return !std::filesystem::exists(document); }));
  EXPECT_TRUE(Running(cashiers));
  TerminateProcess(cashiers, 0);
  WaitForSingleObject(cashiers, 5000);
  CloseHandle(cashiers);
}

TEST(SilentPdfPrinter, AViewerThatCannotStartIsAnError) {
  TempDir service;  // no SumatraPDF.exe in it
  const std::filesystem::path document = service / "Temp-1.pdf";
  WriteTextFile(document, "%PDF-1.4");
  EXPECT_THROW(platform::SilentPdfPrinter().Print("Caixa 1", document), std::runtime_error);
}

}  // namespace
