/*
 * Gathers from one decrypted message the ids and the content key by which the same content can be
 * recognized again, and combines such collections. Extraction returns early with whatever it has
 * so far, so the local id is kept even when no envelope can be read. Merging a message twice
 * leaves the id sets unchanged but counts its content twice, so a caller that relies on the counts
 * must merge it once.
 */
#include "kit/Sync/RelayHistoryKnownKeys.hpp"

#include "kit/Sync/RelayHistoryContentKey.hpp"
#include "kit/Sync/RelayHistoryJSON.hpp"

namespace zentrova::kit {

RelayHistoryKnownKeys RelayHistoryKnownKeys::keys(const platform::Json* decryptedObject,
                                                  const std::optional<std::string>& localId,
                                                  bool includeContentKeys,
                                                  std::optional<std::int64_t> contentTimeLimit) {
    RelayHistoryKnownKeys out;
    if (localId)
        out.localIds.insert(*localId);
    if (!decryptedObject || !decryptedObject->is_object())
        return out;
    const platform::Json* envelope = nullptr;
    // An object under "content" wins; a "content" of another type, such as a string, still lets
    // "data" be tried.
    if (auto content = decryptedObject->find("content");
        content != decryptedObject->end() && content->is_object())
        envelope = &*content;
    else if (auto data = decryptedObject->find("data"); data != decryptedObject->end() && data->is_object())
        envelope = &*data;
    if (!envelope)
        return out;
    for (const char* key : {"claudeUuid", "codexItemId"})
        if (auto id = envelope->find(key);
            id != envelope->end() && id->is_string() && !id->get_ref<const std::string&>().empty())
            out.nativeIds.insert(id->get<std::string>());
    if (auto ev = envelope->find("ev"); ev != envelope->end() && ev->is_object()) {
        auto type = ev->find("t");
        auto call = ev->find("call");
        if (type != ev->end() && type->is_string() && call != ev->end() && call->is_string() &&
            !call->get_ref<const std::string&>().empty()) {
            const auto& t = type->get_ref<const std::string&>();
            // A prefix test, so longer type names beginning with either spelling count too.
            if (t.starts_with("tool-call-start") || t.starts_with("tool_call_start"))
                out.callIds.insert(call->get<std::string>());
        }
    }
    if (!includeContentKeys)
        return out;
    if (contentTimeLimit) {
        auto time = envelope->find("time");
        // A missing or unreadable time counts as 0 and so passes a limit of zero or more.
        const auto at = RelayHistoryJSON::int64(time == envelope->end() ? nullptr : &*time).value_or(0);
        if (at > *contentTimeLimit)
            return out;
    }
    // One message adds at most one key with count 1; higher counts come from merge.
    if (auto key = RelayHistoryContentKey::key(*envelope))
        ++out.contentCounts[*key];
    return out;
}

void RelayHistoryKnownKeys::merge(const RelayHistoryKnownKeys& other) {
    localIds.insert(other.localIds.begin(), other.localIds.end());
    nativeIds.insert(other.nativeIds.begin(), other.nativeIds.end());
    callIds.insert(other.callIds.begin(), other.callIds.end());
    for (const auto& [key, count] : other.contentCounts)
        contentCounts[key] += count;
}

} // namespace zentrova::kit
