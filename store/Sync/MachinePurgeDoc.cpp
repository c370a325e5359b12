/*
 * Parses, merges and writes purge documents. Decoding splits each object into known fields and a
 * map of everything else, and encoding writes that map back after the known members. Merging takes
 * the larger trash and restore times, so an old copy cannot move them back, and treats the purge
 * time and its status as a pair.
 */
#include "store/Sync/MachinePurgeDoc.hpp"

#include "platform/Json.hpp"
#include "store/Sync/MachinePurgeError.hpp"
#include "store/Sync/SyncJsonFields.hpp"

#include <algorithm>

namespace zentrova::store {

using platform::Json;
using platform::OrderedJson;

namespace {

// These lists decide what lands in extra. A member that gains a field of its own must be added
// here too; otherwise it is kept twice, and the extra copy, written last, overwrites the field's
// value on encoding.
constexpr std::string_view documentKeys[] = {"v", "machineId", "entries"};
constexpr std::string_view entryKeys[] = {"agentFlavor", "nativeLocator", "trashedAt",
                                          "restoredAt",  "purgedAt",      "nativeStatus"};

template <std::size_t N>
bool known(const std::string_view (&keys)[N], std::string_view key) {
    return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

// An absent time loses to a present one: nothing and 5 give 5, 3 and 5 give 5, and two absent
// times give nothing.
std::optional<std::int64_t> larger(std::optional<std::int64_t> a, std::optional<std::int64_t> b) {
    if (a && b)
        return std::max(*a, *b);
    return a ? a : b;
}

/// Unknown members of both copies; the receiver's value where both have one.
std::map<std::string, JSONValue> unionOf(const std::map<std::string, JSONValue>& mine,
                                         const std::map<std::string, JSONValue>& other) {
    std::map<std::string, JSONValue> out = mine;
    // emplace does nothing for a key already in the map, which is what lets the receiver's value
    // win.
    for (const auto& [key, value] : other)
        out.emplace(key, value);
    return out;
}

// A field that cannot be read throws out through decodeJSON, so one bad entry rejects the whole
// document.
MachinePurgeDoc::Entry decodeEntry(const Json& object) {
    platform::json::requireObject(object, "entry");
    MachinePurgeDoc::Entry e;
    e.agentFlavor = platform::json::requiredString(object, "agentFlavor");
    e.nativeLocator = platform::json::optionalString(object, "nativeLocator");
    e.trashedAt = syncjson::optionalInt(object, "trashedAt");
    e.restoredAt = syncjson::optionalInt(object, "restoredAt");
    e.purgedAt = syncjson::optionalInt(object, "purgedAt");
    e.nativeStatus = platform::json::optionalString(object, "nativeStatus");
    for (const auto& [key, value] : object.items())
        if (!known(entryKeys, key))
            e.extra.emplace(key, JSONValue::decode(value));
    return e;
}

// Absent fields are left out rather than written as null.
OrderedJson encodeEntry(const MachinePurgeDoc::Entry& e) {
    OrderedJson out = OrderedJson::object();
    out["agentFlavor"] = e.agentFlavor;
    if (e.nativeLocator)
        out["nativeLocator"] = *e.nativeLocator;
    if (e.trashedAt)
        out["trashedAt"] = *e.trashedAt;
    if (e.restoredAt)
        out["restoredAt"] = *e.restoredAt;
    if (e.purgedAt)
        out["purgedAt"] = *e.purgedAt;
    if (e.nativeStatus)
        out["nativeStatus"] = *e.nativeStatus;
    for (const auto& [key, value] : e.extra)
        out[key] = value.encodeOrdered();
    return out;
}

} // namespace

MachinePurgeDoc::Entry MachinePurgeDoc::Entry::merged(const Entry& other) const {
    Entry out = *this;
    out.trashedAt = larger(trashedAt, other.trashedAt);
    out.restoredAt = larger(restoredAt, other.restoredAt);
    // A receiver without a purge time counts as -1, so a purge at 0 or later is taken over. On a
    // tie the other copy wins: with both at 500, its nativeStatus replaces ours, even when it has
    // none.
    if (other.purgedAt && *other.purgedAt >= purgedAt.value_or(-1)) {
        out.purgedAt = other.purgedAt;
        out.nativeStatus = other.nativeStatus;
    }
    out.extra = unionOf(extra, other.extra);
    return out;
}

MachinePurgeDoc MachinePurgeDoc::merged(const MachinePurgeDoc& other) const {
    // Checked before anything is copied, so a mismatch gives no partly merged document.
    if (v != 1 || other.v != 1 || machineId != other.machineId)
        throw MachinePurgeError();
    MachinePurgeDoc out = *this;
    // Sessions found in only one copy are kept as they are; a merge drops no session.
    for (const auto& [session, entry] : other.entries) {
        auto found = out.entries.find(session);
        if (found == out.entries.end())
            out.entries.emplace_hint(found, session, entry);
        else
            found->second = found->second.merged(entry);
    }
    out.v = 1;
    out.extra = unionOf(extra, other.extra);
    return out;
}

// The version is read but not checked here: a document of another version still decodes, and is
// refused only when it is merged.
MachinePurgeDoc MachinePurgeDoc::decodeJSON(std::string_view text) {
    const Json json = platform::json::parse(text);
    platform::json::requireObject(json, "purge document");
    MachinePurgeDoc d;
    d.v = syncjson::requiredInt(json, "v");
    d.machineId = platform::json::requiredString(json, "machineId");
    const Json& entries = platform::json::requiredMember(json, "entries");
    platform::json::requireObject(entries, "entries");
    for (const auto& [session, entry] : entries.items())
        d.entries.emplace(session, decodeEntry(entry));
    for (const auto& [key, value] : json.items())
        if (!known(documentKeys, key))
            d.extra.emplace(key, JSONValue::decode(value));
    return d;
}

// The maps give sessions and extra members in key order, so equal documents are written in the
// same order.
std::string MachinePurgeDoc::encodeJSON(const MachinePurgeDoc& d) {
    OrderedJson entries = OrderedJson::object();
    for (const auto& [session, entry] : d.entries)
        entries[session] = encodeEntry(entry);
    OrderedJson out = OrderedJson::object();
    out["v"] = d.v;
    out["machineId"] = d.machineId;
    out["entries"] = std::move(entries);
    for (const auto& [key, value] : d.extra)
        out[key] = value.encodeOrdered();
    return platform::json::writeCompact(out, platform::SlashEscaping::escaped);
}

} // namespace zentrova::store
