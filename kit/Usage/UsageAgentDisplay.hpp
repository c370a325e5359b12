#pragma once
// How agents appear on the usage surfaces: display names, one-letter menu-bar marks and the agent
// order (the connectable agents first, in their fixed order, then any other id by its text).

#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct UsageAgentDisplay {
    /// The fixed names of the known agents (not localised); "custom:" ids show the rest; any other
    /// id with its first character upper-cased; "自定义 ACP" when nothing is left.
    static std::string name(std::string_view agent);
    /// The fixed letter of a known agent, else the upper-cased first character of its name, "?" for
    /// an empty name.
    static std::string menuBarLetter(std::string_view agent);
    /// The ids in the agent order; duplicates stay.
    static std::vector<std::string> sorted(std::vector<std::string> agents);
    /// True when `a` comes before `b` in the agent order.
    static bool before(std::string_view a, std::string_view b);
};

} // namespace zentrova::kit
