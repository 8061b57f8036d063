// The open sessions of the browser, in memory only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "date_time.h"
#include "encoding.h"

class ClientChannel;

// The CliSiTef back-end's settings a session start records. Handed to the back-end when an
// operation of that session takes the engine, so that a session start never writes into a
// back-end that another connection's operation is using.
struct TCliSiTefSettings {
  bool ModoServico = false;
  std::string PathDLL;
  platform::AnsiString EnderecoIP;
  platform::AnsiString CodigoLoja;
  platform::AnsiString NumeroTerminal;
  std::vector<std::string> ParametrosAdicionais;
  platform::AnsiString Operador;
  platform::AnsiString Restricoes;
  bool operator==(const TCliSiTefSettings&) const = default;
};

// What a session start records, and what the session's transaction requests add (their sale and
// payer): every operation of the session is configured and reported with it, whatever other
// connections start meanwhile.
struct TSessionClaims {
  TCliSiTefSettings settings;
  int64_t venda_id = 0;
  int empresa_id = 0;
  std::string callback_url;
  std::string payer_name;
};

class TSession {
 public:
  TSession(std::string session_uuid, platform::TDateTime expiration, const ClientChannel* context,
           TSessionClaims claims = {})
      : FSession_UUID(std::move(session_uuid)),
        FExpirationDateTime(expiration),
        FIdContext(context),
        fClaims(std::move(claims)) {}

  TSessionClaims Claims() const {
    std::lock_guard lock(fMutex);
    return fClaims;
  }
  // A transaction request's sale and payer, kept for the session's later requests.
  void SetVendaId(int64_t value) const {
    std::lock_guard lock(fMutex);
    fClaims.venda_id = value;
  }
  void SetPayerName(const std::string& value) const {
    std::lock_guard lock(fMutex);
    fClaims.payer_name = value;
  }

  const std::string& Session_UUID() const { return FSession_UUID; }
  // Local date and time from which the session no longer counts. Never extended.
  platform::TDateTime ExpirationDateTime() const { return FExpirationDateTime; }
  // The connection that opened the session. Identity only: it may have closed since, so it is
  // compared, never dereferenced.
  const ClientChannel* IdContext() const { return FIdContext; }

 private:
  std::string FSession_UUID;
  platform::TDateTime FExpirationDateTime;
  const ClientChannel* FIdContext;
  // The sessions are shared read-only; what requests add to the claims changes under this lock.
  mutable std::mutex fMutex;
  mutable TSessionClaims fClaims;  // GUARDED_BY(fMutex)
};

// Owns its sessions, indexed by identifier (compared exactly: letter case counts); of sessions
// with one identifier, the oldest is found first. Each call is atomic: connections are served on
// threads of their own, so a session start, another connection's session check and a third one's
// finish may meet here. A session found is shared with the caller, so that one deleted meanwhile
// stays whole for as long as the caller uses it.
class TSessionList {
 public:
  // Adds the session, and forgets those that had expired a day before its expiry: a service that
  // runs for months keeps only recent sessions (a recently expired one still gets "Sessão
  // expirada.").
  void AddItem(const std::string& pSession_UUID, platform::TDateTime pExpirationDateTime,
               const ClientChannel* pIdContext, TSessionClaims claims = {});
  // The first session with this identifier, or nothing.
  std::shared_ptr<const TSession> GetSession(const std::string& pSession_UUID) const;
  // Removes the first session with this identifier; nothing when there is none.
  void DeleteItem(const std::string& pSession_UUID);
  size_t Count() const;

 private:
  mutable std::mutex fMutex;
  std::multimap<std::string, std::shared_ptr<const TSession>> FList;  // GUARDED_BY(fMutex)
};
