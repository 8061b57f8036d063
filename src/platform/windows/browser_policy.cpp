#include "browser_policy.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "wide_text.h"

namespace platform {
namespace {

// Each browser's list, and where the origins this program added to it are remembered (as value
// names, with empty data).
struct PolicyList {
  const wchar_t* list;
  const wchar_t* added;
};
constexpr PolicyList kLists[] = {
    {L"SOFTWARE\\Policies\\Google\\Chrome\\LocalNetworkAccessAllowedForUrls",
     L"SOFTWARE\\Corvane\\SiTef\\LocalNetworkAccessAllowedForUrls\\Chrome"},
    {L"SOFTWARE\\Policies\\Microsoft\\Edge\\LocalNetworkAccessAllowedForUrls",
     L"SOFTWARE\\Corvane\\SiTef\\LocalNetworkAccessAllowedForUrls\\Edge"},
};

class Key {
 public:
  // Opens `path` under HKLM in the 64-bit view, created when `create`; `found` false when it
  // does not exist and may not be created.
  Key(const wchar_t* path, bool create) {
    const REGSAM access = KEY_READ | KEY_WRITE | KEY_WOW64_64KEY;
    const LONG result = create ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, access,
                                                 nullptr, &key_, nullptr)
                               : RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, access, &key_);
    if (result == ERROR_FILE_NOT_FOUND && !create) return;
    if (result != ERROR_SUCCESS) {
      throw std::runtime_error("Não foi possível abrir HKLM\\" + Narrow(path) + ": " +
                               SystemErrorText(static_cast<unsigned long>(result)));
    }
  }
  ~Key() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  bool Found() const { return key_ != nullptr; }

  // Every value holding text, by name.
  std::map<std::wstring, std::wstring> Values() const {
    std::map<std::wstring, std::wstring> values;
    for (DWORD index = 0;; ++index) {
      wchar_t name[256];
      DWORD name_size = 256;
      wchar_t data[2048];
      DWORD data_size = sizeof data;
      DWORD type = 0;
      const LONG result = RegEnumValueW(key_, index, name, &name_size, nullptr, &type,
                                        reinterpret_cast<BYTE*>(data), &data_size);
      if (result == ERROR_NO_MORE_ITEMS) return values;
      if (result != ERROR_SUCCESS || type != REG_SZ) continue;
      values[std::wstring(name, name_size)] =
          std::wstring(data, data_size / sizeof(wchar_t)).c_str();
    }
  }
  void Set(const std::wstring& name, const std::wstring& data) {
    const LONG result =
        RegSetValueExW(key_, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    if (result != ERROR_SUCCESS) {
      throw std::runtime_error("Não foi possível gravar a política de navegador: " +
                               SystemErrorText(static_cast<unsigned long>(result)));
    }
  }
  void Delete(const std::wstring& name) { RegDeleteValueW(key_, name.c_str()); }

 private:
  HKEY key_ = nullptr;
};

// An entry's number; 0 for a value not named by one.
int EntryNumber(const std::wstring& name) {
  if (name.empty() || name.find_first_not_of(L"0123456789") != std::wstring::npos) return 0;
  return std::stoi(name.substr(0, 9));
}

// The list's entries in their order: by their number, those not numbered last.
std::vector<std::pair<std::wstring, std::wstring>> Entries(const Key& list) {
  std::vector<std::pair<std::wstring, std::wstring>> entries;
  for (const auto& entry : list.Values()) entries.push_back(entry);
  const auto order = [](const std::wstring& name) {
    const int number = EntryNumber(name);
    return number > 0 ? number : 0x7FFFFFFF;
  };
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const auto& a, const auto& b) { return order(a.first) < order(b.first); });
  return entries;
}

}  // namespace

int AllowLocalNetworkAccess(const std::vector<std::string>& origins) {
  int count = 0;
  for (const PolicyList& policy : kLists) {
    Key list(policy.list, true);
    Key added(policy.added, true);
    auto entries = Entries(list);
    int last = 0;
    for (const auto& [name, data] : entries) last = std::max(last, EntryNumber(name));
    for (const std::string& origin : origins) {
      const std::wstring wide = Widen(origin);
      if (std::any_of(entries.begin(), entries.end(),
                      [&](const auto& entry) { return entry.second == wide; })) {
        continue;  // listed already, by someone else or by an earlier install
      }
      list.Set(std::to_wstring(++last), wide);
      entries.emplace_back(std::to_wstring(last), wide);
      added.Set(wide, L"");
      ++count;
    }
  }
  return count;
}

int RevokeLocalNetworkAccess() {
  int count = 0;
  for (const PolicyList& policy : kLists) {
    Key added(policy.added, false);
    Key list(policy.list, false);
    if (!added.Found()) continue;
    const auto ours = added.Values();
    if (list.Found()) {
      std::vector<std::wstring> kept;
      for (const auto& [name, data] : Entries(list)) {
        list.Delete(name);
        if (ours.count(data) != 0) {
          ++count;
        } else {
          kept.push_back(data);
        }
      }
      // Numbered from 1 again, in their order: a browser reads no further than a gap.
      for (size_t i = 0; i < kept.size(); ++i) list.Set(std::to_wstring(i + 1), kept[i]);
    }
    for (const auto& [origin, unused] : ours) added.Delete(origin);
  }
  return count;
}

}  // namespace platform
