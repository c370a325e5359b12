#pragma once
// Holes in the relay sequence of the sync engine's open sessions: noted by the join, the catch-up and a
// scan, filled from the computer's own history with rows numbered inside the hole, remembered in the
// ledger once closed, and shown as a marker row per gap while the session waits for its computer. It
// lives on the engine's strand and changes only its own state; the timelines it reads and fills, the
// keys and the relay and computer calls are the engine's, through SyncRelayGapsPort.

#include "kit/Messages/RawChatMessage.hpp"
#include "kit/Models/SessionMessage.hpp"
#include "kit/SessionCrypto.hpp"
#include "kit/Sync/RelayGap.hpp"
#include "kit/Sync/RelayHistoryKnownKeys.hpp"
#include "kit/Sync/TimelineMerge.hpp"
#include "kit/SyncEngine/SyncHistoryPages.hpp"
#include "platform/Json.hpp"
#include "platform/crypto/Bytes.hpp"
#include "platform/runtime/Actor.hpp"
#include "platform/runtime/Runtime.hpp"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

class RelayGapLedger;

/// What the gaps ask of the engine around them. Every call is made on the engine's strand.
class SyncRelayGapsPort : public SyncHistoryPageSource {
public:
    ~SyncRelayGapsPort() override = default;

    /// Rows of a gap page merged into a copy of the session's open timeline, and whether they were
    /// committed to the detail cache (only when it keeps messages).
    struct FilledRows {
        TimelineMerge merged;
        std::vector<std::string> committedIDs;
        bool committed = false;
    };

    /// The engine's lifetime: a fill task holds it while it runs.
    virtual std::weak_ptr<void> owner() = 0;
    virtual std::optional<SessionCrypto> crypto(const std::string& sessionId) = 0;
    /// The crypto taken before an await is still the session's current one.
    virtual bool stillUses(const SessionCrypto& crypto, const std::string& sessionId) = 0;
    /// The relay rows of the session's open timeline; null when it has none. Valid until the next
    /// await.
    virtual const std::vector<SessionMessage>* rawTimeline(const std::string& sessionId) = 0;
    /// The computer the session's metadata names.
    virtual std::optional<std::string> sessionMachine(const std::string& sessionId) = 0;
    /// The computer's crypto while the computer is known and active; nothing otherwise.
    virtual std::optional<SessionCrypto> activeMachineCrypto(const std::string& machineId) = 0;
    /// The sequence of the first relay message after `seq`, one row read; nothing when there is none.
    /// Throws the relay client's error.
    virtual platform::Async<std::optional<std::int64_t>> firstSequenceAfter(std::string sessionId,
                                                                            std::int64_t seq) = 0;
    /// Merges the rows and, when the detail cache keeps messages, commits them there; nothing when the
    /// commit was refused (nothing changed then).
    virtual std::optional<FilledRows> commitFilledRows(const std::string& sessionId,
                                                       const std::vector<SessionMessage>& rows,
                                                       const SessionCrypto& crypto) = 0;
    /// Stores the merge as the session's open timeline, with the committed ids.
    virtual void storeFilledRows(const std::string& sessionId, FilledRows rows) = 0;
    virtual void publish() = 0;
};

class SyncRelayGaps {
public:
    using Task = platform::TaskHandle;

    /// Everything must outlive the gaps; the ledger may be null (nothing is remembered then).
    struct Dependencies {
        SyncRelayGapsPort& port;
        const platform::Actor& strand;
        std::shared_ptr<RelayGapLedger> ledger;
    };
    /// Hole checks one scan makes at most, and pages one fill reads at most.
    struct Limits {
        int scanRequests = 0;
        int fillPages = 0;
    };

    /// What one gap page did.
    enum class PageOutcome { progress, closed, waiting, storeFailed };

    static constexpr std::string_view relayGapCaption = "更早的记录在电脑上，电脑上线后自动加载";
    /// Ids of rows made from a computer's own history.
    static constexpr std::string_view materializedPrefix = "kxh-";

    SyncRelayGaps(Dependencies dependencies, Limits limits);
    SyncRelayGaps(const SyncRelayGaps&) = delete;
    SyncRelayGaps& operator=(const SyncRelayGaps&) = delete;

    /// A relay row's time in ms: its decrypted "content" (else "data") object's "time", else its
    /// creation time.
    static std::int64_t rowTime(const SessionMessage& row, const SessionCrypto& crypto);

    /// Records the hole between two relay rows and starts its fill; nothing for a closed or known
    /// hole or a session without a crypto.
    void note(const std::string& sessionId, std::int64_t lowerSeq, std::int64_t upperSeq);
    /// Checks the open timeline's holes at the relay; a session is scanned again only after a scan in
    /// which a check failed, or after its gap state was forgotten.
    platform::Async<void> scan(std::string sessionId);
    /// Starts the session's fill unless one runs or it has no gap.
    void scheduleFill(const std::string& sessionId);
    /// Starts the fill of every session with a noted gap (the start after a stop).
    void scheduleAllFills();

    /// The session's noted gaps.
    std::size_t count(const std::string& sessionId) const;
    /// The sessions whose fill waits for their computer.
    std::vector<std::string> waitingSessions() const;
    /// The session waits for its computer and has at least one gap.
    bool waitingForComputer(const std::string& sessionId) const;
    /// One marker row after the lower edge of each gap while the session waits for its computer.
    std::vector<RawChatMessage> withMarkers(const std::string& sessionId,
                                            std::vector<RawChatMessage> rows) const;
    /// The empty string unless the session waits for its computer; else its gap keys joined by ",".
    std::string signature(const std::string& sessionId) const;

    /// Ends the sessions' fills and forgets their gaps, here and in the ledger.
    void forget(const std::set<std::string>& sessionIDs);
    /// The same for every session, the ledger emptied.
    void forgetAll();
    /// Ends every fill; the gaps stay noted for the next start.
    void stop();

private:
    friend class SyncCoordinatorTestPeer;

    void assertOnStrand() const;
    bool knows(const std::string& sessionId, const std::string& key) const;
    platform::Async<void> fill(std::string sessionId);
    /// One history page for one gap; `gap` and `synthetic` are updated in place and must outlive the
    /// call.
    platform::Async<PageOutcome> fetchPage(std::string sessionId, RelayGap& gap, SessionCrypto crypto,
                                           std::string machineId, SessionCrypto machineCrypto,
                                           const RelayHistoryKnownKeys& known,
                                           std::set<std::string>& synthetic);

    SyncRelayGapsPort& port;
    const platform::Actor& actor;
    std::shared_ptr<RelayGapLedger> ledger;
    Limits limits;

    std::map<std::string, std::vector<RelayGap>> relayGaps;
    std::set<std::string> relayGapWaiting;
    std::map<std::string, Task> relayGapTasks;
    std::set<std::string> relayGapScanned;
    std::map<std::string, std::map<std::string, platform::Json>> relayGapToolResults;
};

} // namespace zentrova::kit
