// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/Usage/KeyValuePublishing.hpp"

#include "kit/Usage/UsagePublishError.hpp"

#include <algorithm>
#include <optional>

namespace zentrova::kit::keyvalue {

// The coroutine owns `key` and `value`, but `transport` is a reference and must outlive the
// awaited call.
platform::Async<std::int64_t> publish(const UsageKeyValueTransport& transport, std::string key,
                                      std::string value, int maxAttempts) {
    const int attempts = std::max(1, maxAttempts);
    std::optional<std::int64_t> expected;
    for (int attempt = 1;; ++attempt) {
        // The version is read on the first round and after a conflict that named none. A conflict
        // naming version 7 makes the next write expect 7 without another read.
        if (!expected) {
            auto entry = co_await transport.get(key);
            expected = entry ? entry->version : -1;
        }
        auto result = co_await transport.put(key, value, *expected);
        if (result.isWritten())
            co_return result.version;
        // Checked after the write, so maxAttempts 3 means three writes, and a limit of 0 or less
        // still gives one.
        if (attempt >= attempts)
            throw UsagePublishError();
        expected = result.current;
    }
}

platform::Async<void> retract(const UsageKeyValueTransport& transport, std::string key) {
    try {
        auto entry = co_await transport.get(key);
        if (!entry)
            co_return;
        auto result = co_await transport.remove(key, entry->version);
        // The outcome of this second removal is ignored, so an entry changed again in between
        // stays.
        if (!result.isWritten() && result.current)
            co_await transport.remove(key, *result.current);
    } catch (...) {
        // Withdrawing is best effort: the entry stays and the next retraction tries again.
    }
}

} // namespace zentrova::kit::keyvalue
