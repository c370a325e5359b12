#pragma once
// The outcome of comparing the data key stored on the relay for a mirrored session with the key this
// computer derives for it.

#include <optional>
#include <string>

namespace zentrova::kit {

enum class KeyVerdict { match, stale, unknown };

struct KeyVerification {
    KeyVerdict verdict = KeyVerdict::unknown;
    /// "record-missing", "key-format", "unwrap-failed", "match", "key-differs", "no-secret" or
    /// "metadata-undecryptable".
    std::string reason;
    /// Fingerprint of the key derived here.
    std::string derived;
    /// Fingerprint of the relay's key, when it could be unwrapped.
    std::optional<std::string> record;

    friend bool operator==(const KeyVerification&, const KeyVerification&) = default;
};

} // namespace zentrova::kit
