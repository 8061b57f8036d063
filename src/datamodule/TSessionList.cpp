#include "TSessionList.h"

#include <algorithm>

void TSessionList::AddItem(const std::string& pSession_UUID,
                           platform::TDateTime pExpirationDateTime,
                           const ClientChannel* pIdContext) {
  FList.push_back(std::make_unique<TSession>(pSession_UUID, pExpirationDateTime, pIdContext));
}

TSession* TSessionList::GetSession(const std::string& pSession_UUID) const {
  const auto found = std::find_if(FList.begin(), FList.end(), [&](const auto& session) {
    return session->Session_UUID() == pSession_UUID;
  });
  return found == FList.end() ? nullptr : found->get();
}

void TSessionList::DeleteItem(const std::string& pSession_UUID) {
  const auto found = std::find_if(FList.begin(), FList.end(), [&](const auto& session) {
    return session->Session_UUID() == pSession_UUID;
  });
  if (found != FList.end()) FList.erase(found);
}
