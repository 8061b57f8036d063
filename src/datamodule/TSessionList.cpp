/*
 * Keeps sessions in a multimap keyed by identifier, with one mutex held for the whole of each
 * call. Adding a session also prunes old ones. Lookups, claim changes and deletions all act on the
 * first entry of an identifier, which lower_bound finds.
 */
#include "TSessionList.h"

#include <algorithm>

void TSessionList::AddItem(const std::string& pSession_UUID,
                           platform::TDateTime pExpirationDateTime, const ClientChannel* pIdContext,
                           TSessionClaims claims) {
  // One day in TDateTime units. Adding a session that expires at 45000.5 drops every session that
  // expired before 44999.5.
  constexpr platform::TDateTime kOneDay = 1.0;
  std::lock_guard lock(fMutex);
  // Pruning runs on every add, so the list cannot grow without bound while sessions keep starting.
  std::erase_if(FList, [&](const auto& entry) {
    return entry.second.ExpirationDateTime() < pExpirationDateTime - kOneDay;
  });
  // Placed after the sessions of the same identifier, as the multimap does.
  FList.emplace(pSession_UUID,
                TSession(pSession_UUID, pExpirationDateTime, pIdContext, std::move(claims)));
}

std::optional<TSession> TSessionList::GetSession(const std::string& pSession_UUID) const {
  std::lock_guard lock(fMutex);
  // lower_bound, not find: of equal identifiers, the oldest.
  const auto found = FList.lower_bound(pSession_UUID);
  if (found == FList.end() || found->first != pSession_UUID) return std::nullopt;
  return found->second;
}

bool TSessionList::UpdateClaims(const std::string& pSession_UUID,
                                const std::function<void(TSessionClaims&)>& change) {
  std::lock_guard lock(fMutex);
  const auto found = FList.lower_bound(pSession_UUID);
  if (found == FList.end() || found->first != pSession_UUID) return false;
  // The change runs under the lock, on the stored session itself. It must not call back into this
  // list, or it would try to relock the non-recursive mutex.
  change(found->second.Claims());
  return true;
}

void TSessionList::DeleteItem(const std::string& pSession_UUID) {
  std::lock_guard lock(fMutex);
  const auto found = FList.lower_bound(pSession_UUID);
  if (found != FList.end() && found->first == pSession_UUID) FList.erase(found);
}

size_t TSessionList::Count() const {
  std::lock_guard lock(fMutex);
  return FList.size();
}
