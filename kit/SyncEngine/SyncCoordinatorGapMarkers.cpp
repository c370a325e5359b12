// The marker rows that stand in the chat for relay gaps while the session's computer is offline: one
// after the row at each gap's lower edge, saying the earlier records are on the computer.

#include "kit/SyncEngine/SyncCoordinator.hpp"

#include <algorithm>

namespace zentrova::kit {

bool SyncCoordinator::relayGapWaitingForComputer(const std::string& sessionId) {
    assertOnStrand();
    if (!relayGapWaiting.contains(sessionId))
        return false;
    auto gaps = relayGaps.find(sessionId);
    return gaps != relayGaps.end() && !gaps->second.empty();
}

std::vector<RawChatMessage> SyncCoordinator::withRelayGapMarkers(const std::string& sessionId,
                                                                 std::vector<RawChatMessage> rows) {
    assertOnStrand();
    if (!relayGapWaitingForComputer(sessionId))
        return rows;
    const auto& gaps = relayGaps.at(sessionId);
    const std::size_t relayRows = rows.size();
    for (const auto& gap : gaps) {
        std::int64_t createdAt = 1;
        for (std::size_t i = relayRows; i-- > 0;)
            if (rows[i].seq == gap.lowerSeq) {
                createdAt = rows[i].createdAt + 1;
                break;
            }
        RawChatMessage marker;
        marker.id = "kxgap-" + gap.key();
        marker.seq = gap.lowerSeq;
        marker.createdAt = createdAt;
        marker.role = std::string(RawChatMessage::historyGapRole);
        marker.content =
            MessageJSONValue(platform::JsonValue::Object{{"text", std::string(relayGapCaption)}});
        marker.isRelay = false;
        rows.push_back(std::move(marker));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const RawChatMessage& a, const RawChatMessage& b) {
        return a.seq != b.seq ? a.seq < b.seq : a.createdAt < b.createdAt;
    });
    return rows;
}

} // namespace zentrova::kit
