// The certificate a shop's workstation serves with when it brings none of its own: made on the
// machine, for the machine's own names only, under an authority the machine trusts.
//
// The authority is restricted by X.509 name constraints to "localhost", 127.0.0.1 and ::1, signs
// one server certificate for exactly those names, and its private key is never written anywhere:
// once the certificate is signed nobody can issue another under it, and a name it does not permit
// would fail every browser's check even if someone could.
#pragma once

#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

// The common name of the authorities made here, by which they are found in a trust store again.
inline constexpr char kLocalAuthorityName[] = "Corvane SiTef localhost CA";

struct LocalCertificate {
  std::string authority_pem;   // ca_cert.pem
  std::string server_pem;      // server_cert.pem
  std::string server_key_pem;  // server_key.pem: unencrypted, as the listener reads it
};

// A new authority and server certificate (ECDSA P-256, valid from a day ago for 825 days), the
// authority's key destroyed. Throws std::runtime_error when OpenSSL fails.
LocalCertificate MakeLocalCertificate();
// The same under an authority key the caller owns and keeps.
LocalCertificate MakeLocalCertificate(EVP_PKEY* authority_key);

// True when `authority_pem` is an authority made here: its name, and name constraints.
bool IsLocalAuthority(const std::string& authority_pem);

// Whole days from `now` until the first certificate of `certificate_pem` expires (negative once
// it has); none when it holds no certificate.
std::optional<int> DaysUntilExpiry(const std::string& certificate_pem,
                                   std::chrono::system_clock::time_point now);

// `--certificate`: when base_dir/"Certificado" holds none of the three certificate files, makes
// them and has the machine trust the authority; when it holds an authority made here, has the
// machine trust it again; any other certificate is the shop's own and is left alone. Returns the
// lines to print. Throws platform::TrustStoreRefused without the rights to change the trust store
// (checked before any file is written), std::runtime_error for anything else, such as a folder
// holding only some of the files.
std::string InstallLocalCertificate(const std::filesystem::path& base_dir);
// `--distrust-certificate`: the machine stops trusting the authorities made here. The files stay.
// Returns the lines to print; throws as InstallLocalCertificate does.
std::string DistrustLocalCertificate();
