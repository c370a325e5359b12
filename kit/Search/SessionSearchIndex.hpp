#pragma once
// An in-memory full-text index over the sessions a device lists: a few folded metadata fields and
// the searchable text of each session's messages. Every term of a query must match; matches earn
// points by field and fit, recent sessions earn up to 40 more, results come best first with a
// snippet. A plain value without locks: its owner serialises updates and queries, copies may be
// queried elsewhere.

#include "kit/Search/SessionSearchDocument.hpp"
#include "kit/Search/SessionSearchField.hpp"
#include "kit/Search/SessionSearchResult.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zentrova::kit {

struct SessionSummary;
struct TimelineMessage;

class SessionSearchIndex {
public:
    /// Message text kept per session and per timeline message, in user-perceived characters.
    static constexpr std::int64_t maxIndexedMessageCharacters = 20000;
    /// Minimum width of a snippet, in UTF-16 units.
    static constexpr std::int64_t snippetLength = 64;
    /// Age at which recency points reach 0 (30 days).
    static constexpr std::int64_t recencyWindowMillis = 2592000000;
    static constexpr std::int64_t maxRecencyPoints = 40;

    SessionSearchIndex() = default;
    SessionSearchIndex(const std::vector<SessionSummary>& summaries,
                       const std::map<std::string, std::string>& computerNames);

    void update(const SessionSummary& summary, const std::optional<std::string>& computerName);
    void update(const SessionSearchDocument& document);
    void update(const std::vector<SessionSearchDocument>& documents);
    /// Forgets the session and any message text waiting for it.
    void remove(std::string_view sessionId);
    void removeAll();
    /// The user messages and the final reply of each turn, joined by line feeds.
    void updateMessages(const std::vector<TimelineMessage>& messages, std::string_view sessionId,
                        bool lastTurnFinished);
    /// Kept until the session's document arrives when the session is not indexed yet.
    void updateMessageText(std::string_view text, std::string_view sessionId);
    /// The stored message text; nothing for a session that is not indexed, even with text waiting.
    std::optional<std::string> messageText(std::string_view sessionId) const;

    std::size_t count() const { return entries_.size(); }
    bool isEmpty() const { return entries_.empty(); }
    /// In ascending text order.
    std::vector<std::string> sessionIDs() const;
    /// The largest `updatedAt` seen since the index was last empty.
    std::int64_t referenceMillis() const { return referenceMillis_; }

    /// Best first: score, then newer, then ascending id. A limit below 1 returns every result. The
    /// reference time for recency is `reference`, else the newest `updatedAt` the index has seen.
    std::vector<SessionSearchResult> search(std::string_view query,
                                            SessionSearchField fields = SessionSearchField::all,
                                            std::int64_t limit = 50,
                                            std::optional<std::int64_t> reference = std::nullopt) const;
    std::vector<std::string> matchingSessionIDs(std::string_view query,
                                                SessionSearchField fields = SessionSearchField::all,
                                                std::int64_t limit = 50) const;

    /// NFC, case, diacritics and width folded, lower case.
    static std::string normalize(std::string_view text);
    /// The normalised query split at white space, each distinct term once, in query order.
    static std::vector<std::string> terms(std::string_view query);
    /// A window of at least 64 UTF-16 units of `text` around the first folded occurrence of `term`,
    /// "…" where it is cut, blanks collapsed; nothing when there is no occurrence.
    static std::optional<std::string> snippet(std::string_view term, const std::optional<std::string>& text);

private:
    struct Entry {
        SessionSearchDocument document;
        std::string title;
        std::string project;
        std::string agent;
        std::string path;
        std::string summary;
        std::string message;
        std::string messageRaw;
    };
    struct MessageText {
        std::string search;
        std::string raw;
    };

    static Entry makeEntry(const SessionSearchDocument& document, MessageText message);

    std::unordered_map<std::string, Entry> entries_;
    std::unordered_map<std::string, MessageText> pendingMessages_;
    std::int64_t referenceMillis_ = 0;
};

} // namespace zentrova::kit
