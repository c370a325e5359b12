#pragma once
// The outcome of a compare-and-set write or delete on the relay's key-value store. A stale expected
// version is an outcome, not an error: the writer decides itself whether to reread and retry.

#include <cstdint>
#include <optional>

namespace zentrova::kit {

struct KeyValuePutResult {
    enum class Kind { written, versionConflict };

    /// The write was applied; `version` is the key's new version.
    static KeyValuePutResult written(std::int64_t version) { return {Kind::written, version, std::nullopt}; }
    /// The relay refused the expected version; `current` is its version when the refusal named one.
    static KeyValuePutResult versionConflict(std::optional<std::int64_t> current) {
        return {Kind::versionConflict, 0, current};
    }

    Kind kind = Kind::written;
    std::int64_t version = 0;
    std::optional<std::int64_t> current;

    bool isWritten() const { return kind == Kind::written; }
    friend bool operator==(const KeyValuePutResult&, const KeyValuePutResult&) = default;
};

} // namespace zentrova::kit
