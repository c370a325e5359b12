#pragma once
// Where the sync engine hands each refreshed session list: the sessions and computers it lists and
// the refresh time in milliseconds since 1970.

#include "kit/Sync/MachineSummary.hpp"
#include "kit/Sync/SessionSummary.hpp"

#include <cstdint>
#include <vector>

namespace zentrova::kit {

class ConversationListSink {
public:
    virtual ~ConversationListSink() = default;
    virtual void conversationListDidRefresh(const std::vector<SessionSummary>& sessions,
                                            const std::vector<MachineSummary>& machines, std::int64_t at) = 0;

protected:
    ConversationListSink() = default;
    ConversationListSink(const ConversationListSink&) = default;
    ConversationListSink& operator=(const ConversationListSink&) = default;
};

} // namespace zentrova::kit
