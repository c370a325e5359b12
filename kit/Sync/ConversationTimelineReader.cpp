#include "kit/Sync/ConversationTimelineReader.hpp"

namespace zentrova::kit {

std::vector<ConversationTimelineReader::Placed>
ConversationTimelineReader::mergeLocal(const domain::ConversationChain& chain,
                                       const std::map<std::string, std::vector<LocalRow>>& members) {
    struct Lane {
        const std::string* id;
        const std::vector<LocalRow>* rows;
        std::size_t next = 0;
    };
    std::vector<Lane> lanes;
    std::size_t total = 0;
    for (const auto& id : chain.memberIDs())
        if (auto it = members.find(id); it != members.end()) {
            lanes.push_back({&it->first, &it->second});
            total += it->second.size();
        }
    std::vector<Placed> merged;
    merged.reserve(total);
    for (;;) {
        Lane* pick = nullptr;
        for (auto& lane : lanes) {
            if (lane.next >= lane.rows->size())
                continue;
            // Strictly earlier only: on equal times the lane earlier in the chain keeps its turn.
            if (pick == nullptr || (*lane.rows)[lane.next].createdMs < (*pick->rows)[pick->next].createdMs)
                pick = &lane;
        }
        if (pick == nullptr)
            break;
        merged.push_back({*pick->id, pick->next});
        ++pick->next;
    }
    return merged;
}

} // namespace zentrova::kit
