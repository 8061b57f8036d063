// Chrome and Edge ask the cashier's permission before a page of a public origin opens a connection
// to this machine (Local Network Access): a cashier who clicks "block" has a till that cannot take
// cards. Their machine policy LocalNetworkAccessAllowedForUrls lists the origins let through
// without asking; these add the sales application's origins to it and take them out again.
//
// Windows: the lists under HKLM\SOFTWARE\Policies\Google\Chrome and ...\Microsoft\Edge, whose
// entries are numbered from 1 without a gap (a browser stops reading at the first gap). Entries
// already there stay as they are; the origins added are remembered under
// HKLM\SOFTWARE\Corvane\SiTef, so that only they are removed. Elsewhere the browsers read policies
// from files of their own: nothing is done.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Appends each origin not listed yet to both browsers' lists. Returns how many entries were
// added. Throws std::runtime_error with the system's reason.
int AllowLocalNetworkAccess(const std::vector<std::string>& origins);
// Removes the entries AllowLocalNetworkAccess added, and only those, numbering the rest from 1
// again in their order. Returns how many were removed. Throws as AllowLocalNetworkAccess.
int RevokeLocalNetworkAccess();

}  // namespace platform
