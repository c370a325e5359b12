/*
 * Reads the stored map of session ids to sequence numbers, and one value that is not an integer
 * fails the whole reading.
 */
#include "kit/Sync/PersistedAckHighWater.hpp"

#include "platform/Json.hpp"

namespace zentrova::kit {

using platform::JsonError;
namespace json = platform::json;

PersistedAckHighWater PersistedAckHighWater::decode(const platform::Json& object) {
    json::requireObject(object, "relay acknowledgements");
    const auto& marks = json::requiredMember(object, "highWater");
    json::requireObject(marks, "highWater");
    PersistedAckHighWater out;
    for (const auto& [id, seq] : marks.items()) {
        // The kind is checked before converting, so a mark stored as 12.0 is refused although its
        // value is whole.
        auto whole = seq.is_number_integer() ? json::wholeNumber(seq) : std::nullopt;
        if (!whole)
            throw JsonError(JsonError::Code::wrongType, "highWater", "expected integers");
        out.highWater.emplace(id, *whole);
    }
    return out;
}

} // namespace zentrova::kit
