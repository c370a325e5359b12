#pragma once
// The kit's full-width capsule button, with an optional symbol or, while loading, a spinner.

#include "platform/ui/Node.hpp"

#include <optional>
#include <string>

namespace zentrova::app {

struct MBPillButton {
    static constexpr const char* identifierPrefix = "zentrova.menubar.";
    static constexpr double minHeight = 36;

    std::string title{};
    std::optional<std::string> systemImage{};
    ui::Color tint{};
    ui::Color fill{};
    std::string id{};
    std::optional<std::string> a11yID{};
    bool isLoading = false;
    ui::Action action{};

    /// `a11yID` when given, else the prefix followed by `id`.
    std::string accessibilityIdentifier() const { return a11yID ? *a11yID : identifierPrefix + id; }

    ui::Node body(const ui::Environment& env) const;
};

} // namespace zentrova::app
