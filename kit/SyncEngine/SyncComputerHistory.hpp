#pragma once
// The oldest part of an open timeline that only the session's computer still holds: its transcript
// paged back through the computer's history call, each record turned into sealed rows numbered below
// every relay row, and the paging state of each session kept across launches. It lives on the engine's
// strand and changes only its own state; the timelines it reads and extends, the keys and the calls
// are the engine's, through SyncComputerHistoryPort.

#include "kit/Models/SessionMessage.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/Sync/PersistedRelayHistoryState.hpp"
#include "kit/SyncEngine/SyncHistoryPages.hpp"
#include "platform/Json.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/runtime/Actor.hpp"
#include "platform/runtime/Runtime.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zentrova::kit {

/// What the computer's history asks of the engine around it. Every call is made on the engine's
/// strand.
class SyncComputerHistoryPort : public SyncHistoryPageSource {
public:
    ~SyncComputerHistoryPort() override = default;

    /// The computer a session's metadata names, and the agent flavour.
    struct SessionOrigin {
        std::optional<std::string> machineId;
        std::optional<std::string> flavor;
    };

    virtual std::optional<SessionCrypto> crypto(const std::string& sessionId) = 0;
    /// The crypto taken before an await is still the session's current one.
    virtual bool stillUses(const SessionCrypto& crypto, const std::string& sessionId) = 0;
    /// The session has an open or a raw timeline.
    virtual bool hasTimeline(const std::string& sessionId) = 0;
    /// The relay rows of the session's open timeline; null when it has none. Valid until the next
    /// await.
    virtual const std::vector<SessionMessage>* rawTimeline(const std::string& sessionId) = 0;
    virtual SessionOrigin sessionOrigin(const std::string& sessionId) = 0;
    /// The computer's crypto while the computer is known and active; nothing otherwise.
    virtual std::optional<SessionCrypto> activeMachineCrypto(const std::string& machineId) = 0;
    /// Merges the rows below the open timeline, saves and commits them; `computerHasMore` tells
    /// whether the session's first user text may still be older.
    virtual void adoptOlderRows(const std::string& sessionId, const std::vector<SessionMessage>& rows,
                                const SessionCrypto& crypto, bool computerHasMore) = 0;
    virtual void saveHistoryState(const PersistedRelayHistoryState& state) = 0;
    virtual void publish() = 0;
};

class SyncComputerHistory {
public:
    /// Everything must outlive the history.
    struct Dependencies {
        SyncComputerHistoryPort& port;
        const platform::Actor& strand;
    };

    explicit SyncComputerHistory(Dependencies dependencies);
    SyncComputerHistory(const SyncComputerHistory&) = delete;
    SyncComputerHistory& operator=(const SyncComputerHistory&) = delete;

    /// Adopts the paging state saved by an earlier launch.
    void restore(PersistedRelayHistoryState state);
    /// One page of the computer's history; true when messages were added or the computer has more.
    /// Never throws.
    platform::Async<bool> fetchOlder(std::string sessionId);

    /// The session's paging state; null before its first page.
    const PersistedRelayHistoryState::Session* paging(const std::string& sessionId) const;
    /// The session's last page could not be asked for or did not come (its computer was away).
    bool waiting(const std::string& sessionId) const;
    std::vector<std::string> waitingSessions() const;

    /// Forgets the session's paging and saves the state when it had any.
    void reset(const std::string& sessionId);
    /// Forgets everything of the session without saving (its cursors go with the session).
    void forgetSession(const std::string& sessionId);
    /// Forgets what the session's old key decoded; its paging stays.
    void forgetDecoded(const std::string& sessionId);
    /// Forgets every session's paging; `save` writes the emptied state.
    void clear();
    void save();

private:
    friend class SyncCoordinatorTestPeer;

    void assertOnStrand() const;

    SyncComputerHistoryPort& port;
    const platform::Actor& actor;

    PersistedRelayHistoryState relayHistoryStates;
    std::set<std::string> relayHistoryWaiting;
    std::map<std::string, std::map<std::string, platform::Json>> relayHistoryToolResults;
};

} // namespace zentrova::kit
