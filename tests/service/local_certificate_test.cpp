// The machine's own certificate: what a browser checks of it, verified with OpenSSL, and what its
// authority can never be used for.
#include "local_certificate.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>

#include "temp_dir.h"
#include "test_certificates.h"

namespace {

using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Certificate Read(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  return Certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
}

// What a browser's check of `server` under `authority` alone for `name` says: X509_V_OK or the
// reason it fails. `name` is a host name, or an address when it parses as one.
int Verify(X509* authority, X509* server, const std::string& name) {
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  X509_STORE_add_cert(store.get(), authority);
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                          X509_STORE_CTX_free);
  X509_STORE_CTX_init(context.get(), store.get(), server, nullptr);
  X509_VERIFY_PARAM* parameters = X509_STORE_CTX_get0_param(context.get());
  X509_VERIFY_PARAM_set_purpose(parameters, X509_PURPOSE_SSL_SERVER);
  if (X509_VERIFY_PARAM_set1_ip_asc(parameters, name.c_str()) != 1) {
    X509_VERIFY_PARAM_set1_host(parameters, name.c_str(), 0);
  }
  return X509_verify_cert(context.get()) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(context.get());
}

// A server certificate for `names` (subjectAltName syntax) signed by `key` under `authority`.
Certificate SignedFor(const char* names, X509* authority, EVP_PKEY* key) {
  Key server_key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  Certificate c(X509_new(), X509_free);
  X509_set_version(c.get(), X509_VERSION_3);
  ASN1_INTEGER_set(X509_get_serialNumber(c.get()), 99);
  X509_gmtime_adj(X509_getm_notBefore(c.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(c.get()), 3600);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(c.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("elsewhere"), -1, -1, 0);
  X509_set_issuer_name(c.get(), X509_get_subject_name(authority));
  X509_set_pubkey(c.get(), server_key.get());
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, authority, c.get(), nullptr, nullptr, 0);
  for (const auto& [nid, value] :
       {std::pair{NID_authority_key_identifier, "keyid:always"},
        std::pair{NID_ext_key_usage, "serverAuth"}, std::pair{NID_subject_alt_name, names}}) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    X509_add_ext(c.get(), extension, -1);
    X509_EXTENSION_free(extension);
  }
  X509_sign(c.get(), key, EVP_sha256());
  return c;
}

TEST(LocalCertificate, VerifiesForTheMachinesOwnNamesOnly) {
  const LocalCertificate made = MakeLocalCertificate();
  const Certificate authority = Read(made.authority_pem);
  const Certificate server = Read(made.server_pem);
  ASSERT_TRUE(authority && server);
  const struct {
    const char* name;
    int expected;
  } cases[] = {{"localhost", X509_V_OK},
               {"127.0.0.1", X509_V_OK},
               {"::1", X509_V_OK},
               {"shop.example", X509_V_ERR_HOSTNAME_MISMATCH},
               {"192.168.0.10", X509_V_ERR_IP_ADDRESS_MISMATCH}};
  for (const auto& c : cases) {
    EXPECT_EQ(Verify(authority.get(), server.get(), c.name), c.expected) << c.name;
  }
  // The server's key is the one its certificate carries.
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(made.server_key_pem.data(), static_cast<int>(made.server_key_pem.size())),
      BIO_free);
  Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  ASSERT_TRUE(key);
  EXPECT_EQ(X509_check_private_key(server.get(), key.get()), 1);
  EXPECT_NE(X509_check_private_key(authority.get(), key.get()), 1);
  // No browser takes a locally trusted certificate that lasts longer than 825 days.
  int days = 0;
  int seconds = 0;
  ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(server.get()),
                 X509_get0_notAfter(server.get()));
  EXPECT_LE(days, 825);
  EXPECT_GT(days, 800);
}

// Whoever held the authority's key could still not vouch for another name: the authority's name
// constraints refuse it. Shown with a key of the test's own, since the real one is gone.
TEST(LocalCertificate, ItsAuthorityCannotVouchForAnyOtherName) {
  Key authority_key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  const LocalCertificate made = MakeLocalCertificate(authority_key.get());
  const Certificate authority = Read(made.authority_pem);
  const struct {
    const char* names;
    const char* checked;
  } cases[] = {{"DNS:bank.example", "bank.example"},
               {"DNS:localhost.bank.example", "localhost.bank.example"},
               {"IP:10.0.0.1", "10.0.0.1"},
               {"IP:127.0.0.2", "127.0.0.2"}};
  for (const auto& c : cases) {
    const Certificate other = SignedFor(c.names, authority.get(), authority_key.get());
    EXPECT_EQ(Verify(authority.get(), other.get(), c.checked), X509_V_ERR_PERMITTED_VIOLATION)
        << c.names;
  }
  // The same key's certificate for a permitted name passes: the refusal above is the constraints'.
  const Certificate permitted = SignedFor("DNS:localhost", authority.get(), authority_key.get());
  EXPECT_EQ(Verify(authority.get(), permitted.get(), "localhost"), X509_V_OK);
}

TEST(LocalCertificate, RecognisesOnlyItsOwnAuthorities) {
  EXPECT_TRUE(IsLocalAuthority(MakeLocalCertificate().authority_pem));
  TempDir dir;
  WriteTestCertificates(dir.path());
  EXPECT_FALSE(IsLocalAuthority(ReadTextFile(dir / "ca_cert.pem")));
  EXPECT_FALSE(IsLocalAuthority("not a certificate"));
}

TEST(LocalCertificate, DaysUntilExpiryCountWholeDaysLeft) {
  // Made valid from a day ago for 825 days: it expires 824 days (and a moment) from now.
  const auto now = std::chrono::system_clock::now();
  const std::string pem = MakeLocalCertificate().server_pem;
  using std::chrono::hours;
  const struct {
    std::chrono::system_clock::duration later;
    int days;
  } cases[] = {{hours(0), 824},
               {hours(24 * 800), 24},
               {hours(24 * 824) - hours(1), 0},
               {hours(24 * 824) + hours(1), -1},
               {hours(24 * 830), -6}};
  for (const auto& c : cases) {
    EXPECT_EQ(DaysUntilExpiry(pem, now + c.later), c.days)
        << std::chrono::duration_cast<hours>(c.later).count() << " h later";
  }
  EXPECT_EQ(DaysUntilExpiry("not a certificate", now), std::nullopt);
}

}  // namespace
