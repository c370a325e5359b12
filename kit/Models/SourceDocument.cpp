/*
 * Keeps a stored JSON object beside the typed view's encoding of it and merges later edits back. A
 * key counts as edited only when the two encodings differ; the stored value is not consulted, so a
 * text the view shortened on reading stays whole until that key is edited.
 */
#include "kit/Models/SourceDocument.hpp"

namespace zentrova::kit {

namespace {

const platform::Json* find(const platform::Json& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The stored document, refused before its recursive copy when it nests too deep.
const platform::Json& copyable(const platform::Json& stored) {
    // Runs inside the initializer of the stored copy, so the exception comes before the recursion
    // that could exhaust the stack.
    platform::json::requireDepthWithinLimit(stored, "metadata document");
    return stored;
}

} // namespace

SourceDocument::SourceDocument(const platform::Json& stored, platform::Json decodedEncoding)
    : stored_(copyable(stored))
    , decodedEncoding_(std::move(decodedEncoding)) {}

bool SourceDocument::changed(const platform::Json& currentEncoding, std::string_view key) const {
    const platform::Json* before = find(decodedEncoding_, key);
    const platform::Json* now = find(currentEncoding, key);
    // Absent on both sides is unchanged, absent on one side is changed. An explicit null counts as
    // present.
    if (before == nullptr || now == nullptr)
        return before != now;
    return *before != *now;
}

platform::Json SourceDocument::merged(const platform::Json& currentEncoding,
                                      std::span<const std::string_view> keys) const {
    platform::Json out = stored_;
    for (std::string_view key : keys) {
        if (!changed(currentEncoding, key))
            continue;
        if (const platform::Json* now = find(currentEncoding, key))
            out[std::string(key)] = *now;
        else
            out.erase(std::string(key));
    }
    return out;
}

} // namespace zentrova::kit
