// The open sessions of the browser, in memory only.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

// Owns its sessions, in order of creation. Searches run from the oldest to the newest and compare
// identifiers exactly (letter case counts). Each call is atomic: connections are served on threads
// of their own, so a session start and another connection's session check may meet here.
class TSessionList {
 public:
  void AddItem(const std::string& pSession_UUID, platform::TDateTime pExpirationDateTime,
               const ClientChannel* pIdContext);
  // The first session with this identifier, or nullptr. Valid until it is deleted.
  TSession* GetSession(const std::string& pSession_UUID) const;
  // Removes the first session with this identifier; nothing when there is none.
  void DeleteItem(const std::string& pSession_UUID);
  size_t Count() const;

 private:
  // REQUIRES: fMutex held.
  std::vector<std::unique_ptr<TSession>>::const_iterator Find(
      const std::string& pSession_UUID) const;

  mutable std::mutex fMutex;
  std::vector<std::unique_ptr<TSession>> FList;  // GUARDED_BY(fMutex)
};
