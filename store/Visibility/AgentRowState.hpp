#pragma once
// The one state the agents list shows for an agent, merged over all computers.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::store {

enum class AgentRowState { ready, needsLogin, offline, needsAttention, notInstalled };

struct AgentRowStateText {
    static constexpr std::array<AgentRowState, 5> allCases = {
        AgentRowState::ready, AgentRowState::needsLogin, AgentRowState::offline,
        AgentRowState::needsAttention, AgentRowState::notInstalled};
    static constexpr std::string_view raw(AgentRowState s) {
        constexpr std::string_view texts[] = {"ready", "needsLogin", "offline", "needsAttention",
                                              "notInstalled"};
        return texts[static_cast<int>(s)];
    }
    static constexpr std::optional<AgentRowState> parse(std::string_view text) {
        for (auto s : allCases)
            if (raw(s) == text)
                return s;
        return std::nullopt;
    }
    /// The localised title, looked up now.
    static std::string title(AgentRowState state);
};

} // namespace zentrova::store
