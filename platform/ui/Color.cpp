/*
 * Builds colours that hold either fixed components or a palette role with an opacity factor, and
 * turns them into components or text. A role stays symbolic until `resolve` looks it up for a
 * scheme, so one `Color` value serves both appearances. `resolve` and `description` read the same
 * palette table.
 */
#include "platform/ui/Color.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace zentrova::ui {

namespace {

struct RolePair {
    ColorRole role;
    const char* name;
    RGBA light;
    RGBA dark;
};

// The desktop counterparts of the system palette the views were drawn against.
constexpr std::array<RolePair, 14> rolePalette{{
    {ColorRole::label, "label", {0, 0, 0, 0.85}, {1, 1, 1, 0.85}},
    {ColorRole::secondaryLabel, "secondaryLabel", {0, 0, 0, 0.5}, {1, 1, 1, 0.55}},
    {ColorRole::tertiaryLabel, "tertiaryLabel", {0, 0, 0, 0.26}, {1, 1, 1, 0.25}},
    {ColorRole::separator, "separator", {0, 0, 0, 0.1}, {1, 1, 1, 0.1}},
    {ColorRole::accent, "accent", {0.0, 0.478, 1.0, 1}, {0.039, 0.518, 1.0, 1}},
    {ColorRole::red, "red", {1.0, 0.231, 0.188, 1}, {1.0, 0.271, 0.227, 1}},
    {ColorRole::orange, "orange", {1.0, 0.584, 0.0, 1}, {1.0, 0.624, 0.039, 1}},
    {ColorRole::yellow, "yellow", {1.0, 0.8, 0.0, 1}, {1.0, 0.839, 0.039, 1}},
    {ColorRole::grey, "grey", {0.557, 0.557, 0.576, 1}, {0.596, 0.596, 0.616, 1}},
    {ColorRole::green, "green", {0.157, 0.804, 0.255, 1}, {0.196, 0.843, 0.294, 1}},
    {ColorRole::blue, "blue", {0.0, 0.478, 1.0, 1}, {0.039, 0.518, 1.0, 1}},
    {ColorRole::windowBackground, "windowBackground", {0.98, 0.98, 0.98, 1}, {0.157, 0.157, 0.165, 1}},
    {ColorRole::controlBackground, "controlBackground", {1, 1, 1, 1}, {0.118, 0.118, 0.118, 1}},
    {ColorRole::selection, "selection", {0.0, 0.478, 1.0, 0.18}, {0.039, 0.518, 1.0, 0.3}},
}};

// Searches the table in order; a role value without an entry falls back to the first one, `label`.
const RolePair& pairFor(ColorRole role) {
    for (const auto& p : rolePalette)
        if (p.role == role)
            return p;
    return rolePalette[0];
}

// Clamping comes before scaling, so a component outside 0 to 1 becomes 0 or 255; 0.5 gives 127.5,
// which rounds to 128.
int byte(double v) {
    return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
}

} // namespace

Color Color::rgb(double red, double green, double blue, double opacity) {
    Color c;
    c.rgba_ = {red, green, blue, opacity};
    return c;
}

Color Color::role(ColorRole role) {
    Color c;
    c.isRole_ = true;
    c.role_ = role;
    return c;
}

// A role keeps its factor apart because the palette alpha depends on the scheme. Calls accumulate:
// 0.5 applied twice leaves 0.25.
Color Color::opacity(double factor) const {
    Color c = *this;
    if (isRole_)
        c.factor_ *= factor;
    else
        c.rgba_.alpha *= factor;
    return c;
}

RGBA Color::resolve(ColorScheme scheme) const {
    if (!isRole_)
        return rgba_;
    const auto& pair = pairFor(role_);
    RGBA out = scheme == ColorScheme::dark ? pair.dark : pair.light;
    // The factor scales the palette's own alpha: `secondaryLabel` at 0.5 gives 0.25 in light and
    // 0.275 in dark.
    out.alpha *= factor_;
    return out;
}

std::string Color::description() const {
    char buf[64];
    if (isRole_) {
        if (factor_ == 1)
            std::snprintf(buf, sizeof buf, "role(%s)", pairFor(role_).name);
        else
            std::snprintf(buf, sizeof buf, "role(%s)*%g", pairFor(role_).name, factor_);
        return buf;
    }
    // Opacity is judged after rounding, so an alpha of 0.999 counts as 255 and the short form is
    // written.
    if (byte(rgba_.alpha) == 255)
        std::snprintf(buf, sizeof buf, "#%02x%02x%02x", byte(rgba_.red), byte(rgba_.green), byte(rgba_.blue));
    else
        std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", byte(rgba_.red), byte(rgba_.green),
                      byte(rgba_.blue), byte(rgba_.alpha));
    return buf;
}

} // namespace zentrova::ui
