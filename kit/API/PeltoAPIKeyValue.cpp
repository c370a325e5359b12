// The key-value endpoints of the relay client: read one key, list by prefix, compare-and-set writes
// of one key, all-or-nothing batches and last-writer-wins writes; and the client as a key-value
// transport, through the translation of the earlier product's key names.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "kit/API/PeltoAPI.hpp"
#include "kit/API/PeltoAPIRequest.hpp"
#include "kit/API/PeltoRawKeyValue.hpp"
#include "kit/KeyValue/LegacyKeyValueTransport.hpp"
#include "kit/Usage/UsagePublishError.hpp"
#include "kit/Wire/KeyValueMutationResponse.hpp"

#include <charconv>

namespace zentrova::kit {

using platform::Async;
using platform::Json;
using platform::OrderedJson;
namespace json = platform::json;

namespace {

/// The relay's answer to a listing.
struct KeyValueListResponse {
    std::vector<KeyValueEntry> items;
};

// Strict on purpose of the whole: a single item without a string key, a string value or an integer
// version makes the entire listing fail instead of being dropped.
void from_json(const Json& j, KeyValueListResponse& v) {
    json::requireObject(j, "key-value listing");
    const auto& items = json::requiredMember(j, "items");
    if (!items.is_array())
        throw platform::JsonError(platform::JsonError::Code::wrongType, "items", "not an array");
    v.items.clear();
    for (const auto& item : items) {
        json::requireObject(item, "key-value item");
        v.items.push_back(KeyValueEntry{json::requiredString(item, "key"),
                                        json::requiredString(item, "value"),
                                        json::requiredInt(item, "version")});
    }
}

/// The relay's answer to a single compare-and-set mutation. A refusal may come as success false with
/// the current versions in "errors" instead of an HTTP 409.
struct KeyValuePutResponse {
    bool success = false;
    std::vector<std::int64_t> resultVersions;
    std::vector<std::int64_t> errorVersions;
};

// Only "success" is required. Both version lists may be missing, so rawMutate has to check for an
// empty list before it takes the first entry.
void from_json(const Json& j, KeyValuePutResponse& v) {
    json::requireObject(j, "key-value answer");
    v.success = json::requiredBool(j, "success");
    auto versions = [&](std::string_view member) {
        std::vector<std::int64_t> out;
        auto it = j.find(member);
        // A missing member and an explicit null both mean an empty list; any other type that is
        // not an array is an error.
        if (it == j.end() || it->is_null())
            return out;
        if (!it->is_array())
            throw platform::JsonError(platform::JsonError::Code::wrongType, std::string(member),
                                      "not an array");
        for (const auto& element : *it) {
            json::requireObject(element, member);
            out.push_back(json::requiredInt(element, "version"));
        }
        return out;
    };
    v.resultVersions = versions("results");
    v.errorVersions = versions("errors");
}

// The code is checked along with the status, so that a 409 counts only on an error that stands for
// an HTTP answer.
bool isConflictStatus(const PeltoAPIError& e) {
    return e.code == PeltoAPIError::Code::http && e.status == 409;
}

// Wraps the array as {"mutations": [...]}, the one body shape shared by single writes and batches.
OrderedJson mutationsBody(OrderedJson mutations) {
    OrderedJson body = OrderedJson::object();
    body["mutations"] = std::move(mutations);
    return body;
}

/// The client as the raw store behind the legacy key translation.
LegacyKeyValueTransport translated(const PeltoAPI& api) {
    return LegacyKeyValueTransport(std::make_shared<PeltoRawKeyValue>(api));
}

} // namespace

// Finds the current version in the text of a 409 answer. In {"errors":[{"version": 12}]} the
// marker is found, the space skipped and 12 returned. Absent text, or text without a usable
// version, gives nothing. The marker includes the colon, so a space between the name and the colon
// prevents a match.
std::optional<std::int64_t> PeltoAPI::conflictVersion(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    // The first `"version":` that white space and an integer follow; read by hand, since the
    // answer's text comes from the relay and may be of any length.
    static constexpr std::string_view marker = "\"version\":";
    const std::string_view body = *text;
    // After a marker with no integer behind it, such as "version":null, the search goes on one
    // character further to the next marker.
    for (auto at = body.find(marker); at != std::string_view::npos; at = body.find(marker, at + 1)) {
        auto from = at + marker.size();
        while (from < body.size() &&
               std::string_view(" \t\n\v\f\r").find(body[from]) != std::string_view::npos)
            ++from;
        // A minus sign is stepped over here but stays in the range from_chars reads, so negative
        // numbers parse; a lone minus has no digits and is passed over.
        auto end = from < body.size() && body[from] == '-' ? from + 1 : from;
        const auto digitsFrom = end;
        while (end < body.size() && body[end] >= '0' && body[end] <= '9')
            ++end;
        if (end == digitsFrom)
            continue;
        std::int64_t value = 0;
        auto [stop, error] = std::from_chars(body.data() + from, body.data() + end, value);
        // A number too large for 64 bits, such as 9223372036854775808, ends the search with no
        // result; later markers are not tried.
        if (error != std::errc() || stop != body.data() + end)
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

// A missing key is an ordinary result: HTTP 404 becomes an empty optional, while every other error
// reaches the caller.
Async<std::optional<KeyValueResponse>> PeltoAPI::getValue(std::string key) const {
    std::vector<QueryItem> noQuery;
    std::string method = "GET";
    std::string path = "/v1/kv/" + key;
    try {
        auto answer = co_await requestWithMeta<std::optional<KeyValueResponse>>(method, path, noQuery,
                                                                                std::nullopt, false, false);
        co_return std::move(answer.value);
    } catch (const PeltoAPIError& e) {
        if (e.code != PeltoAPIError::Code::http || e.status != 404)
            throw;
    }
    co_return std::nullopt;
}

// Lists under the prefix exactly as given, whereas list() goes through the legacy key translation.
// The limit is sent to the relay and not enforced on the answer.
Async<std::vector<KeyValueEntry>> PeltoAPI::rawList(std::string prefix, int limit) const {
    std::vector<QueryItem> items = {{"prefix", prefix}, {"limit", std::to_string(limit)}};
    std::string method = "GET";
    std::string path = "/v1/kv";
    auto answer =
        co_await requestWithMeta<KeyValueListResponse>(method, path, items, std::nullopt, false, false);
    co_return std::move(answer.value.items);
}

// Writes one key if the relay still holds expectedVersion. A conflict is returned as a result, not
// thrown, whether it arrives as HTTP 409 or as success false with versions. Other HTTP errors are
// thrown, as are answers that fit neither outcome.
Async<KeyValuePutResult> PeltoAPI::rawMutate(std::string key, std::optional<std::string> value,
                                             std::int64_t expectedVersion) const {
    OrderedJson mutation = OrderedJson::object();
    mutation["key"] = key;
    // An absent value is sent as an explicit null, so the member is present in each mutation.
    mutation["value"] = value ? OrderedJson(*value) : OrderedJson(nullptr);
    mutation["version"] = expectedVersion;
    OrderedJson list = OrderedJson::array();
    list.push_back(std::move(mutation));
    std::optional<std::string> body = encodeBody(mutationsBody(std::move(list)));
    // Marking inbox entries read or deleted must fail at once when offline.
    const bool fast = key == "inbox.read.v1" || key == "inbox.deleted.v1";
    std::vector<QueryItem> noQuery;
    std::string method = "POST";
    std::string path = "/v1/kv";
    std::optional<KeyValuePutResponse> answer;
    // Stays empty when the 409 text names no version; the caller then learns of the conflict but
    // not of the version to use next.
    std::optional<std::int64_t> conflictCurrent;
    bool conflicted = false;
    try {
        auto result = co_await requestWithMeta<KeyValuePutResponse>(method, path, noQuery, body, false, fast);
        answer = std::move(result.value);
    } catch (const PeltoAPIError& e) {
        if (!isConflictStatus(e))
            throw;
        conflicted = true;
        conflictCurrent = conflictVersion(e.text);
    }
    if (conflicted)
        co_return KeyValuePutResult::versionConflict(conflictCurrent);
    // One mutation was sent, so the first entry is its own. Success without a version, or a
    // refusal without one, falls through to invalidResponse, since no version can be reported.
    if (answer->success && !answer->resultVersions.empty())
        co_return KeyValuePutResult::written(answer->resultVersions.front());
    if (!answer->success && !answer->errorVersions.empty())
        co_return KeyValuePutResult::versionConflict(answer->errorVersions.front());
    throw PeltoAPIError(PeltoAPIError::Code::invalidResponse);
}

// Sends all mutations in one request, so the relay accepts or refuses them together. A refusal, by
// 409 or by success false, becomes UsagePublishError; nothing is retried and the versions in the
// answer are not passed on.
Async<void> PeltoAPI::putAtomically(std::vector<KeyValueMutation> mutations) const {
    // An empty or oversized batch is turned away before any request is made. Splitting it here
    // would lose the all-or-nothing effect.
    if (mutations.empty() || mutations.size() > maxAtomicMutations)
        throw PeltoAPIError(PeltoAPIError::Code::invalidResponse);
    OrderedJson list = OrderedJson::array();
    for (const auto& mutation : mutations)
        list.push_back(OrderedJson(mutation));
    std::optional<std::string> body = encodeBody(mutationsBody(std::move(list)));
    std::vector<QueryItem> noQuery;
    std::string method = "POST";
    std::string path = "/v1/kv";
    bool refused = false;
    try {
        auto answer =
            co_await requestWithMeta<KeyValueMutationResponse>(method, path, noQuery, body, false, false);
        refused = !answer.value.success;
    } catch (const PeltoAPIError& e) {
        if (!isConflictStatus(e))
            throw;
        refused = true;
    }
    if (refused)
        throw UsagePublishError();
}

// Last writer wins: on a conflict the same value is sent again with the version the relay
// reported, without reading what was stored in between. With version 4 given and 7 on the relay,
// the first attempt is refused with 7 and the second sends 7. It succeeds unless another writer
// gets in between.
Async<void> PeltoAPI::mutateValue(KeyValueMutation mutation, int maxAttempts) const {
    // Zero or a negative maxAttempts still gives one attempt.
    const int allowed = std::max(1, maxAttempts);
    std::vector<QueryItem> noQuery;
    std::string method = "POST";
    std::string path = "/v1/kv";
    for (int attempt = 1;; ++attempt) {
        // The body is built anew in each round because a conflict changes mutation.version; a body
        // kept from the first round would be refused again.
        OrderedJson list = OrderedJson::array();
        list.push_back(OrderedJson(mutation));
        std::optional<std::string> body = encodeBody(mutationsBody(std::move(list)));
        std::optional<KeyValueMutationResponse> answer;
        std::optional<std::int64_t> current;
        try {
            auto result =
                co_await requestWithMeta<KeyValueMutationResponse>(method, path, noQuery, body, false, false);
            answer = std::move(result.value);
        } catch (const PeltoAPIError& e) {
            if (!isConflictStatus(e))
                throw;
            current = conflictVersion(e.text);
            // Without the current version there is nothing to retry with, so the remaining
            // attempts are given up.
            if (!current)
                throw UsagePublishError();
        }
        if (answer) {
            if (answer->success)
                co_return;
            // A refusal that names no version is treated as a malformed answer, unlike the 409
            // without a version above.
            if (!answer->errors || answer->errors->empty())
                throw PeltoAPIError(PeltoAPIError::Code::invalidResponse);
            current = answer->errors->front().version;
        }
        // Checked after a refused attempt, so at most the allowed number of requests goes out.
        // With one attempt allowed, the first conflict already throws.
        if (attempt >= allowed)
            throw UsagePublishError();
        // current is set on each path that gets here: by the 409 text or by the first error entry.
        mutation.version = *current;
    }
}

// The transport is a local of this coroutine, so the inner call must be awaited here; handing its
// task back unawaited would let the transport be destroyed before the work ran. The same holds for
// list, put and remove.
Async<std::optional<KeyValueEntry>> PeltoAPI::get(std::string key) const {
    auto transport = translated(*this);
    co_return co_await transport.get(std::move(key));
}

Async<std::vector<KeyValueEntry>> PeltoAPI::list(std::string prefix, int limit) const {
    auto transport = translated(*this);
    co_return co_await transport.list(std::move(prefix), limit);
}

// Takes a plain string, so it cannot express a removal; that goes through remove, which needs the
// expected version just the same.
Async<KeyValuePutResult> PeltoAPI::put(std::string key, std::string value,
                                       std::int64_t expectedVersion) const {
    auto transport = translated(*this);
    co_return co_await transport.put(std::move(key), std::move(value), expectedVersion);
}

Async<KeyValuePutResult> PeltoAPI::remove(std::string key, std::int64_t expectedVersion) const {
    auto transport = translated(*this);
    co_return co_await transport.remove(std::move(key), expectedVersion);
}

} // namespace zentrova::kit
