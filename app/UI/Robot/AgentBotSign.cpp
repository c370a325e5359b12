/*
 * Holds the pixel art for the signs and looks it up by raw value. That value is both the index
 * into the grid table and the priority when two signs compete, so renumbering the enum affects
 * both.
 */
#include "app/UI/Robot/AgentBotSign.hpp"

#include <cassert>

namespace zentrova::app {

namespace {

// Rows must stay in enum order, since grid() indexes by raw value without a check.
constexpr std::array<std::array<std::string_view, 7>, 5> signGrids{{
    {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."},
    {".###.", "#...#", "....#", "..##.", "..#..", ".....", "..#.."},
    {".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "....."},
    {".....", ".....", ".....", ".....", ".....", ".....", "#.#.#"},
    {".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"},
}};

} // namespace

std::optional<AgentBotSign> AgentBotSigns::fromRawValue(int raw) {
    if (raw < 0 || raw > 4)
        return std::nullopt;
    return static_cast<AgentBotSign>(raw);
}

const std::array<std::string_view, 7>& AgentBotSigns::grid(AgentBotSign sign) {
    return signGrids[static_cast<std::size_t>(rawValue(sign))];
}

bool AgentBotSigns::isInk(AgentBotSign sign, int column, int row) {
    // Checked only in builds without NDEBUG.
    assert(column >= 0 && column < columns && row >= 0 && row < rows);
    return grid(sign)[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] == '#';
}

// Exclamation (0) beats ellipsis (3); two absent signs give none.
std::optional<AgentBotSign> AgentBotSigns::shown(std::optional<AgentBotSign> a,
                                                 std::optional<AgentBotSign> b) {
    if (!a)
        return b;
    if (!b)
        return a;
    return rawValue(*a) <= rawValue(*b) ? a : b;
}

} // namespace zentrova::app
