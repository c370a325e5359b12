/*
 * Accepts usage reports in several key spellings and folds them into one running summary. absorb
 * treats the two kinds of figures differently: token counters accumulate, while the context
 * figures are replaced by newer ones.
 */
#include "kit/Messages/SessionUsageSummary.hpp"

#include "kit/Messages/MessageJSONValue.hpp"

#include <initializer_list>
#include <limits>
#include <string_view>

namespace zentrova::kit {

namespace {

using Object = platform::JsonValue::Object;

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // Overflow needs two operands of the same sign, so the sign of b alone tells which limit was
    // passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

/// The first key of the row that holds a number; a key holding anything else is passed over.
std::optional<std::int64_t> firstNumber(const Object& usage, std::initializer_list<std::string_view> keys) {
    for (auto key : keys) {
        const auto* value = MessageJSONValue::member(usage, key);
        if (value == nullptr)
            continue;
        if (auto number = MessageJSONValue::integer(*value))
            return number;
    }
    return std::nullopt;
}

} // namespace

void SessionUsageSummary::absorb(const Object& usage) {
    // The keys are alternative spellings of one figure, so only the first usable one counts: a
    // report with both inputTokens 5 and input_tokens 5 adds 5, not 10.
    auto add = [&](std::int64_t& counter, std::initializer_list<std::string_view> keys) {
        if (auto value = firstNumber(usage, keys))
            counter = saturatingAdd(counter, *value);
    };
    add(inputTokens, {"inputTokens", "input_tokens"});
    add(outputTokens, {"outputTokens", "output_tokens"});
    add(cacheReadTokens, {"cacheReadTokens", "cache_read_tokens"});
    add(cacheCreationTokens, {"cacheCreationTokens", "cache_creation_tokens"});
    // A report without this figure leaves the earlier value standing.
    if (auto value = firstNumber(usage, {"contextUsed", "context_used", "used"}))
        contextUsed = value;
    if (auto value = firstNumber(usage, {"contextWindow", "context_window", "size"}))
        contextWindow = value;
}

std::int64_t SessionUsageSummary::totalTokens() const {
    return saturatingAdd(saturatingAdd(saturatingAdd(inputTokens, outputTokens), cacheReadTokens),
                         cacheCreationTokens);
}

bool SessionUsageSummary::isEmpty() const {
    // Context figures are tested for presence, so a reported context of 0 already makes the
    // summary non-empty, whereas counters of 0 do not.
    return inputTokens == 0 && outputTokens == 0 && cacheReadTokens == 0 && cacheCreationTokens == 0 &&
           !contextUsed && !contextWindow;
}

} // namespace zentrova::kit
