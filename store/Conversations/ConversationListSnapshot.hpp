#pragma once
// The whole session list at one refresh: its sessions in list order, the computers it knows, the
// refresh time that stamps every row written, and the takeover links (they only decide whether the
// list changed).

#include "store/Conversations/ConversationListSessionRecord.hpp"
#include "store/Conversations/ConversationMachineRecord.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zentrova::store {

struct ConversationListSnapshot {
    std::vector<ConversationListSessionRecord> sessions{};
    std::vector<ConversationMachineRecord> machines{};
    std::int64_t now = 0;
    std::map<std::string, std::string> takeoverLinks{};
};

} // namespace zentrova::store
