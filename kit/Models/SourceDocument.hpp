#pragma once
// What a metadata document was decoded from: the stored JSON object as other writers left it, and the
// typed view's own encoding right after decoding. Writing a changed typed view back starts from the
// stored object and replaces only the keys whose typed value changed, so keys the view does not know,
// texts it cut and values it could not read survive a read-modify-write.

#include "platform/Json.hpp"

#include <span>
#include <string_view>

namespace zentrova::kit {

class SourceDocument {
public:
    /// Throws JsonError(invalidValue) for a stored document nested deeper than the JSON depth limit,
    /// before anything copies it.
    SourceDocument(const platform::Json& stored, platform::Json decodedEncoding);

    const platform::Json& stored() const { return stored_; }

    /// The stored object with each of `keys` whose value in `currentEncoding` differs from the one in
    /// the decoded encoding replaced by the current value, or removed when it is now absent; every
    /// other key as stored.
    platform::Json merged(const platform::Json& currentEncoding,
                          std::span<const std::string_view> keys) const;
    /// True when `key` differs between the decoded encoding and `currentEncoding`.
    bool changed(const platform::Json& currentEncoding, std::string_view key) const;

private:
    platform::Json stored_;
    platform::Json decodedEncoding_;
};

} // namespace zentrova::kit
