// The machine's trusted authorities and the private key's file, on Windows: the local machine's
// "ROOT" store, and a file only the system account and Administrators may open.
#include <gtest/gtest.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h first: these need its types.
#include <aclapi.h>
#include <sddl.h>
#include <wincrypt.h>

#include <filesystem>
#include <string>

#include "files.h"
#include "local_certificate.h"
#include "temp_dir.h"
#include "trust_store.h"

namespace {

// How many certificates of the local machine's "ROOT" store are `pem` exactly.
int InRootStore(const std::string& pem) {
  DWORD size = 0;
  CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                       nullptr, &size, nullptr, nullptr);
  std::string der(size, '\0');
  CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                       reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr);
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                    CERT_SYSTEM_STORE_LOCAL_MACHINE | CERT_STORE_READONLY_FLAG, L"ROOT");
  int found = 0;
  for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(store, nullptr); c != nullptr;
       c = CertEnumCertificatesInStore(store, c)) {
    found += std::string(reinterpret_cast<const char*>(c->pbCertEncoded), c->cbCertEncoded) == der;
  }
  CertCloseStore(store, 0);
  return found;
}

TEST(TrustStore, TrustingReplacesTheAuthorityOfTheSameNameAndDistrustingRemovesIt) {
  const std::string first = MakeLocalCertificate().authority_pem;
  const std::string second = MakeLocalCertificate().authority_pem;
  platform::TrustAuthority(kLocalAuthorityName, first);
  EXPECT_EQ(InRootStore(first), 1);
  platform::TrustAuthority(kLocalAuthorityName, second);
  EXPECT_EQ(InRootStore(first), 0);
  EXPECT_EQ(InRootStore(second), 1);
  EXPECT_EQ(platform::DistrustAuthority(kLocalAuthorityName), 1);
  EXPECT_EQ(InRootStore(second), 0);
  EXPECT_EQ(platform::DistrustAuthority(kLocalAuthorityName), 0);
}

// The access list of `file`, in SDDL.
std::wstring AccessList(const std::filesystem::path& file) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return L"unreadable";
  }
  wchar_t* text = nullptr;
  ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                       DACL_SECURITY_INFORMATION, &text, nullptr);
  std::wstring sddl = text != nullptr ? text : L"";
  LocalFree(text);
  LocalFree(descriptor);
  return sddl;
}

// Program Files lets every user read; a private key there must not. (Wine keeps the list only
// roughly: the system account stays, Users, Everyone and Authenticated Users never appear.)
TEST(TrustStore, AFileForItsOwnerOnlyGrantsNoOtherUser) {
  TempDir dir;
  const auto key = dir / "server_key.pem";
  // Twice: a file replaced keeps no list of its own from before.
  platform::WriteFileAtomically(key, "first", true, platform::FileReaders::kOwnerOnly);
  platform::WriteFileAtomically(key, "second", true, platform::FileReaders::kOwnerOnly);
  const std::wstring wide = AccessList(key);
  const std::string sddl(wide.begin(), wide.end());
  for (const char* other : {";;;BU)", ";;;WD)", ";;;AU)"}) {
    EXPECT_EQ(sddl.find(other), std::string::npos) << sddl;
  }
  EXPECT_NE(sddl.find("(A;;FA;;;SY)"), std::string::npos) << sddl;
}

}  // namespace
