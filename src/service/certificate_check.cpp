// The certificate part of the installation check: the three PEM files of "Certificado" read with
// OpenSSL as the listener reads them, judged at the check's clock.
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "date_time.h"
#include "files.h"
#include "installation_check.h"
#include "local_certificate.h"
#include "tls_stream.h"

namespace {

using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Below this many days to its end a certificate is said to need renewing.
constexpr long kWarnDaysBeforeExpiry = 30;

// The first error OpenSSL queued, and the queue emptied.
std::string OpenSslReason() {
  const unsigned long code = ERR_peek_error();
  const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
  ERR_clear_error();
  return reason != nullptr ? reason : "erro desconhecido";
}

// Every certificate of a PEM text, in order.
std::vector<Certificate> ReadCertificates(const std::string& pem) {
  std::vector<Certificate> certificates;
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  while (bio) {
    Certificate certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free);
    if (!certificate) break;
    certificates.push_back(std::move(certificate));
  }
  ERR_clear_error();  // the end of the text reads as an error
  return certificates;
}

int RefusePassPhrase(char*, int, int, void*) { return 0; }

std::string CommonName(X509* certificate) {
  char name[256] = "";
  X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name, sizeof name);
  return name;
}

// "DNS:localhost, IP:127.0.0.1, IP:0:0:0:0:0:0:0:1"; "" without the subjectAltName extension.
std::string AlternativeNames(X509* certificate) {
  auto* names = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  if (names == nullptr) return "";
  std::string text;
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || GENERAL_NAME_print(bio.get(), sk_GENERAL_NAME_value(names, i)) != 1) continue;
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    std::string one(data, static_cast<size_t>(size));
    if (one.rfind("IP Address:", 0) == 0) one = "IP:" + one.substr(11);
    text += (text.empty() ? "" : ", ") + one;
  }
  GENERAL_NAMES_free(names);
  return text;
}

// How a certificate's validity reads at `now`: the status it earns and the words for it.
struct Validity {
  CheckStatus status = CheckStatus::kOk;
  std::string text;
};

class Judge {
 public:
  Judge(std::chrono::system_clock::time_point now, const platform::RegionalSettings& regional)
      : now_(now),
        regional_(regional),
        now_asn1_(ASN1_TIME_set(nullptr, std::chrono::system_clock::to_time_t(now)),
                  ASN1_TIME_free) {}

  Validity ValidityOf(X509* certificate) const {
    const std::optional<long> starts = SecondsUntil(X509_get0_notBefore(certificate));
    const std::optional<long> ends = SecondsUntil(X509_get0_notAfter(certificate));
    if (!starts || !ends) return {CheckStatus::kFail, "datas de validade ilegíveis"};
    const long from = *starts;
    const long until = *ends;
    if (from > 0) {
      return {CheckStatus::kFail,
              "só vale a partir de " + Date(from) + " (o relógio está em " + Date(0) + ")"};
    }
    if (until <= 0) {
      return {CheckStatus::kFail,
              "venceu em " + Date(until) + ", há " + std::to_string(-until / 86400) + " dia(s)"};
    }
    const long days = until / 86400;
    const std::string text = "vale até " + Date(until) + " (" + std::to_string(days) + " dia(s))";
    if (days < kWarnDaysBeforeExpiry) {
      return {CheckStatus::kWarn, text + ": renove antes que os navegadores o recusem"};
    }
    return {CheckStatus::kOk, text};
  }

 private:
  // Seconds from the check's clock to `time`; negative when it has passed. None when the time
  // cannot be read.
  std::optional<long> SecondsUntil(const ASN1_TIME* time) const {
    int days = 0;
    int seconds = 0;
    if (!now_asn1_ || ASN1_TIME_diff(&days, &seconds, now_asn1_.get(), time) != 1) {
      ERR_clear_error();
      return std::nullopt;
    }
    return static_cast<long>(days) * 86400 + seconds;
  }

  std::string Date(long seconds_from_now) const {
    return platform::FormatDateTime(
        "dd/mm/yyyy", platform::ToLocalDateTime(now_ + std::chrono::seconds(seconds_from_now)),
        regional_);
  }

  std::chrono::system_clock::time_point now_;
  const platform::RegionalSettings& regional_;
  std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> now_asn1_;
};

CheckStatus Worst(CheckStatus a, CheckStatus b) { return std::max(a, b); }

std::string KeyDescription(EVP_PKEY* key) {
  if (EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA) {
    return "RSA de " + std::to_string(EVP_PKEY_get_bits(key)) + " bits";
  }
  if (EVP_PKEY_get_base_id(key) == EVP_PKEY_EC) {
    char group[64] = "";
    size_t length = 0;
    EVP_PKEY_get_group_name(key, group, sizeof group, &length);
    return std::string("EC ") + group;
  }
  const char* type = EVP_PKEY_get0_type_name(key);
  return type != nullptr ? type : "de tipo desconhecido";
}

// A file of the folder: its bytes, or the line saying why they could not be read.
std::optional<std::string> ReadOrSay(const std::filesystem::path& file, const std::string& subject,
                                     std::vector<CheckLine>& lines) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    lines.push_back({CheckStatus::kFail, subject,
                     file.string() + " não existe: o servidor TLS não inicia (--certificate cria "
                                     "um certificado para esta máquina)"});
    return std::nullopt;
  }
  try {
    return platform::ReadWholeFile(file);
  } catch (const std::exception& unreadable) {
    lines.push_back(
        {CheckStatus::kFail, subject, std::string("não pôde ser lido: ") + unreadable.what()});
    return std::nullopt;
  }
}

// The certificates of a file of the folder, none when it holds none or cannot be read (a line
// then says so); its text in `pem`.
std::vector<Certificate> CertificatesOrSay(const std::filesystem::path& file,
                                           const std::string& subject,
                                           std::vector<CheckLine>& lines, std::string& pem) {
  const std::optional<std::string> read = ReadOrSay(file, subject, lines);
  if (!read) return {};
  pem = *read;
  std::vector<Certificate> certificates = ReadCertificates(pem);
  if (certificates.empty()) {
    lines.push_back({CheckStatus::kFail, subject, "não contém um certificado PEM"});
  }
  return certificates;
}

// What every certificate's line starts with: its name and its validity.
CheckLine CertificateLine(const std::string& subject, X509* certificate, const Judge& judge) {
  const Validity validity = judge.ValidityOf(certificate);
  return {validity.status, subject, "CN=" + CommonName(certificate) + "; " + validity.text};
}

}  // namespace

std::vector<CheckLine> CheckCertificates(const std::filesystem::path& base_dir,
                                         std::chrono::system_clock::time_point now,
                                         const platform::RegionalSettings& regional) {
  std::vector<CheckLine> lines;
  const Judge judge(now, regional);
  const auto folder = base_dir / "Certificado";

  // The server's certificate, and whatever chain its file carries after it.
  const std::string server_subject = "Certificado/server_cert.pem";
  std::string server_pem;
  const std::vector<Certificate> server_chain =
      CertificatesOrSay(folder / "server_cert.pem", server_subject, lines, server_pem);
  X509* server = server_chain.empty() ? nullptr : server_chain.front().get();
  if (server != nullptr) {
    CheckLine line = CertificateLine(server_subject, server, judge);
    if (const std::string names = AlternativeNames(server); !names.empty()) {
      line.reason += "; nomes " + names;
    } else {
      line.status = Worst(line.status, CheckStatus::kWarn);
      line.reason +=
          "; sem nomes alternativos (subjectAltName), sem os quais os navegadores o "
          "recusam";
    }
    lines.push_back(std::move(line));
  }

  const std::string key_subject = "Certificado/server_key.pem";
  if (const auto pem = ReadOrSay(folder / "server_key.pem", key_subject, lines)) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem->data(), static_cast<int>(pem->size())), BIO_free);
    const Key key(
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, RefusePassPhrase, nullptr) : nullptr,
        EVP_PKEY_free);
    if (!key) {
      lines.push_back({CheckStatus::kFail, key_subject,
                       "não é uma chave privada PEM sem senha (" + OpenSslReason() + ")"});
    } else if (server != nullptr && X509_check_private_key(server, key.get()) != 1) {
      ERR_clear_error();
      lines.push_back({CheckStatus::kFail, key_subject,
                       "chave " + KeyDescription(key.get()) +
                           " que não corresponde ao certificado server_cert.pem"});
    } else {
      lines.push_back({CheckStatus::kOk, key_subject,
                       "chave " + KeyDescription(key.get()) +
                           (server != nullptr ? ", corresponde ao certificado" : "")});
    }
  }

  const std::string ca_subject = "Certificado/ca_cert.pem";
  std::string ca_pem;
  const std::vector<Certificate> authorities =
      CertificatesOrSay(folder / "ca_cert.pem", ca_subject, lines, ca_pem);
  if (!authorities.empty()) {
    CheckLine line = CertificateLine(ca_subject, authorities.front().get(), judge);
    if (IsLocalAuthority(ca_pem)) line.reason += "; a autoridade local de --certificate";
    if (server != nullptr) {
      // Whether the server's certificate leads to it, its file's own chain in between; an
      // intermediate authority in ca_cert.pem counts, as the listener sends the chain from it.
      // The dates are judged on their own.
      std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(),
                                                                    X509_STORE_free);
      const auto free_stack = [](STACK_OF(X509) * stack) { sk_X509_free(stack); };
      std::unique_ptr<STACK_OF(X509), decltype(free_stack)> between(sk_X509_new_null(), free_stack);
      std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                              X509_STORE_CTX_free);
      if (!store || !between || !context) throw std::bad_alloc();
      for (const auto& one : authorities) X509_STORE_add_cert(store.get(), one.get());
      for (size_t i = 1; i < server_chain.size(); ++i) {
        sk_X509_push(between.get(), server_chain[i].get());
      }
      X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_NO_CHECK_TIME);
      X509_STORE_CTX_init(context.get(), store.get(), server, between.get());
      if (X509_verify_cert(context.get()) == 1) {
        line.reason += "; emitiu o certificado do servidor";
      } else {
        line.status = Worst(line.status, CheckStatus::kWarn);
        line.reason += std::string("; o certificado do servidor não leva a ela (") +
                       X509_verify_cert_error_string(X509_STORE_CTX_get_error(context.get())) +
                       "): o navegador só o aceita se confiar por outro caminho em quem o emitiu";
      }
      ERR_clear_error();
    }
    lines.push_back(std::move(line));
  }

  // What the listener itself makes of the three files (its security level refuses short keys).
  try {
    const TlsServerContext context(base_dir);
    lines.push_back({CheckStatus::kOk, "TLS", "o servidor TLS 1.2 aceita os três arquivos"});
  } catch (const std::exception& refused) {
    lines.push_back({CheckStatus::kFail, "TLS",
                     std::string("o servidor TLS não inicia com eles: ") + refused.what()});
  }
  return lines;
}
