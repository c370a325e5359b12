#pragma once
// Reading the computer's own history of a session for the sync engine's parts that page it (the relay
// gaps and the older history): one page asked for and read, the tool results its records carry, and a
// relay row's content as JSON. Pure helpers; the call itself goes through the caller's port.

#include "kit/Models/SessionMessage.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/Sync/RelayHistoryPage.hpp"
#include "platform/Json.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/runtime/Runtime.hpp"

#include <map>
#include <optional>
#include <string>

namespace zentrova::kit {

/// The history page call of a part's port: the computer asked under its key.
class SyncHistoryPageSource {
public:
    virtual ~SyncHistoryPageSource() = default;

    /// One history page call to the computer under its key: the answer bytes. Throws the transport's
    /// error.
    virtual platform::Async<platform::Bytes> historyPage(std::string machineId, std::string params,
                                                         SessionCrypto machineCrypto) = 0;
};

namespace sync_history {

/// The page of the session's history before `beforeCursor` (the newest without one), at the codec's
/// page and byte limits. Throws RelayHistoryFailure for an answer that is no page, else the call's
/// error. `source` must outlive the call.
platform::Async<RelayHistoryPage> fetchPage(SyncHistoryPageSource& source, std::string machineId,
                                            SessionCrypto machineCrypto, std::string sessionId,
                                            std::optional<std::string> beforeCursor);

/// Adds the tool results of the page's raw records to `results`; a result already there stays.
void collectToolResults(const RelayHistoryPage& page, std::map<std::string, platform::Json>& results);

/// The decrypted content of a relay row as JSON; nothing when it does not open or is no JSON.
std::optional<platform::Json> decryptedJSON(const SessionMessage& row, const SessionCrypto& crypto);

} // namespace sync_history

} // namespace zentrova::kit
