/*
 * Makes and installs the machine's local certificate pair. NewKey and NewCertificate build a
 * self-signed authority carrying name constraints and a server certificate that it signs; Pem
 * turns each into text, and MakeLocalCertificate gathers them into a LocalCertificate.
 * InstallLocalCertificate inspects the Certificado folder, writes the three files and asks the
 * platform trust store to trust the authority, while DistrustLocalCertificate takes it out again.
 * Every OpenSSL failure goes through Check, which throws std::runtime_error. DaysUntilExpiry and
 * IsLocalAuthority parse a PEM back in order to inspect it.
 */
#include "local_certificate.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "files.h"
#include "trust_store.h"

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

constexpr long kValidDays = 825;  // the longest any browser accepts for a locally trusted root
// The server's subjectAltName entries must stay inside kNameConstraints, or the authority's
// constraints reject its own server certificate.
constexpr char kNames[] = "DNS:localhost,IP:127.0.0.1,IP:::1";
// IP constraints are written as address/mask, so an all-ones mask permits exactly the one address.
constexpr char kNameConstraints[] =
    "critical,permitted;DNS:localhost,permitted;IP:127.0.0.1/255.255.255.255,"
    "permitted;IP:::1/ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff";

// ERR_get_error takes the oldest queued OpenSSL error. A code with no known reason string falls
// back to the generic text.
void Check(bool ok, const char* what) {
  if (ok) return;
  const unsigned long code = ERR_get_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  throw std::runtime_error(std::string("Não foi possível criar o certificado (") + what +
                           "): " + (reason != nullptr ? reason : "erro desconhecido"));
}

Key NewKey() {
  Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  Check(key != nullptr, "chave");
  return key;
}

// The context names the issuer so that "hash" and "keyid:always" can be computed from the keys.
// Without a config database (nodb), each value must be a complete string. The extension is
// appended at the end (-1).
void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, decltype(&X509_EXTENSION_free)> extension(
      X509V3_EXT_conf_nid(nullptr, &context, nid, value), X509_EXTENSION_free);
  Check(extension != nullptr && X509_add_ext(certificate, extension.get(), -1) == 1, "extensão");
}

// A random positive 127-bit serial: certificates made on different machines never share one.
void SetRandomSerial(X509* certificate) {
  unsigned char bytes[16];
  Check(RAND_bytes(bytes, sizeof bytes) == 1, "número de série");
  // BN_bin2bn reads big-endian, so clearing the top bit of byte 0 keeps the value below 2^127 and
  // the DER integer positive.
  bytes[0] &= 0x7F;
  std::unique_ptr<BIGNUM, decltype(&BN_free)> number(BN_bin2bn(bytes, sizeof bytes, nullptr),
                                                     BN_free);
  Check(number != nullptr && BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate)),
        "número de série");
}

// Signed by `issuer_key`; self-signed when `issuer` is null.
Certificate NewCertificate(const char* common_name, EVP_PKEY* key, X509* issuer,
                           EVP_PKEY* issuer_key) {
  Certificate certificate(X509_new(), X509_free);
  Check(certificate != nullptr, "certificado");
  X509* c = certificate.get();
  Check(X509_set_version(c, X509_VERSION_3) == 1, "versão");
  SetRandomSerial(c);
  // A day back: a clock a little behind does not make it "not yet valid".
  X509_gmtime_adj(X509_getm_notBefore(c), -24L * 3600);
  // Together with notBefore a day back, this gives a span of (825 - 1) + 1 = 825 days.
  X509_gmtime_adj(X509_getm_notAfter(c), (kValidDays - 1) * 24L * 3600);
  X509_NAME* name = X509_get_subject_name(c);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("Corvane SiTef"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  // The subject has just been filled, so a self-signed certificate copies it as its issuer name;
  // otherwise the issuer's subject is used.
  Check(X509_set_issuer_name(c, issuer != nullptr ? X509_get_subject_name(issuer) : name) == 1,
        "emissor");
  Check(X509_set_pubkey(c, key) == 1, "chave pública");
  X509* signer = issuer != nullptr ? issuer : c;
  AddExtension(c, signer, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) {
    // pathlen:0 lets the authority sign end-entity certificates only, never another authority.
    AddExtension(c, signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    AddExtension(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(c, signer, NID_name_constraints, kNameConstraints);
  } else {
    AddExtension(c, signer, NID_authority_key_identifier, "keyid:always");
    AddExtension(c, signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(c, signer, NID_key_usage, "critical,digitalSignature");
    AddExtension(c, signer, NID_ext_key_usage, "serverAuth");
    AddExtension(c, signer, NID_subject_alt_name, kNames);
  }
  // Signing comes last because any change made after it would invalidate the signature. With no
  // issuer key, the certificate signs itself with `key`.
  Check(X509_sign(c, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) > 0, "assinatura");
  return certificate;
}

template <typename Write>
std::string Pem(Write write) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  // Each PEM writer returns 1 on success, which is the only result accepted here.
  Check(bio != nullptr && write(bio.get()) == 1, "PEM");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // The BIO's memory is not null-terminated and is freed with the BIO, so it is copied using its
  // exact size.
  return std::string(data, static_cast<size_t>(size));
}

// Reads only the first certificate in the text. Empty or unparseable input yields a null
// Certificate.
Certificate ReadCertificate(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  return Certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr,
                     X509_free);
}

}  // namespace

std::optional<int> DaysUntilExpiry(const std::string& certificate_pem,
                                   std::chrono::system_clock::time_point now) {
  const Certificate certificate = ReadCertificate(certificate_pem);
  if (!certificate) return std::nullopt;
  const time_t at = std::chrono::system_clock::to_time_t(now);
  std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> from(ASN1_TIME_set(nullptr, at),
                                                             ASN1_TIME_free);
  int days = 0, seconds = 0;
  if (!from ||
      ASN1_TIME_diff(&days, &seconds, from.get(), X509_get0_notAfter(certificate.get())) != 1) {
    return std::nullopt;
  }
  // A part of a day left is not a day: a certificate that expires in an hour has 0 days.
  return seconds < 0 && days <= 0 ? days - 1 : days;
}

// The authority signs itself with `authority_key`. The server key is new on each call and is
// written unencrypted because no cipher is passed.
LocalCertificate MakeLocalCertificate(EVP_PKEY* authority_key) {
  const Certificate authority =
      NewCertificate(kLocalAuthorityName, authority_key, nullptr, nullptr);
  const Key server_key = NewKey();
  const Certificate server =
      NewCertificate("localhost", server_key.get(), authority.get(), authority_key);
  LocalCertificate made;
  made.authority_pem = Pem([&](BIO* b) { return PEM_write_bio_X509(b, authority.get()); });
  made.server_pem = Pem([&](BIO* b) { return PEM_write_bio_X509(b, server.get()); });
  made.server_key_pem = Pem([&](BIO* b) {
    return PEM_write_bio_PrivateKey(b, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  return made;
}

LocalCertificate MakeLocalCertificate() {
  // Freed, and its memory cleared, on the way out: never written anywhere.
  const Key authority_key = NewKey();
  return MakeLocalCertificate(authority_key.get());
}

// The common name and the name-constraints extension must both be present; either one alone
// returns false. Common names longer than the buffer are truncated before the comparison.
bool IsLocalAuthority(const std::string& authority_pem) {
  const Certificate authority = ReadCertificate(authority_pem);
  if (authority == nullptr) return false;
  char name[256] = "";
  X509_NAME_get_text_by_NID(X509_get_subject_name(authority.get()), NID_commonName, name,
                            sizeof name);
  return std::string(name) == kLocalAuthorityName &&
         X509_get_ext_by_NID(authority.get(), NID_name_constraints, -1) >= 0;
}

std::string InstallLocalCertificate(const std::filesystem::path& base_dir) {
  const auto folder = base_dir / "Certificado";
  const std::filesystem::path files[] = {folder / "ca_cert.pem", folder / "server_cert.pem",
                                         folder / "server_key.pem"};
  int present = 0;
  for (const auto& file : files) present += std::filesystem::exists(file) ? 1 : 0;
  // With all three files present, only ca_cert.pem is inspected; the server files are not read.
  if (present == 3) {
    const std::string authority = platform::ReadWholeFile(files[0]);
    if (!IsLocalAuthority(authority)) {
      return "A pasta " + folder.string() +
             " já tem um certificado, que não foi feito por este comando: mantido como está.\n";
    }
    platform::TrustAuthority(kLocalAuthorityName, authority);
    return "A pasta " + folder.string() + " já tem o certificado local; sua autoridade é " +
           "confiável em " + platform::TrustStoreLocation() + ".\n";
  }
  // A partial set is refused rather than completed, so an existing key or certificate is never
  // overwritten.
  if (present > 0) {
    throw std::runtime_error("A pasta " + folder.string() +
                             " tem só parte dos arquivos ca_cert.pem, server_cert.pem e "
                             "server_key.pem: nada foi feito. Complete-os ou remova-os.");
  }
  // Before any file is written: files without a trusted authority would only bring warnings.
  platform::CheckTrustStoreAccess();
  const LocalCertificate made = MakeLocalCertificate();
  std::filesystem::create_directories(folder);
  // The key is written first, readable by its owner only, and the authority last. A run cut short
  // before ca_cert.pem therefore leaves a partial set, which the next run refuses.
  platform::WriteFileAtomically(files[2], made.server_key_pem, true,
                                platform::FileReaders::kOwnerOnly);
  platform::WriteFileAtomically(files[1], made.server_pem, true);
  platform::WriteFileAtomically(files[0], made.authority_pem, true);
  // The authority is trusted only after all three files are on disk.
  platform::TrustAuthority(kLocalAuthorityName, made.authority_pem);
  return "Certificado criado em " + folder.string() +
         " para localhost, 127.0.0.1 e ::1, válido por " + std::to_string(kValidDays) +
         " dias.\nA autoridade \"" + kLocalAuthorityName +
         "\", restrita a esses nomes e sem chave privada guardada, é confiável em " +
         platform::TrustStoreLocation() + ".\n";
}

std::string DistrustLocalCertificate() {
  const int removed = platform::DistrustAuthority(kLocalAuthorityName);
  // A count of zero means the store held no authority with this name.
  if (removed == 0) {
    return std::string("Nenhuma autoridade \"") + kLocalAuthorityName + "\" em " +
           platform::TrustStoreLocation() + ".\n";
  }
  return std::string("A autoridade \"") + kLocalAuthorityName + "\" foi removida de " +
         platform::TrustStoreLocation() + ". Os arquivos do certificado ficam na pasta.\n";
}
