#pragma once
// The compare-and-set write and the best-effort withdrawal that every publisher of a sealed value in
// the relay's key-value store shares.

#include "kit/KeyValue/UsageKeyValueTransport.hpp"

#include <cstdint>
#include <string>

namespace zentrova::kit::keyvalue {

/// Writes `value` at the key's current version (-1 without an entry); each conflict is followed at
/// once by another write at the version the conflict named, or at a version read again when it named
/// none. Returns the entry's new version. Throws UsagePublishError when all `maxAttempts` (at least 1)
/// writes met a conflict, and the transport's failures at once.
platform::Async<std::int64_t> publish(const UsageKeyValueTransport& transport, std::string key,
                                      std::string value, int maxAttempts);

/// Deletes the entry, once more after a conflict that names the current version. Never throws: a
/// failure or a lasting conflict leaves the entry in place.
platform::Async<void> retract(const UsageKeyValueTransport& transport, std::string key);

} // namespace zentrova::kit::keyvalue
