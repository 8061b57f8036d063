// The open sessions of the browser, in memory only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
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

// One session, as a value: what the list hands out is a copy, never a pointer into the list, so a
// session finished by another connection meanwhile stays whole for the handler that found it.
class TSession {
 public:
  TSession(std::string session_uuid, platform::TDateTime expiration, const ClientChannel* context,
           TSessionClaims claims = {})
      : FSession_UUID(std::move(session_uuid)),
        FExpirationDateTime(expiration),
        FIdContext(context),
        fClaims(std::move(claims)) {}

  const TSessionClaims& Claims() const { return fClaims; }
  TSessionClaims& Claims() { return fClaims; }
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
  TSessionClaims fClaims;
};

// Owns its sessions, indexed by identifier (compared exactly: letter case counts); of sessions
// with one identifier, the oldest is found first. Each call is atomic: connections are served on
// threads of their own, so a session start, another connection's session check and a third one's
// finish may meet here.
class TSessionList {
 public:
  // Adds the session, and forgets those that had expired a day before its expiry: a service that
  // runs for months keeps only recent sessions (a recently expired one still gets "Sessão
  // expirada.").
  void AddItem(const std::string& pSession_UUID, platform::TDateTime pExpirationDateTime,
               const ClientChannel* pIdContext, TSessionClaims claims = {});
  // A copy of the first session with this identifier, or nothing.
  std::optional<TSession> GetSession(const std::string& pSession_UUID) const;
  // Changes the claims of the first session with this identifier (what a transaction request adds
  // for the session's later requests); false when there is none.
  bool UpdateClaims(const std::string& pSession_UUID,
                    const std::function<void(TSessionClaims&)>& change);
  // Removes the first session with this identifier; nothing when there is none.
  void DeleteItem(const std::string& pSession_UUID);
  size_t Count() const;

 private:
  mutable std::mutex fMutex;
  std::multimap<std::string, TSession> FList;  // GUARDED_BY(fMutex)
};
