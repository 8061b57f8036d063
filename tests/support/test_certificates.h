// Throw-away TLS certificates for tests, made with OpenSSL at run time so that no private key is
// ever kept in the repository.
#pragma once

#include <filesystem>

// Writes "server_cert.pem", "server_key.pem" and "ca_cert.pem" into `folder` (created when
// missing): a fresh CA, and a server certificate it signed for localhost, 127.0.0.1 and ::1 with
// an unencrypted EC P-256 key. For the service, pass its base directory / "Certificado".
// Throws std::runtime_error when OpenSSL fails.
void WriteTestCertificates(const std::filesystem::path& folder);

// The same, but the server certificate is valid from `from_days` to `until_days` days from now
// (negative: in the past), and the CA from a year ago for three years.
void WriteTestCertificates(const std::filesystem::path& folder, long from_days, long until_days);

// How the server certificate reaches its root ("Corvane test CA") in a certificate folder.
enum class TestChain {
  kIntermediateAsCa,        // issued by "Corvane test intermediate", which is ca_cert.pem
  kIntermediateInCertFile,  // likewise, but server_cert.pem holds it after the server's own, and
                            // ca_cert.pem is the root
  kUnrelatedCa,             // issued by the root; ca_cert.pem is another CA altogether
};
void WriteTestCertificates(const std::filesystem::path& folder, TestChain chain);
