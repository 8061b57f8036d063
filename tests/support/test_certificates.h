// Throw-away TLS certificates for tests, made with OpenSSL at run time so that no private key is
// ever kept in the repository.
#pragma once

#include <filesystem>

// Writes "server_cert.pem", "server_key.pem" and "ca_cert.pem" into `folder` (created when
// missing): a fresh CA, and a server certificate it signed for localhost, 127.0.0.1 and ::1 with
// an unencrypted EC P-256 key. For the service, pass its base directory / "Certificado".
// Throws std::runtime_error when OpenSSL fails.
void WriteTestCertificates(const std::filesystem::path& folder);
