#include "kit/Sync/ConversationTimelineReader.hpp"

namespace zentrova::kit {

std::vector<ConversationTimelineReader::Position>
ConversationTimelineReader::mergeLocal(const domain::ConversationChain& chain,
                                       const std::map<std::string, std::vector<LocalRow>>& members) {
    struct Lane {
        const std::string* id;
        const std::vector<LocalRow>* rows;
        std::size_t next = 0;
    };
    std::vector<Lane> lanes;
    std::size_t total = 0;
    for (const auto& id : chain.memberIDs()) {
        auto found = members.find(id);
        if (found == members.end())
            continue;
        lanes.push_back({&found->first, &found->second});
        total += found->second.size();
    }
    std::vector<Position> out;
    out.reserve(total);
    while (out.size() < total) {
        Lane* best = nullptr;
        for (auto& lane : lanes) {
            if (lane.next >= lane.rows->size())
                continue;
            // Strictly earlier only: on equal times the lane earlier in the chain keeps the turn.
            if (!best || (*lane.rows)[lane.next].createdMs < (*best->rows)[best->next].createdMs)
                best = &lane;
        }
        out.push_back({*best->id, best->next});
        ++best->next;
    }
    return out;
}

} // namespace zentrova::kit
