/*
 * Tells the two stored forms apart by the "entries" member and returns a document for either. The
 * earlier form is read completely, its version checked, and each flags object then wrapped in an
 * otherwise default entry.
 */
#include "store/Sync/ConvStateDocImport.hpp"

#include "kit/Usage/UsageSnapshotCodec.hpp"
#include "platform/Json.hpp"
#include "store/Sync/ConvStateDocCodec.hpp"

namespace zentrova::store {

ConvStateDoc ConvStateDocImport::convert(const platform::Bytes& stored) {
    return convert(std::string_view(reinterpret_cast<const char*>(stored.data()), stored.size()));
}

ConvStateDoc ConvStateDocImport::convert(std::string_view stored) {
    const platform::Json json = platform::json::parse(stored);
    // Parses the original text again, so the current form passes through the codec's own reader
    // and version check.
    if (json.is_object() && json.contains("entries"))
        return ConvStateDocCodec::parse(stored);

    platform::json::requireObject(json, "archived value");
    ArchivedValue archived;
    archived.v = platform::json::requiredInt(json, "v");
    const auto& states = platform::json::requiredMember(json, "states");
    platform::json::requireObject(states, "states");
    for (const auto& [id, flags] : states.items())
        archived.states.emplace(id, ConvStateDocCodec::decodeFlags(flags));
    if (archived.v != 1)
        throw kit::UsageSnapshotCodecError::unsupportedSchema(archived.v);

    ConvStateDoc document;
    for (auto& [id, flags] : archived.states) {
        // The earlier form holds flags alone, so the trash, restore and purge times keep their
        // defaults.
        ConvStateEntry entry;
        entry.flags = std::move(flags);
        document.entries.emplace(id, std::move(entry));
    }
    return document;
}

} // namespace zentrova::store
