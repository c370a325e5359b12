/*
 * Hides timeline rows in passes that run in a fixed order and share one set of hidden ids. The
 * rows are first sorted by member and sequence; later passes skip what earlier ones hid, so a
 * hidden row neither absorbs an echo nor counts as part of a replay. Rows are matched by string
 * keys built from role, kind and content. The hidden ids and the key lookups are views into the
 * input and the key table, so both must stay unchanged until the result is copied or turned into
 * flags.
 */
#include "domain/RelayDuplicateHider.hpp"

#include "platform/text/Text.hpp"

#include <algorithm>
#include <map>
#include <numeric>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace zentrova::domain {

namespace {

using Row = TimelineRowRef;
using Kind = TimelineRowRef::Kind;
using Role = TimelineRowRef::Role;

std::string_view roleName(Role role) {
    return timelineRowRoleWire.name(role);
}
std::string_view kindName(Kind kind) {
    return timelineRowKindWire.name(kind);
}

/// The pieces joined into one string, allocated once.
std::string joined(std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (const auto piece : pieces)
        size += piece.size();
    std::string out;
    out.reserve(size);
    for (const auto piece : pieces)
        out += piece;
    return out;
}

bool isTool(const Row& r) {
    return r.kind == Kind::toolStart || r.kind == Kind::toolEnd;
}
bool isTurn(const Row& r) {
    return r.kind == Kind::turnStart || r.kind == Kind::turnEnd;
}
bool isUserText(const Row& r) {
    return r.role == Role::user && r.kind == Kind::text;
}
// An empty id counts as missing; otherwise all rows with an empty id could match each other.
bool present(const std::optional<std::string>& s) {
    return s && !s->empty();
}

// A tool row is known by its call id, with the kind in the key so that the start and the end of
// one call stay apart; a text row is known by its text key. Anything else, including a tool row
// without a call id, has no content key.
std::optional<std::string> contentKey(const Row& r) {
    if (isTool(r) && r.callID)
        return joined({roleName(r.role), "|", kindName(r.kind), "|call:", *r.callID});
    if (r.kind == Kind::text && r.textKey)
        return joined({roleName(r.role), "|text|", *r.textKey});
    return std::nullopt;
}

// Wider than contentKey: turn markers match on role and kind alone, and other rows on their
// content hash. That is too loose by itself, so the caller puts the origin id in front.
std::optional<std::string> exactKey(const Row& r) {
    if (r.kind == Kind::text || isTool(r))
        return contentKey(r);
    if (isTurn(r))
        return joined({roleName(r.role), "|", kindName(r.kind)});
    if (r.kind == Kind::other && r.contentHash)
        return joined({roleName(r.role), "|other|", std::to_string(*r.contentHash)});
    return std::nullopt;
}

/// Native record first, then envelope; empty without a content key.
std::vector<std::string> identityKeys(const Row& r) {
    std::vector<std::string> keys;
    auto content = contentKey(r);
    if (!content)
        return keys;
    // The content is part of both keys, so a text and a tool call from the same native record or
    // envelope do not match each other.
    if (present(r.nativeRecordID))
        keys.push_back(joined({"native|", *r.nativeRecordID, "|", *content}));
    if (present(r.envelopeID))
        keys.push_back(joined({"envelope|", *r.envelopeID, "|", *content}));
    return keys;
}

bool isHexLower(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

/// The origin id without a trailing revision suffix ":r" + eight lower-case hex digits.
std::string revisionBase(const std::string& origin) {
    // Two characters for ":r" plus eight digits: "gemini-7:r0a1b2c3d" becomes "gemini-7", while
    // "gemini-7:r0A1B2C3D" comes back whole because of its capitals.
    constexpr std::size_t suffix = 10;
    if (origin.size() < suffix)
        return origin;
    std::size_t at = origin.size() - suffix;
    if (origin[at] != ':' || origin[at + 1] != 'r')
        return origin;
    for (std::size_t i = at + 2; i < origin.size(); ++i)
        if (!isHexLower(origin[i]))
            return origin;
    return origin.substr(0, at);
}

bool sharesKey(const std::vector<std::string>& keys, const std::vector<std::string>& others) {
    return std::any_of(keys.begin(), keys.end(), [&](const auto& k) {
        return std::find(others.begin(), others.end(), k) != others.end();
    });
}

/// Each row's identity keys, worked out once per pass, by the row's place in the input.
struct RowKeys {
    const Row* base = nullptr;
    std::vector<std::vector<std::string>> byRow;
};

// The index is the distance from base, so r must point into the input vector itself; a pointer to
// a copied row would read a wrong entry or go out of range.
const std::vector<std::string>& keysOf(const RowKeys& keys, const Row* r) {
    return keys.byRow[static_cast<std::size_t>(r - keys.base)];
}

/// Rows of a member's tail that the next member replayed: the member stopped at a user message
/// without finishing the turn, and a later member starts with that message, finishes a turn and
/// carries every piece of the tail again.
std::vector<const Row*> supersededTails(const std::vector<const Row*>& rows, const RowKeys& keys) {
    // An ordered map, so that std::next(g) below reaches only members with a higher index. Within
    // a group the rows keep the caller's order, by seq.
    std::map<std::int64_t, std::vector<const Row*>> groups;
    for (const auto* r : rows)
        groups[r->memberIndex].push_back(r);
    std::vector<const Row*> hidden;
    if (groups.size() < 2)
        return hidden;
    for (auto g = groups.begin(); g != groups.end(); ++g) {
        const auto& group = g->second;
        auto last = std::find_if(group.rbegin(), group.rend(), [](const Row* r) { return isUserText(*r); });
        if (last == group.rend())
            continue;
        const Row& u = **last;
        const auto& uKeys = keysOf(keys, &u);
        if (uKeys.empty())
            continue;
        if (std::any_of(group.begin(), group.end(),
                        [&](const Row* r) { return r->kind == Kind::turnEnd && r->seq > u.seq; }))
            continue;
        std::vector<const Row*> tail;
        std::copy_if(group.begin(), group.end(), std::back_inserter(tail),
                     [&](const Row* r) { return r->seq >= u.seq; });

        // The replay may be in any later member, not just the adjacent one; the first that covers
        // the tail ends the search.
        for (auto g2 = std::next(g); g2 != groups.end(); ++g2) {
            const auto& later = g2->second;
            auto v = std::find_if(later.begin(), later.end(), [&](const Row* r) {
                return isUserText(*r) && sharesKey(keysOf(keys, r), uKeys);
            });
            if (v == later.end())
                continue;
            const std::int64_t vSeq = (*v)->seq;
            // Without a finished turn after the message, the later member may be just as
            // incomplete, so it cannot replace the tail.
            if (std::none_of(later.begin(), later.end(),
                             [&](const Row* r) { return r->kind == Kind::turnEnd && r->seq > vSeq; }))
                continue;
            std::unordered_set<std::string_view> replayed;
            for (const auto* r : later)
                if (r->seq >= vSeq)
                    for (const auto& k : keysOf(keys, r))
                        replayed.insert(k);
            // Turn markers need no counterpart. Every other row must share a key with the replay,
            // so one row without identity keys keeps the whole tail visible: with a message, a
            // tool start and an unkeyed row, nothing is hidden even if the later member repeats
            // the first two.
            bool covered = std::all_of(tail.begin(), tail.end(), [&](const Row* r) {
                if (isTurn(*r))
                    return true;
                const auto& own = keysOf(keys, r);
                return std::any_of(own.begin(), own.end(),
                                   [&](const auto& k) { return replayed.contains(k); });
            });
            if (covered) {
                hidden.insert(hidden.end(), tail.begin(), tail.end());
                break;
            }
        }
    }
    return hidden;
}

} // namespace

std::string RelayDuplicateHider::textKey(std::string_view text) {
    // One walk over the repaired text: runs of White_Space become one space between pieces.
    std::string repaired;
    std::string_view valid = text;
    // The loop takes each length from the lead byte and reads the following bytes unchecked, so
    // malformed input must be repaired first. The repaired string has to outlive the view of it.
    if (!platform::text::isValidUTF8(text)) {
        repaired = platform::text::lossyUTF8(text);
        valid = repaired;
    }
    std::string out;
    out.reserve(valid.size());
    bool pendingSpace = false;
    for (std::size_t i = 0; i < valid.size();) {
        const auto lead = static_cast<unsigned char>(valid[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = lead;
        if (length > 1) {
            // Drops the length bits of the lead byte, then adds six bits per following byte. For
            // E2 80 83 the length is 3, the mask 0x0F leaves 2, and the loop gives 0x80, then
            // 0x2003, an em space.
            c = lead & (0xFF >> (length + 1));
            for (std::size_t k = 1; k < length; ++k)
                c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
        }
        const bool space =
            lead < 0x80 ? (lead == ' ' || (lead >= 0x09 && lead <= 0x0D)) : platform::text::isWhiteSpace(c);
        if (space) {
            // A gap is only noted here and written when the next piece begins, so leading and
            // trailing space vanish: " a \n b " gives "a b".
            pendingSpace = !out.empty();
        } else {
            if (pendingSpace)
                out += ' ';
            pendingSpace = false;
            out.append(valid.substr(i, length));
        }
        i += length;
    }
    return out;
}

namespace {

/// The ids to hide, as views of the input's rows.
std::unordered_set<std::string_view> hiddenNamesOf(const std::vector<TimelineRowRef>& input) {
    std::unordered_set<std::string_view> hiddenNames;
    if (input.size() < 2)
        return hiddenNames;
    std::vector<const Row*> rows;
    rows.reserve(input.size());
    for (const auto& r : input)
        rows.push_back(&r);
    // The passes take "first" and "last" from this order; ties keep their input order. Only
    // pointers are sorted, so keysOf can still find each row's place in the input.
    std::stable_sort(rows.begin(), rows.end(), [](const Row* a, const Row* b) {
        return std::tie(a->memberIndex, a->seq) < std::tie(b->memberIndex, b->seq);
    });
    // Rows that share an id hide together.
    const auto hide = [&](const Row* r) { hiddenNames.insert(r->id); };
    auto isHidden = [&](const Row* r) { return hiddenNames.contains(r->id); };
    RowKeys keys{input.data(), {}};
    keys.byRow.reserve(input.size());
    for (const auto& r : input)
        keys.byRow.push_back(identityKeys(r));

    // Superseded revisions: only the last revision of a message stays.
    std::map<std::string, std::vector<const Row*>> revisions;
    // Only origin ids that begin with "gemini-" are grouped as revisions; "gemini-7" and
    // "gemini-7:r0a1b2c3d" fall into one group.
    for (const auto* r : rows)
        if (r->originLocalID && r->originLocalID->starts_with("gemini-"))
            revisions[revisionBase(*r->originLocalID)].push_back(r);
    for (const auto& [base, group] : revisions)
        for (std::size_t i = 0; i + 1 < group.size(); ++i)
            hide(group[i]);

    // The same origin twice.
    std::unordered_set<std::string> seenOrigins;
    // The first row in order stays. The exact key is part of the match so that different content
    // under one origin id, such as a text and a tool call, is kept.
    for (const auto* r : rows) {
        if (isHidden(r) || !present(r->originLocalID))
            continue;
        auto exact = exactKey(*r);
        if (!exact)
            continue;
        if (!seenOrigins.insert(joined({*r->originLocalID, "|", *exact})).second)
            hide(r);
    }

    // Relay echoes: each local row absorbs at most one relay row with a shared identity. The local
    // rows of a key are a chain through `local`, in row order, from the key's first entry.
    struct LocalEntry {
        std::size_t row;
        std::size_t next;
    };
    constexpr std::size_t noEntry = static_cast<std::size_t>(-1);
    std::vector<LocalEntry> local;
    std::unordered_map<std::string_view, std::pair<std::size_t, std::size_t>> localByKey; // first, last
    // A row has at most two identity keys, hence twice the row count.
    localByKey.reserve(rows.size() * 2);
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!isHidden(rows[i]) && !rows[i]->isRelay)
            for (const auto& key : keysOf(keys, rows[i])) {
                local.push_back({i, noEntry});
                const std::size_t entry = local.size() - 1;
                // The first row with a key starts its chain; a later one is linked behind the
                // stored last entry, so appending needs no walk.
                auto [found, inserted] = localByKey.try_emplace(key, entry, entry);
                if (!inserted) {
                    local[found->second.second].next = entry;
                    found->second.second = entry;
                }
            }
    // Marked by sorted row, not by entry: a local row listed under both its native and its
    // envelope key can be taken only once, whichever key matched.
    std::vector<bool> claimed(rows.size(), false);
    for (const auto* r : rows) {
        if (!r->isRelay || isHidden(r))
            continue;
        // The first key with a free local row wins. With two local rows and three relay rows on
        // one key, the first two relay rows take one local row each and are hidden; the third
        // finds the chain used up and stays.
        for (const auto& key : keysOf(keys, r)) {
            auto it = localByKey.find(key);
            if (it == localByKey.end())
                continue;
            std::size_t entry = it->second.first;
            while (entry != noEntry && claimed[local[entry].row])
                entry = local[entry].next;
            if (entry == noEntry)
                continue;
            claimed[local[entry].row] = true;
            hide(r);
            break;
        }
    }

    // Collected only now, so that tails are judged without the revisions and echoes hidden so far.
    std::vector<const Row*> remaining;
    std::copy_if(rows.begin(), rows.end(), std::back_inserter(remaining),
                 [&](const Row* r) { return !isHidden(r); });
    for (const auto* r : supersededTails(remaining, keys))
        hide(r);

    // Re-sent records: a local record sent again under another envelope shows once, at its latest.
    std::unordered_map<std::string, const Row*> latest;
    // Walks backwards, so the first row met for a key is the latest and stays. With envelope e1
    // followed by e2, e2 is stored and the e1 row is hidden; a row with the same envelope as the
    // stored one is left alone.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        const Row* r = *it;
        if (r->isRelay || isHidden(r) || !present(r->nativeRecordID) || !present(r->envelopeID))
            continue;
        auto content = contentKey(*r);
        if (!content)
            continue;
        auto [stored, inserted] = latest.try_emplace(joined({*r->nativeRecordID, "|", *content}), r);
        if (!inserted && stored->second->envelopeID != r->envelopeID)
            hide(r);
    }
    return hiddenNames;
}

} // namespace

// Copies the ids, so the result does not depend on the input staying alive.
std::set<std::string> RelayDuplicateHider::hiddenIDs(const std::vector<TimelineRowRef>& input) {
    std::set<std::string> hiddenIDs;
    for (const auto name : hiddenNamesOf(input))
        hiddenIDs.emplace(name);
    return hiddenIDs;
}

// The flags follow the input order, not the sorted one. A row is flagged by its id, so it is
// hidden along with any row that shares that id.
std::vector<bool> RelayDuplicateHider::hiddenRows(const std::vector<TimelineRowRef>& rows) {
    const auto hiddenNames = hiddenNamesOf(rows);
    std::vector<bool> hidden(rows.size(), false);
    if (hiddenNames.empty())
        return hidden;
    for (std::size_t i = 0; i < rows.size(); ++i)
        hidden[i] = hiddenNames.contains(rows[i].id);
    return hidden;
}

std::vector<TimelineRowRef> RelayDuplicateHider::visible(const std::vector<TimelineRowRef>& rows) {
    const auto hidden = hiddenRows(rows);
    std::vector<TimelineRowRef> out;
    out.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!hidden[i])
            out.push_back(rows[i]);
    return out;
}

} // namespace zentrova::domain
