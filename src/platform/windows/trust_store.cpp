/*
 * Adds and removes certificate authorities in the local machine's root store, matched by subject
 * common name. TrustAuthority decodes the PEM to DER, deletes every certificate carrying that
 * name, then adds the new one, so trusting a name again replaces its entry instead of adding
 * beside it. DistrustAuthority only deletes. Each call opens its own RootStore and closes it on
 * scope exit; CheckTrustStoreAccess only opens it, to surface a refusal before any change.
 */
#include "trust_store.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// windows.h first: wincrypt.h needs its types.
#include <wincrypt.h>

#include <vector>

#include "wide_text.h"

namespace platform {
namespace {

class RootStore {
 public:
  // The registry store the logical "ROOT" store of the machine reads (certutil -addstore writes
  // there too), opened directly: Wine's logical store keeps additions in memory only.
  RootStore() {
    store_ =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                      CERT_SYSTEM_STORE_LOCAL_MACHINE | CERT_STORE_OPEN_EXISTING_FLAG, L"ROOT");
    if (store_ == nullptr) {
      const DWORD code = GetLastError();
      // Access denied becomes TrustStoreRefused, so callers can tell a missing administrator right
      // apart from other failures.
      if (code == ERROR_ACCESS_DENIED) {
        throw TrustStoreRefused(
            "Sem permissão para alterar as autoridades confiáveis da máquina (repositório "
            "\"Raiz\" do computador local): execute como administrador.");
      }
      throw std::runtime_error(
          "Não foi possível abrir o repositório \"Raiz\" do computador local: " +
          SystemErrorText(code));
    }
  }
  ~RootStore() { CertCloseStore(store_, 0); }
  // Copying is deleted so the store handle is closed exactly once.
  RootStore(const RootStore&) = delete;
  RootStore& operator=(const RootStore&) = delete;
  HCERTSTORE get() const { return store_; }

 private:
  HCERTSTORE store_ = nullptr;
};

// The certificates of the store whose subject's common name is exactly `common_name`.
std::vector<PCCERT_CONTEXT> Named(HCERTSTORE store, const std::string& common_name) {
  std::vector<PCCERT_CONTEXT> found;
  for (PCCERT_CONTEXT certificate = CertEnumCertificatesInStore(store, nullptr);
       certificate != nullptr; certificate = CertEnumCertificatesInStore(store, certificate)) {
    wchar_t name[256] = L"";
    CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME),
                       name, 256);
    // Each match is duplicated because the next enumeration call frees the previous context; the
    // copies belong to the caller.
    if (Narrow(name) == common_name) found.push_back(CertDuplicateCertificateContext(certificate));
  }
  return found;
}

int DeleteNamed(HCERTSTORE store, const std::string& common_name) {
  int deleted = 0;
  for (PCCERT_CONTEXT certificate : Named(store, common_name)) {
    // Deleting frees the context, duplicate or not.
    if (!CertDeleteCertificateFromStore(certificate)) {
      throw std::runtime_error("Não foi possível remover a autoridade \"" + common_name +
                               "\": " + SystemErrorText(GetLastError()));
    }
    ++deleted;
  }
  return deleted;
}

}  // namespace

std::string TrustStoreLocation() {
  return "repositório \"Raiz\" (Autoridades de Certificação Raiz Confiáveis) do computador local";
}

void CheckTrustStoreAccess() { RootStore store; }

void TrustAuthority(const std::string& common_name, const std::string& pem) {
  DWORD size = 0;
  // With a null buffer this call only measures the DER size; failing here means the text holds no
  // readable PEM block.
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr)) {
    throw std::runtime_error("Certificado da autoridade ilegível.");
  }
  std::vector<BYTE> der(size);
  CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                       der.data(), &size, nullptr, nullptr);
  RootStore store;
  // Deleting first keeps an older certificate under the same name, even with different bytes, from
  // staying trusted beside the new one.
  DeleteNamed(store.get(), common_name);
  if (!CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), size,
                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
    throw std::runtime_error("Não foi possível adicionar a autoridade \"" + common_name +
                             "\": " + SystemErrorText(GetLastError()));
  }
}

int DistrustAuthority(const std::string& common_name) {
  RootStore store;
  // The count of removed certificates, zero when none had the name.
  return DeleteNamed(store.get(), common_name);
}

}  // namespace platform
