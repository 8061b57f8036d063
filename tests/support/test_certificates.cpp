#include "test_certificates.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "temp_dir.h"

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

void Check(bool ok, const char* what) {
  if (!ok) {
    char reason[256] = "";
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    throw std::runtime_error(std::string("test certificates: ") + what + ": " + reason);
  }
}

Key NewKey() {
  Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  Check(key != nullptr, "key generation");
  return key;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  Check(extension != nullptr, "extension");
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  Check(added, "extension");
}

enum class Role { kCa, kServer };

// Days from now, negative for the past.
struct Validity {
  long from_days = -1;
  long until_days = 30;
};

// Signed by `issuer_key`; self-signed when `issuer` is null.
Certificate NewCertificate(const char* common_name, EVP_PKEY* key, X509* issuer,
                           EVP_PKEY* issuer_key, long serial, Role role, Validity validity = {}) {
  Certificate certificate(X509_new(), X509_free);
  Check(certificate != nullptr, "certificate");
  X509* c = certificate.get();
  X509_set_version(c, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c), serial);
  X509_gmtime_adj(X509_getm_notBefore(c), validity.from_days * 24 * 3600);
  X509_gmtime_adj(X509_getm_notAfter(c), validity.until_days * 24 * 3600);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Corvane tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509_set_issuer_name(c, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  Check(X509_set_pubkey(c, key) == 1, "public key");
  X509* signer = issuer != nullptr ? issuer : c;
  AddExtension(c, signer, NID_subject_key_identifier, "hash");
  if (issuer != nullptr) AddExtension(c, signer, NID_authority_key_identifier, "keyid:always");
  if (role == Role::kCa) {
    AddExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(c, signer, NID_key_usage, "critical,digitalSignature");
    AddExtension(c, signer, NID_ext_key_usage, "serverAuth");
    AddExtension(c, signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
  }
  Check(X509_sign(c, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0, "signature");
  return certificate;
}

template <typename Write>
std::string Pem(Write write) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  Check(bio != nullptr && write(bio.get()) == 1, "PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

std::string PemOf(X509* certificate) {
  return Pem([&](BIO* b) { return PEM_write_bio_X509(b, certificate); });
}

// The server's certificate and key; `ca` is what ca_cert.pem holds.
void WriteFolder(const std::filesystem::path& folder, const std::string& server_certificate,
                 EVP_PKEY* server_key, X509* ca) {
  WriteTextFile(folder / "ca_cert.pem", PemOf(ca));
  WriteTextFile(folder / "server_cert.pem", server_certificate);
  WriteTextFile(folder / "server_key.pem", Pem([&](BIO* b) {
                  return PEM_write_bio_PrivateKey(b, server_key, nullptr, nullptr, 0, nullptr,
                                                  nullptr);
                }));
}

}  // namespace

void WriteTestCertificates(const std::filesystem::path& folder) {
  const Key ca_key = NewKey();
  const Certificate ca =
      NewCertificate("Corvane test CA", ca_key.get(), nullptr, nullptr, 1, Role::kCa);
  const Key server_key = NewKey();
  const Certificate server =
      NewCertificate("localhost", server_key.get(), ca.get(), ca_key.get(), 2, Role::kServer);
  WriteFolder(folder, PemOf(server.get()), server_key.get(), ca.get());
}

void WriteTestCertificates(const std::filesystem::path& folder, long from_days, long until_days) {
  const Key ca_key = NewKey();
  const Certificate ca = NewCertificate("Corvane test CA", ca_key.get(), nullptr, nullptr, 1,
                                        Role::kCa, {-365, 3 * 365});
  const Key server_key = NewKey();
  const Certificate server = NewCertificate("localhost", server_key.get(), ca.get(), ca_key.get(),
                                            2, Role::kServer, {from_days, until_days});
  WriteFolder(folder, PemOf(server.get()), server_key.get(), ca.get());
}

void WriteTestCertificates(const std::filesystem::path& folder, TestChain chain) {
  const Key root_key = NewKey();
  const Certificate root =
      NewCertificate("Corvane test CA", root_key.get(), nullptr, nullptr, 1, Role::kCa);
  const Key intermediate_key = NewKey();
  const Certificate intermediate =
      NewCertificate("Corvane test intermediate", intermediate_key.get(), root.get(),
                     root_key.get(), 2, Role::kCa);
  const Key server_key = NewKey();
  if (chain == TestChain::kUnrelatedCa) {
    const Key other_key = NewKey();
    const Certificate other =
        NewCertificate("Another CA", other_key.get(), nullptr, nullptr, 3, Role::kCa);
    const Certificate server =
        NewCertificate("localhost", server_key.get(), root.get(), root_key.get(), 4, Role::kServer);
    WriteFolder(folder, PemOf(server.get()), server_key.get(), other.get());
    return;
  }
  const Certificate server = NewCertificate("localhost", server_key.get(), intermediate.get(),
                                            intermediate_key.get(), 4, Role::kServer);
  if (chain == TestChain::kIntermediateAsCa) {
    WriteFolder(folder, PemOf(server.get()), server_key.get(), intermediate.get());
  } else {
    WriteFolder(folder, PemOf(server.get()) + PemOf(intermediate.get()), server_key.get(),
                root.get());
  }
}
