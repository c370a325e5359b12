#pragma once
// The pure rules of the sync engine's session list: the cursor a list page moves to, what a saved list
// restores to and which records are saved, the author of a relay row, how an incoming record meets the
// stored one, the newest conversations and the sessions kept loaded outside them. No engine state.

#include "kit/Models/Session.hpp"
#include "kit/Prefs/PurgedSessions.hpp"
#include "kit/Sync/PersistedSessionRecords.hpp"
#include "kit/Sync/RowAuthor.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

class SessionCrypto;
struct AgentState;
struct SessionMessage;

struct SessionListRules {
    using WallTime = std::chrono::system_clock::time_point;
    /// The id a session continues, if any.
    using Continues = std::function<std::optional<std::string>(const std::string&)>;

    /// Sessions per list page, and the active sessions fetched beside the first install.
    static constexpr int pageSize = 30;
    /// First install and load-more stop paging once the sessions seen form this many conversations.
    static constexpr std::size_t conversationTarget = 30;
    /// Pages a first install or load-more step reads after its first one.
    static constexpr int furtherPagesPerStep = 3;
    /// Taken off the relay's clock (or the newest change) so that a change stamped while the page was
    /// being answered is asked for again.
    static constexpr std::int64_t cursorLookbackMs = 10'000;
    /// Rows read at a time when the detail cache is scanned for the user's rows.
    static constexpr int cacheScanPage = 200;
    /// Newest conversations whose sessions count as the top of the list.
    static constexpr std::size_t topConversations = 30;
    /// Sessions waiting for the user or pinned that are kept loaded outside the top.
    static constexpr std::size_t exemptLimit = 50;

    /// The changed-since cursor a page offers: the relay's clock of the answer, else the newest
    /// `updatedAt` of its sessions, each less the look-back; nothing with neither.
    static std::optional<std::int64_t> candidateCursor(const std::vector<Session>& sessions,
                                                       const std::optional<WallTime>& serverDate);

    struct ListState {
        std::optional<std::int64_t> cursor;
        bool complete = true;
        std::optional<std::string> nextPageCursor;
        friend bool operator==(const ListState&, const ListState&) = default;
    };
    /// What a saved list restores to: its cursor, its next-page cursor only in the activity form, and
    /// complete only when it was saved complete with no next-page cursor of another form.
    static ListState restoredState(const PersistedSessionRecords& saved);

    /// The records a save writes: `records`, then those of the saved list not yet applied that
    /// `records` lacks, without purged sessions, sorted by id, descending.
    static std::vector<Session> recordsToSave(const std::map<std::string, Session>& records,
                                              const PersistedSessionRecords* unapplied,
                                              const SessionIDSet& tombstones);

    /// Who wrote the row: computer history and agent output are the machine's, a session event typed
    /// at the terminal too; a row that does not open or parse is undetermined.
    static RowAuthor rowAuthor(const SessionMessage& message, const SessionCrypto& crypto);

    /// How an incoming record meets the stored record of the same id, before any key is opened.
    struct Arrival {
        enum class Kind {
            /// The incoming record is dropped: purged, older with another key, or losing to a stored
            /// tombstone or derived key.
            skip,
            /// Same key text: merged field by field into the stored record.
            merge,
            /// Taken as it comes.
            take,
        };
        Kind kind = Kind::skip;
        /// The incoming key differs from the stored one.
        bool keyChanged = false;
        friend bool operator==(const Arrival&, const Arrival&) = default;
    };
    static Arrival arrival(const Session& incoming, const Session* stored, bool purged, bool verifiedRepair);

    /// Ids without empty ones and repeats, in first-seen order.
    static std::vector<std::string> uniqueIDs(const std::vector<std::string>& ids);
    /// `ids` cut, in order, into runs of at most `size`.
    static std::vector<std::vector<std::string>> batches(const std::vector<std::string>& ids,
                                                         std::size_t size);

    /// An open permission request or question without its completed entry.
    static bool hasPendingAttention(const AgentState* state);

    struct Recency {
        std::string id;
        /// The record's `updatedAt`; 0 without a record.
        std::int64_t updatedAt = 0;
    };
    /// Every session (of `sessions`, newest first) that belongs to one of the 30 newest conversations,
    /// a conversation counting as new as its newest session; `excluded` ids are left out.
    static SessionIDSet topConversationSessionIDs(std::vector<Recency> sessions, const Continues& continues,
                                                  const SessionIDSet& excluded);
    /// The sessions waiting for the user, then the pinned ones not already listed, each newest first,
    /// purged ones left out, at most 50.
    static std::vector<std::string> exemptSessionIDs(std::vector<Recency> waiting,
                                                     std::vector<Recency> pinned, const SessionIDSet& purged);
};

} // namespace zentrova::kit
