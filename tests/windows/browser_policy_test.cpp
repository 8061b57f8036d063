// The browsers' Local Network Access list, on Windows: the sales application's origins appended
// after what IT put there, and only they taken out again.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <map>
#include <string>

#include "browser_policy.h"

namespace {

constexpr wchar_t kChrome[] =
    L"SOFTWARE\\Policies\\Google\\Chrome\\LocalNetworkAccessAllowedForUrls";
constexpr wchar_t kEdge[] =
    L"SOFTWARE\\Policies\\Microsoft\\Edge\\LocalNetworkAccessAllowedForUrls";

using Entries = std::map<std::wstring, std::wstring>;

Entries Read(const wchar_t* path) {
  Entries entries;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
      ERROR_SUCCESS) {
    return entries;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t name[64];
    DWORD name_size = 64;
    wchar_t data[512];
    DWORD data_size = sizeof data;
    if (RegEnumValueW(key, index, name, &name_size, nullptr, nullptr, reinterpret_cast<BYTE*>(data),
                      &data_size) != ERROR_SUCCESS) {
      break;
    }
    entries[name] = data;
  }
  RegCloseKey(key);
  return entries;
}

void Write(const wchar_t* path, const Entries& entries) {
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY, 0);
  HKEY key = nullptr;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr,
                  &key, nullptr);
  for (const auto& [name, data] : entries) {
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  }
  RegCloseKey(key);
}

TEST(BrowserPolicy, OurOriginsAreAppendedAndOnlyTheyRemoved) {
  // IT's own entries: one origin the shop's application also uses.
  Write(kChrome,
        {{L"1", L"https://intranet.loja.example"}, {L"2", L"https://vendas.loja.example"}});
  Write(kEdge, {});
  EXPECT_EQ(platform::AllowLocalNetworkAccess(
                {"https://vendas.loja.example", "https://caixa.loja.example"}),
            3);  // Chrome: caixa; Edge: both
  EXPECT_EQ(Read(kChrome), (Entries{{L"1", L"https://intranet.loja.example"},
                                    {L"2", L"https://vendas.loja.example"},
                                    {L"3", L"https://caixa.loja.example"}}));
  EXPECT_EQ(Read(kEdge), (Entries{{L"1", L"https://vendas.loja.example"},
                                  {L"2", L"https://caixa.loja.example"}}));
  // Again, as an upgrade would: nothing twice.
  EXPECT_EQ(platform::AllowLocalNetworkAccess({"https://caixa.loja.example"}), 0);

  // IT adds one more after ours.
  Entries chrome = Read(kChrome);
  chrome[L"4"] = L"https://outra.loja.example";
  Write(kChrome, chrome);
  EXPECT_EQ(platform::RevokeLocalNetworkAccess(), 3);
  // IT's entries stay, in their order, numbered without the gap ours left.
  EXPECT_EQ(Read(kChrome), (Entries{{L"1", L"https://intranet.loja.example"},
                                    {L"2", L"https://vendas.loja.example"},
                                    {L"3", L"https://outra.loja.example"}}));
  EXPECT_EQ(Read(kEdge), Entries{});
  EXPECT_EQ(platform::RevokeLocalNetworkAccess(), 0);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kChrome, KEY_WOW64_64KEY, 0);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kEdge, KEY_WOW64_64KEY, 0);
}

}  // namespace
