/*
 * Stamps each flag, trash or restore change with a time later than the one it answers, then
 * reconciles two copies by comparing those stamps. The setters edit entries in place, the readers
 * pick out what is trashed or due, and merged folds the other copy into a copy of this one,
 * leaving both inputs unchanged. Trash, restore and purge times are not erased by later changes,
 * because the merge takes the larger of each and reads the present state from their order. Nothing
 * here locks, so threads sharing a document must guard it themselves.
 */
#include "store/Sync/ConvStateDoc.hpp"

#include "store/Sync/SyncTime.hpp"

#include <algorithm>

namespace zentrova::store {

namespace {

// A missing time loses to a present one, and two missing times stay missing: (none, 5) gives 5,
// (3, 5) gives 5.
std::optional<std::int64_t> larger(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
    if (a && b)
        return std::max(*a, *b);
    return a ? a : b;
}

/// Whether the other side wins a flag group: a greater version, or an equal one from a device that
/// sorts later.
bool otherWins(std::int64_t localVersion, std::int64_t otherVersion, const std::string& localDevice,
               const std::string& otherDevice) {
    // The device id matters only for equal versions. With equal ids too the answer is false, so
    // the local group stays.
    if (otherVersion != localVersion)
        return otherVersion > localVersion;
    return otherDevice > localDevice;
}

} // namespace

std::optional<ConvStateDoc::FlagKind> ConvStateDoc::flagKind(std::string_view text) {
    // Searching through text() keeps both directions in step, but a new kind must be added to this
    // list as well as to the switch. The match is exact, including case.
    for (auto kind : {FlagKind::archived, FlagKind::pinned, FlagKind::hidden, FlagKind::unread})
        if (ConvStateDoc::text(kind) == text)
            return kind;
    return std::nullopt;
}

std::string_view ConvStateDoc::text(FlagKind kind) {
    switch (kind) {
    case FlagKind::archived:
        return "archived";
    case FlagKind::pinned:
        return "pinned";
    case FlagKind::hidden:
        return "hidden";
    case FlagKind::unread:
        break;
    }
    return "unread";
}

std::int64_t ConvStateDoc::setFlag(FlagKind kind, bool value, const std::string& conversationID,
                                   std::int64_t at, const std::string& originDeviceID,
                                   const std::optional<std::string>& archiveReason) {
    // Creates an entry with default values when the conversation has none yet.
    ConvStateEntry& e = entries[conversationID];
    ConversationFlags& f = e.flags;
    std::int64_t time = at;
    switch (kind) {
    case FlagKind::archived:
        // With a stored change time of 1000 and a clock reading 900, the change is stamped 1001,
        // so it still beats the state it replaces when copies merge.
        time = std::max(at, synctime::next(f.archiveChangedAtMs));
        f.archived = value;
        f.archiveChangedAtMs = time;
        if (value) {
            // Written only on archiving, so after unarchiving it still tells when the conversation
            // was last archived. The reason is dropped instead.
            f.archivedAtMs = time;
            f.archiveReason = archiveReason.value_or("user");
        } else {
            f.archiveReason.reset();
        }
        break;
    case FlagKind::pinned:
        // A group without a time counts as version 0, the same value merge gives it.
        time = std::max(at, synctime::next(f.pinnedAtMs.value_or(0)));
        f.pinned = value;
        f.pinnedAtMs = time;
        break;
    case FlagKind::hidden:
        time = std::max(at, synctime::next(f.hiddenAtMs.value_or(0)));
        f.hidden = value;
        f.hiddenAtMs = time;
        break;
    case FlagKind::unread:
        time = std::max(at, synctime::next(f.unreadAtMs));
        f.unread = value;
        f.unreadAtMs = time;
        break;
    }
    // One device id serves all four flag groups as the tie-breaker in merge.
    f.originDeviceID = originDeviceID;
    // Covers both the flag's time and the entry's previous update, so the entry as a whole also
    // moves forward.
    e.updatedMs = std::max(time, synctime::next(e.updatedMs));
    e.originDeviceID = originDeviceID;
    return time;
}

void ConvStateDoc::setTrashed(const std::string& conversationID, std::int64_t at,
                              const std::string& originDeviceID, std::int64_t retentionMs) {
    // Looks up before creating, so a purged entry is left exactly as it is.
    auto found = entries.find(conversationID);
    if (found != entries.end() && found->second.purgedMs)
        return;
    ConvStateEntry& e = found != entries.end() ? found->second : entries[conversationID];
    // Must exceed the restore time, since an entry counts as trashed in merged only while its
    // restore is earlier. Restored at 5000 with the clock at 4000 gives 5001; without a restore
    // the lower bound comes from -1.
    const std::int64_t trashed = std::max(at, synctime::next(e.restoredMs.value_or(-1)));
    e.trashedMs = trashed;
    // A negative retention counts as zero, so the purge time does not fall before the trash time.
    e.purgeAfterMs = synctime::plus(trashed, std::max<std::int64_t>(retentionMs, 0));
    e.updatedMs = std::max(at, synctime::next(e.updatedMs));
    e.originDeviceID = originDeviceID;
}

void ConvStateDoc::setRestored(const std::string& conversationID, std::int64_t at,
                               const std::string& originDeviceID) {
    auto found = entries.find(conversationID);
    if (found != entries.end() && found->second.purgedMs)
        return;
    ConvStateEntry& e = found != entries.end() ? found->second : entries[conversationID];
    // The trash time stays and is outbid: trashed at 5000 with the clock at 4000 restores at 5001.
    // Clearing it would not hold, as a merge would bring it back from another copy.
    e.restoredMs = e.trashedMs ? std::max(at, synctime::next(*e.trashedMs)) : at;
    e.purgeAfterMs.reset();
    e.updatedMs = std::max(at, synctime::next(e.updatedMs));
    e.originDeviceID = originDeviceID;
}

std::vector<std::string> ConvStateDoc::trashedIDs() const {
    std::vector<std::string> ids;
    for (const auto& [id, e] : entries)
        if (e.isTrashed())
            ids.push_back(id);
    return ids; // the map keeps byte order already
}

const ConvStateEntry* ConvStateDoc::entry(const std::string& conversationID) const {
    auto found = entries.find(conversationID);
    return found == entries.end() ? nullptr : &found->second;
}

std::vector<std::string> ConvStateDoc::due(std::int64_t now) const {
    // Points at the map's own keys to avoid copying ids while sorting; this holds because the
    // entries do not change before the ids are copied out.
    std::vector<std::pair<std::int64_t, const std::string*>> due;
    for (const auto& [id, e] : entries)
        if (e.isTrashed() && e.purgeAfterMs && now >= *e.purgeAfterMs)
            due.emplace_back(*e.purgeAfterMs, &id);
    // Stability matters: entries with the same purge time keep the map's ascending id order.
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> ids;
    ids.reserve(due.size());
    for (const auto& [time, id] : due)
        ids.push_back(*id);
    return ids;
}

ConversationFlags ConvStateDoc::merge(const ConversationFlags& local, const ConversationFlags& other) {
    ConversationFlags out = local;
    const std::string localDevice = local.originDeviceID.value_or("");
    const std::string otherDevice = other.originDeviceID.value_or("");

    // Each group is judged on its own version, so one side may supply the archive state and the
    // other the pin.
    if (otherWins(local.archiveChangedAtMs, other.archiveChangedAtMs, localDevice, otherDevice)) {
        out.archived = other.archived;
        out.archiveChangedAtMs = other.archiveChangedAtMs;
        if (other.archived) {
            // An archived winner without an archive time uses the time of its change.
            out.archivedAtMs = other.archivedAtMs.value_or(other.archiveChangedAtMs);
            out.archiveReason = other.archiveReason;
        } else {
            // The winner is unarchived, so this is only the last known archive time; the local one
            // fills in if the winner has none.
            out.archivedAtMs = other.archivedAtMs ? other.archivedAtMs : local.archivedAtMs;
            out.archiveReason.reset();
        }
    } else if (!local.archived && !other.archived) {
        // Local wins or ties and neither side is archived, so the later of the two past archive
        // times is kept.
        out.archivedAtMs = larger(local.archivedAtMs, other.archivedAtMs);
    }
    if (otherWins(local.pinnedAtMs.value_or(0), other.pinnedAtMs.value_or(0), localDevice, otherDevice)) {
        out.pinned = other.pinned;
        out.pinnedAtMs = other.pinnedAtMs;
    }
    if (otherWins(local.hiddenAtMs.value_or(0), other.hiddenAtMs.value_or(0), localDevice, otherDevice)) {
        out.hidden = other.hidden;
        out.hiddenAtMs = other.hiddenAtMs;
    }
    if (otherWins(local.unreadAtMs, other.unreadAtMs, localDevice, otherDevice)) {
        out.unread = other.unread;
        out.unreadAtMs = other.unreadAtMs;
    }
    // The same default reason that setFlag gives.
    if (out.archived && !out.archiveReason)
        out.archiveReason = "user";
    out.originDeviceID = local.originDeviceID;
    return out;
}

ConvStateDoc ConvStateDoc::merged(const ConvStateDoc& other) const {
    ConvStateDoc out = *this;
    for (const auto& [id, remote] : other.entries) {
        auto found = out.entries.find(id);
        // An entry known only to the other copy is taken whole.
        if (found == out.entries.end()) {
            out.entries.emplace_hint(found, id, remote);
            continue;
        }
        const ConvStateEntry& local = found->second;
        // The winner supplies what is not decided separately below: the update time, the origin
        // device and the unknown members.
        ConvStateEntry result = remote.wins(local) ? remote : local;
        result.flags = merge(local.flags, remote.flags);
        result.trashedMs = larger(local.trashedMs, remote.trashedMs);
        result.restoredMs = larger(local.restoredMs, remote.restoredMs);
        result.purgedMs = larger(local.purgedMs, remote.purgedMs);
        const bool winnerPurged =
            remote.wins(local) ? remote.purgedMs.has_value() : local.purgedMs.has_value();
        // A purge time is kept only for an entry trashed after its last restore whose winner is
        // not purged, and it comes from the side with the later trash time. Local trashed 100 and
        // due 700, remote trashed 200 and due 800, restored 150: the result is trashed 200 and due
        // 800. Equal trash times keep the local one.
        if (result.trashedMs && !winnerPurged && result.restoredMs.value_or(-1) < *result.trashedMs)
            result.purgeAfterMs = local.trashedMs.value_or(-1) < remote.trashedMs.value_or(-1)
                                      ? remote.purgeAfterMs
                                      : local.purgeAfterMs;
        else
            result.purgeAfterMs.reset();

        static const std::string nativeStatus = "native_status";
        const auto remoteStatus = remote.extra.find(nativeStatus);
        const auto localStatus = local.extra.find(nativeStatus);
        // This member follows the later purge rather than the winning entry. If neither branch
        // applies, whatever the winner carried stays.
        if (local.purgedMs.value_or(-1) < remote.purgedMs.value_or(-1) && remoteStatus != remote.extra.end())
            result.extra[nativeStatus] = remoteStatus->second;
        else if (localStatus != local.extra.end())
            result.extra[nativeStatus] = localStatus->second;
        // Assigned last, because `local` refers to this same entry and is read up to here.
        found->second = std::move(result);
    }
    return out;
}

} // namespace zentrova::store
