// The open sessions of the browser, in memory only.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "date_time.h"

class ClientChannel;

class TSession {
 public:
  TSession(std::string session_uuid, platform::TDateTime expiration, const ClientChannel* context)
      : FSession_UUID(std::move(session_uuid)),
        FExpirationDateTime(expiration),
        FIdContext(context) {}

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
               const ClientChannel* pIdContext);
  // The first session with this identifier, or nothing.
  std::shared_ptr<const TSession> GetSession(const std::string& pSession_UUID) const;
  // Removes the first session with this identifier; nothing when there is none.
  void DeleteItem(const std::string& pSession_UUID);
  size_t Count() const;

 private:
  mutable std::mutex fMutex;
  std::multimap<std::string, std::shared_ptr<const TSession>> FList;  // GUARDED_BY(fMutex)
};
