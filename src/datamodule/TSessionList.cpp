#include "TSessionList.h"

#include <algorithm>

void TSessionList::AddItem(const std::string& pSession_UUID,
                           platform::TDateTime pExpirationDateTime,
                           const ClientChannel* pIdContext) {
  std::lock_guard lock(fMutex);
  FList.push_back(std::make_unique<TSession>(pSession_UUID, pExpirationDateTime, pIdContext));
}

std::vector<std::unique_ptr<TSession>>::const_iterator TSessionList::Find(
    const std::string& pSession_UUID) const {
  return std::find_if(FList.begin(), FList.end(), [&](const auto& session) {
    return session->Session_UUID() == pSession_UUID;
  });
}

TSession* TSessionList::GetSession(const std::string& pSession_UUID) const {
  std::lock_guard lock(fMutex);
  const auto found = Find(pSession_UUID);
  return found == FList.end() ? nullptr : found->get();
}

void TSessionList::DeleteItem(const std::string& pSession_UUID) {
  std::lock_guard lock(fMutex);
  const auto found = Find(pSession_UUID);
  if (found != FList.end()) FList.erase(found);
}

size_t TSessionList::Count() const {
  std::lock_guard lock(fMutex);
  return FList.size();
}
