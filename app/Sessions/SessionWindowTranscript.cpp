#include "app/Sessions/SessionWindowTranscript.hpp"

#include <algorithm>

namespace zentrova::app {

std::vector<SessionWindowMessage> SessionWindowTranscript::visibleMessages(bool working) const {
    if (!working)
        return messages;
    std::int64_t lastUser = -1;
    for (std::size_t i = 0; i < messages.size(); ++i)
        if (messages[i].kind == SessionWindowMessage::Kind::user)
            lastUser = static_cast<std::int64_t>(i);
    const auto limit = std::max(lastUser, completedThrough.value_or(-1));
    std::vector<SessionWindowMessage> out;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto& m = messages[i];
        if (static_cast<std::int64_t>(i) <= limit || m.kind == SessionWindowMessage::Kind::user ||
            m.kind == SessionWindowMessage::Kind::notice)
            out.push_back(m);
    }
    return out;
}

} // namespace zentrova::app
