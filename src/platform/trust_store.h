// The certificate authorities this machine trusts, for the authority of the service's own local
// certificate. Each authority is known by its common name: trusting one replaces any earlier
// authority of that name.
//
// Linux: a file in /usr/local/share/ca-certificates, then update-ca-certificates, which most
// programs read (browsers on Linux keep stores of their own). With CORVANE_TRUST_STORE set, that
// folder instead and no update program: packaging into another root, and tests. Windows: the
// local machine's "ROOT" store, which Chrome and Edge read.
#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// The process may not change the trusted authorities; what() says what to do instead.
class TrustStoreRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the authorities go, for messages.
std::string TrustStoreLocation();
// Throws TrustStoreRefused when this process may not change the store.
void CheckTrustStoreAccess();
// Makes the machine trust `pem` under `common_name` (the name the certificate carries), in place
// of any authority of that name. Throws TrustStoreRefused or, for any other failure,
// std::runtime_error with the reason.
void TrustAuthority(const std::string& common_name, const std::string& pem);
// Stops trusting every authority named `common_name`; returns how many there were. Throws as
// TrustAuthority.
int DistrustAuthority(const std::string& common_name);

}  // namespace platform
