/*
 * Answers text queries by scanning folded copies of each session's fields. Documents and message
 * text arrive through separate update calls in either order; text that comes first waits in a
 * pending map until its document turns up, so an id sits in one of the two maps and not in both. A
 * search folds the query with the same function, drops a session at its first unmatched term, adds
 * up field and recency points, sorts, and only then cuts snippets from the unfolded text.
 */
#include "kit/Search/SessionSearchIndex.hpp"

#include "kit/Sync/ResultOnlyText.hpp"
#include "kit/Sync/SessionSummary.hpp"
#include "platform/text/SearchFolding.hpp"
#include "platform/text/Text.hpp"
#include "platform/text/Utf16Cut.hpp"

#include <algorithm>
#include <array>

namespace zentrova::kit {

namespace text = platform::text;

namespace {

// Points of one field for a term: equal to the whole field, at its start, at the start of a word,
// inside a word.
struct FieldPoints {
    SessionSearchField field;
    std::int64_t whole, start, wordStart, insideWord;
};

// The rows must stay in the order of the texts array in search, which is read with the same index.
// A term collects points from every field it occurs in: one that is the whole title and also
// starts the summary earns 320 + 90 = 410.
constexpr std::array<FieldPoints, 7> fieldPoints{{
    {SessionSearchField::title, 320, 180, 150, 120},
    {SessionSearchField::project, 290, 150, 120, 90},
    {SessionSearchField::agent, 270, 130, 100, 70},
    {SessionSearchField::computer, 245, 105, 75, 45},
    {SessionSearchField::path, 240, 100, 70, 40},
    {SessionSearchField::summary, 230, 90, 60, 30},
    {SessionSearchField::message, 220, 80, 50, 20},
}};

// The scalar that ends just before byte `at` of a UTF-8 text.
char32_t scalarBefore(std::string_view folded, std::size_t at) {
    // Needs a position of at least 1, which holds because pointsFor has already returned for a hit
    // at 0. The loop steps back over UTF-8 continuation bytes (10xxxxxx), so a two-byte letter is
    // read whole and not from its last byte.
    std::size_t begin = at - 1;
    while (begin > 0 && (static_cast<unsigned char>(folded[begin]) & 0xC0) == 0x80)
        --begin;
    return text::firstCodePoint(folded.substr(begin, at - begin));
}

// Both texts must be folded already, as they are compared byte by byte. The first occurrence
// decides: "make" in "remake make" is found at 2, after a letter, and earns the insideWord points.
// Search reads 0 as no match, so no row of the table may hold 0.
std::int64_t pointsFor(const FieldPoints& points, std::string_view field, std::string_view term) {
    if (field == term)
        return points.whole;
    const auto at = field.find(term);
    if (at == std::string_view::npos)
        return 0;
    if (at == 0)
        return points.start;
    return text::isLetterOrNumber(scalarBefore(field, at)) ? points.insideWord : points.wordStart;
}

// Falls in a straight line from 40 points at age 0 to none at 30 days; at 15 days it gives
// (2592000000 - 1296000000) * 40 / 2592000000 = 20. A time of 0 or below on either side earns
// nothing.
std::int64_t recencyPoints(std::int64_t updatedAt, std::int64_t reference) {
    if (updatedAt <= 0 || reference <= 0)
        return 0;
    // A session newer than the reference counts as age 0, so it cannot earn more than the maximum.
    const std::int64_t age = std::max<std::int64_t>(reference - updatedAt, 0);
    if (age > SessionSearchIndex::recencyWindowMillis)
        return 0;
    // The multiplication has to come first: dividing first would round to 0 for every age above 0.
    return (SessionSearchIndex::recencyWindowMillis - age) * SessionSearchIndex::maxRecencyPoints /
           SessionSearchIndex::recencyWindowMillis;
}

std::string limitedCharacters(std::string_view value) {
    return text::prefixCharacters(value,
                                  static_cast<std::size_t>(SessionSearchIndex::maxIndexedMessageCharacters));
}

} // namespace

SessionSearchIndex::SessionSearchIndex(const std::vector<SessionSummary>& summaries,
                                       const std::map<std::string, std::string>& computerNames) {
    for (const auto& summary : summaries) {
        std::string computer;
        if (summary.machineId) {
            const auto found = computerNames.find(*summary.machineId);
            if (found != computerNames.end())
                computer = found->second;
        }
        // A machine without a known name leaves the computer field empty, and search passes over
        // empty fields.
        update(SessionSearchDocument::from(summary, std::nullopt, computer));
    }
}

void SessionSearchIndex::update(const SessionSummary& summary,
                                const std::optional<std::string>& computerName) {
    update(SessionSearchDocument::from(summary, std::nullopt, computerName));
}

// Rebuilds the whole entry from the document but carries the message text over, since a document
// has none and a metadata change would otherwise lose it.
void SessionSearchIndex::update(const SessionSearchDocument& document) {
    MessageText message;
    // Waiting text is moved out and its slot erased, which keeps the id from being held in both
    // maps.
    if (auto pending = pendingMessages_.find(document.sessionId); pending != pendingMessages_.end()) {
        message = std::move(pending->second);
        pendingMessages_.erase(pending);
    } else if (auto current = entries_.find(document.sessionId); current != entries_.end()) {
        // The old entry may be emptied here because the next statement replaces it.
        message = {std::move(current->second.message), std::move(current->second.messageRaw)};
    }
    entries_.insert_or_assign(document.sessionId, makeEntry(document, std::move(message)));
    // Only ever rises here: a document with an older time leaves the reference where it was.
    referenceMillis_ = std::max(referenceMillis_, document.updatedAt);
}

void SessionSearchIndex::update(const std::vector<SessionSearchDocument>& documents) {
    // Applied in order, so the last document of a repeated id stands.
    for (const auto& document : documents)
        update(document);
}

void SessionSearchIndex::remove(std::string_view sessionId) {
    const std::string key(sessionId);
    entries_.erase(key);
    pendingMessages_.erase(key);
    // Removing the newest session does not lower the reference; it starts again from 0 only once
    // no session is left.
    if (entries_.empty())
        referenceMillis_ = 0;
}

void SessionSearchIndex::removeAll() {
    entries_.clear();
    pendingMessages_.clear();
    referenceMillis_ = 0;
}

// Replaces the session's stored text instead of adding to it, so the caller has to pass all the
// messages that should be searchable, not just new ones.
void SessionSearchIndex::updateMessages(const std::vector<TimelineMessage>& messages,
                                        std::string_view sessionId, bool lastTurnFinished) {
    std::string joined;
    // A flag and not a test for an empty joined text, so that a first message without text still
    // gets its line feed.
    bool first = true;
    for (const auto& message : ResultOnlyText::indexable(messages, lastTurnFinished)) {
        if (!first)
            joined += '\n';
        first = false;
        // Each message is cut to 20000 characters here, and updateMessageText cuts the joined text
        // to the same length again. When the total is longer, the later messages are the ones that
        // drop out.
        joined += limitedCharacters(message.text);
    }
    updateMessageText(joined, sessionId);
}

void SessionSearchIndex::updateMessageText(std::string_view value, std::string_view sessionId) {
    // Folding runs on the text already cut, so both forms cover the same content: the folded one
    // is matched, the raw one supplies snippets.
    std::string raw = limitedCharacters(value);
    std::string search = normalize(raw);
    const std::string key(sessionId);
    if (auto entry = entries_.find(key); entry != entries_.end()) {
        entry->second.message = std::move(search);
        entry->second.messageRaw = std::move(raw);
        return;
    }
    // A second call before the document arrives replaces the text that was waiting.
    pendingMessages_.insert_or_assign(key, MessageText{std::move(search), std::move(raw)});
}

std::optional<std::string> SessionSearchIndex::messageText(std::string_view sessionId) const {
    const auto entry = entries_.find(std::string(sessionId));
    if (entry == entries_.end())
        return std::nullopt;
    return entry->second.messageRaw;
}

std::vector<std::string> SessionSearchIndex::sessionIDs() const {
    std::vector<std::string> ids;
    ids.reserve(entries_.size());
    for (const auto& [id, entry] : entries_)
        ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<SessionSearchResult> SessionSearchIndex::search(std::string_view query, SessionSearchField fields,
                                                            std::int64_t limit,
                                                            std::optional<std::int64_t> reference) const {
    const auto queryTerms = terms(query);
    // A limit of 0 ends here with no results, while a negative one goes on and keeps every hit.
    if (queryTerms.empty() || limit == 0 || entries_.empty())
        return {};
    std::int64_t referenceTime = referenceMillis_;
    if (reference) {
        referenceTime = *reference;
    } else {
        for (const auto& [id, entry] : entries_)
            referenceTime = std::max(referenceTime, entry.document.updatedAt);
    }

    // A hit before its snippet is taken: the snippet is cut only for the results that are returned.
    struct Hit {
        SessionSearchResult result;
        // Points into the index itself, which this const method leaves unchanged, so it stays
        // valid until the snippets are cut.
        const Entry* entry;
        std::vector<std::size_t> messageTerms; // terms that matched the message, in query order
    };
    std::vector<Hit> hits;
    for (const auto& [id, entry] : entries_) {
        // Folded anew for each query, unlike the other fields, which makeEntry folds once.
        const std::string computer =
            entry.document.computerName ? normalize(*entry.document.computerName) : "";
        const std::array<const std::string*, 7> texts{&entry.title, &entry.project, &entry.agent,  &computer,
                                                      &entry.path,  &entry.summary, &entry.message};
        Hit hit{{id, 0, {}, {}, entry.document.updatedAt, std::nullopt}, &entry, {}};
        bool everyTerm = true;
        // Ends at the first term that matches no chosen field, since points from other terms
        // cannot make up for it.
        for (std::size_t t = 0; t < queryTerms.size() && everyTerm; ++t) {
            bool matched = false;
            for (std::size_t f = 0; f < fieldPoints.size(); ++f) {
                const auto& points = fieldPoints[f];
                if (!fields.contains(points.field) || texts[f]->empty())
                    continue;
                const std::int64_t gained = pointsFor(points, *texts[f], queryTerms[t]);
                if (gained == 0)
                    continue;
                // There is no early exit after a match: the term goes on to collect points from
                // the remaining fields.
                matched = true;
                hit.result.score += gained;
                hit.result.matchedFields.insert(points.field);
                if (points.field == SessionSearchField::message)
                    hit.messageTerms.push_back(t);
            }
            if (matched)
                hit.result.matchedTerms.push_back(queryTerms[t]);
            else
                everyTerm = false;
        }
        if (!everyTerm)
            continue;
        // Added only after all terms have matched, so being recent never brings in a session by
        // itself.
        hit.result.score += recencyPoints(entry.document.updatedAt, referenceTime);
        hits.push_back(std::move(hit));
    }

    const auto better = [](const Hit& a, const Hit& b) {
        if (a.result.score != b.result.score)
            return a.result.score > b.result.score;
        if (a.result.updatedAt != b.result.updatedAt)
            return a.result.updatedAt > b.result.updatedAt;
        // Ids are unique, so this leaves no ties and the order does not depend on how the hash map
        // iterates.
        return a.result.sessionId < b.result.sessionId;
    };
    const std::size_t kept = limit < 1 ? hits.size() : std::min(hits.size(), static_cast<std::size_t>(limit));
    // Puts only the places that are returned in order: with 5000 hits and a limit of 50, the other
    // 4950 stay unsorted and are dropped.
    std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(kept), hits.end(), better);

    std::vector<SessionSearchResult> results;
    results.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        auto& hit = hits[i];
        // The first term in query order that can be located in the raw message supplies the
        // excerpt.
        for (const std::size_t t : hit.messageTerms) {
            hit.result.snippet = snippet(queryTerms[t], hit.entry->messageRaw);
            if (hit.result.snippet)
                break;
        }
        // The fallback looks for the first query term only, so there is no snippet if that term
        // matched in another field and not in the summary. The list cannot be empty here, as a hit
        // has matched each of at least one term.
        if (!hit.result.snippet && fields.contains(SessionSearchField::summary))
            hit.result.snippet = snippet(hit.result.matchedTerms.front(), hit.entry->document.summaryText);
        results.push_back(std::move(hit.result));
    }
    return results;
}

std::vector<std::string> SessionSearchIndex::matchingSessionIDs(std::string_view query,
                                                                SessionSearchField fields,
                                                                std::int64_t limit) const {
    std::vector<std::string> ids;
    for (auto& result : search(query, fields, limit))
        ids.push_back(std::move(result.sessionId));
    return ids;
}

// Stored fields and queries both have to pass through here, or equal words would differ in their
// bytes.
std::string SessionSearchIndex::normalize(std::string_view value) {
    return text::foldForMatching(value);
}

std::vector<std::string> SessionSearchIndex::terms(std::string_view query) {
    std::vector<std::string> unique;
    // Folding comes before the comparison, so "Foo bar foo" gives "foo" and "bar", and a repeated
    // word does not score twice.
    for (auto& term : text::split(normalize(query), text::isWhiteSpace))
        if (std::find(unique.begin(), unique.end(), term) == unique.end())
            unique.push_back(std::move(term));
    return unique;
}

std::optional<std::string> SessionSearchIndex::snippet(std::string_view term,
                                                       const std::optional<std::string>& value) {
    if (!value || value->empty() || term.empty())
        return std::nullopt;
    const auto hit = text::findFolded(*value, term);
    if (!hit)
        return std::nullopt;
    // Signed values, because the start computed below can go under 0 before it is clamped.
    const auto location = static_cast<std::int64_t>(hit->location);
    const auto length = static_cast<std::int64_t>(hit->length);
    const auto total = static_cast<std::int64_t>(text::utf16Length(*value));
    // A term of 4 units at 100 in a text of 500 gets a radius of 30 and the window 70 to 134. At
    // 10 the start is clamped to 0 and the end moves out to 64 to make up for it. A term longer
    // than 64 units gets radius 0.
    const std::int64_t radius = std::max<std::int64_t>(0, (snippetLength - length) / 2);
    const std::int64_t start = std::max<std::int64_t>(location - radius, 0);
    const std::int64_t end = std::min(std::max(location + length + radius, start + snippetLength), total);
    const auto cut = text::cutUtf16(*value, static_cast<std::size_t>(start), static_cast<std::size_t>(end));
    // Trimmed before the ellipses go on, so that no blank parts them from the text. The bounds
    // reported by the cut, not the requested ones, decide whether an ellipsis is needed.
    std::string excerpt = text::trim(cut.text, text::isSpaceOrNewline);
    if (cut.start > 0)
        excerpt = std::string(text::ellipsis) + excerpt;
    if (static_cast<std::int64_t>(cut.end) < total)
        excerpt += text::ellipsis;
    return text::collapse(excerpt, text::isWhiteSpace);
}

SessionSearchIndex::Entry SessionSearchIndex::makeEntry(const SessionSearchDocument& document,
                                                        MessageText message) {
    Entry entry;
    entry.document = document;
    entry.title = normalize(document.title);
    entry.project = normalize(document.projectName.value_or(""));
    // The three agent names share one field, so a query can use any of them, and the spaces keep
    // each at the start of a word.
    entry.agent =
        normalize(document.agentName + " " + document.agentKey + " " + document.agentFlavor.value_or(""));
    entry.path = normalize(document.projectPath.value_or(""));
    entry.summary = normalize(document.summaryText.value_or(""));
    // Already folded by updateMessageText, so it is taken over without another pass.
    entry.message = std::move(message.search);
    entry.messageRaw = std::move(message.raw);
    return entry;
}

} // namespace zentrova::kit
