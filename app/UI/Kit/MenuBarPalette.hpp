#pragma once
// The colour roles of the menu-bar surfaces (the panel, its dashboard and the design kit) for the dark
// and the light appearance: one table, which every colour of these surfaces is read from
// (MBKitColors for the kit, the dashboard's cards and marks directly).

#include "platform/ui/Color.hpp"
#include "platform/ui/Environment.hpp"

#include <array>
#include <cstddef>

namespace zentrova::app {

enum class MenuBarColorRole {
    primaryText,   // names and main text
    secondaryText, // card titles, captions
    cardFill,      // card backgrounds; the ring of a state badge
    barTrack,      // the empty track of a quota bar
    accent,        // plan chips, recent trend bars, the running badge
    accentSoft,    // plan chip fill, older trend bars
    positive,      // connected, granted, done, normal quota
    caution,       // connecting, missing permission, waiting, failed, possibly stuck, quota warning
    neutral,       // disconnected, idle, offline, unknown quota
};

struct MenuBarPalette {
    struct Entry {
        ui::RGBA dark;
        ui::RGBA light;
    };
    static constexpr std::size_t roleCount = 9;
    /// By role, in the order of MenuBarColorRole.
    static constexpr std::array<Entry, roleCount> table{{
        {{0.95, 0.95, 0.97, 1}, {0.11, 0.11, 0.12, 1}},
        {{0.62, 0.62, 0.66, 1}, {0.43, 0.43, 0.45, 1}},
        {{1, 1, 1, 0.08}, {0.945, 0.949, 0.961, 1}},
        {{1, 1, 1, 0.12}, {0.89, 0.90, 0.92, 1}},
        {{0.43, 0.55, 1.0, 1}, {0.29, 0.41, 0.886, 1}},
        {{0.43, 0.55, 1.0, 0.3}, {0.91, 0.914, 0.933, 1}},
        {{0.36, 0.77, 0.54, 1}, {0.18, 0.49, 0.31, 1}},
        {{0.88, 0.63, 0.29, 1}, {0.647, 0.392, 0.063, 1}},
        {{0.5, 0.5, 0.54, 1}, {0.6, 0.6, 0.63, 1}},
    }};

    bool dark = false;

    static MenuBarPalette forEnvironment(const ui::Environment& env) { return {env.dark()}; }

    ui::Color color(MenuBarColorRole role) const {
        const auto& entry = table[static_cast<std::size_t>(role)];
        const auto& c = dark ? entry.dark : entry.light;
        return ui::Color::rgb(c.red, c.green, c.blue, c.alpha);
    }
    ui::Color primaryText() const { return color(MenuBarColorRole::primaryText); }
    ui::Color secondaryText() const { return color(MenuBarColorRole::secondaryText); }
    ui::Color cardFill() const { return color(MenuBarColorRole::cardFill); }
    ui::Color barTrack() const { return color(MenuBarColorRole::barTrack); }
    ui::Color accent() const { return color(MenuBarColorRole::accent); }
    ui::Color accentSoft() const { return color(MenuBarColorRole::accentSoft); }
    ui::Color positive() const { return color(MenuBarColorRole::positive); }
    ui::Color caution() const { return color(MenuBarColorRole::caution); }
    ui::Color neutral() const { return color(MenuBarColorRole::neutral); }

    bool operator==(const MenuBarPalette&) const = default;
};

} // namespace zentrova::app
