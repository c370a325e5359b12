// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/API/PeltoRawKeyValue.hpp"

namespace zentrova::kit {

using platform::Async;

// A key without an entry gives nullopt and not an error; failures of the request itself still
// surface as exceptions.
Async<std::optional<KeyValueEntry>> PeltoRawKeyValue::get(std::string key) const {
    auto answer = co_await api.getValue(std::move(key));
    if (!answer)
        co_return std::nullopt;
    // The key the relay echoed.
    co_return KeyValueEntry{std::move(answer->key), std::move(answer->value), answer->version};
}

Async<std::vector<KeyValueEntry>> PeltoRawKeyValue::list(std::string prefix, int limit) const {
    co_return co_await api.rawList(std::move(prefix), limit);
}

// Writing and removing share rawMutate and differ only in the value: an empty string here is still
// a value to store, not a removal.
Async<KeyValuePutResult> PeltoRawKeyValue::put(std::string key, std::string value,
                                               std::int64_t expectedVersion) const {
    co_return co_await api.rawMutate(std::move(key), std::move(value), expectedVersion);
}

// The missing value is what marks the removal. The expected version is passed on just as for a
// write.
Async<KeyValuePutResult> PeltoRawKeyValue::remove(std::string key, std::int64_t expectedVersion) const {
    co_return co_await api.rawMutate(std::move(key), std::nullopt, expectedVersion);
}

} // namespace zentrova::kit
