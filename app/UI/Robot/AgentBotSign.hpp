#pragma once
// The 5 × 7 pixel signs that can stand above a robot: "!", "?", a cross, "…" and "z".

#include <array>
#include <optional>
#include <string_view>

namespace zentrova::app {

enum class AgentBotSign { exclamation = 0, question = 1, cross = 2, ellipsis = 3, z = 4 };

struct AgentBotSigns {
    static constexpr int columns = 5;
    static constexpr int rows = 7;
    static constexpr std::array<AgentBotSign, 5> allCases{AgentBotSign::exclamation, AgentBotSign::question,
                                                          AgentBotSign::cross, AgentBotSign::ellipsis,
                                                          AgentBotSign::z};

    static int rawValue(AgentBotSign sign) { return static_cast<int>(sign); }
    /// None outside 0 … 4.
    static std::optional<AgentBotSign> fromRawValue(int raw);
    /// Seven rows of five characters, top to bottom; "#" is ink.
    static const std::array<std::string_view, 7>& grid(AgentBotSign sign);
    /// `column` 0 … 4 from the left, `row` 0 … 6 from the top; other positions are a caller error.
    static bool isInk(AgentBotSign sign, int column, int row);
    /// The sign to show of two: the present one, or of two the one with the lower raw value.
    static std::optional<AgentBotSign> shown(std::optional<AgentBotSign> a, std::optional<AgentBotSign> b);
};

} // namespace zentrova::app
