/*
 * Derives two facts from a history record without changing it: which tool calls a raw line makes,
 * and the best time known for it. A body of the wrong shape simply contributes nothing. The tool
 * ids are the same ones the materializer uses to look up results.
 */
#include "kit/Sync/RelayHistoryRecord.hpp"

#include "kit/Sync/RelayHistoryJSON.hpp"

namespace zentrova::kit {

namespace {

const platform::Json* historyMember(const platform::Json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

std::vector<std::string> RelayHistoryRecord::toolUseIds() const {
    std::vector<std::string> ids;
    if (kind != "raw")
        return ids;
    const auto* message = historyMember(body, "message");
    const auto* content = message && message->is_object() ? historyMember(*message, "content") : nullptr;
    if (!content || !content->is_array())
        return ids;
    // Only a list of objects counts.
    for (const auto& block : *content)
        if (!block.is_object())
            return ids;
    for (const auto& block : *content) {
        const auto* type = historyMember(block, "type");
        const auto* blockID = historyMember(block, "id");
        // Ids are taken as they come, with repeats and empty strings included.
        if (type && type->is_string() && *type == "tool_use" && blockID && blockID->is_string())
            ids.push_back(blockID->get<std::string>());
    }
    return ids;
}

std::int64_t RelayHistoryRecord::timeMilliseconds() const {
    // Zero or a negative time counts as absent here and below.
    if (at && *at > 0)
        return *at;
    if (body.is_object()) {
        // A numeric "timestamp" of 5 is in seconds and gives 5000, while a "time" of 5 is returned
        // unscaled.
        if (kind == "raw")
            if (auto stamp = RelayHistoryJSON::transcriptMilliseconds(historyMember(body, "timestamp"));
                stamp && *stamp > 0)
                return *stamp;
        if (auto time = RelayHistoryJSON::int64(historyMember(body, "time")); time && *time > 0)
            return *time;
    }
    return 0;
}

} // namespace zentrova::kit
