#pragma once
// The icon set behind symbol names: each symbol the views use ("chevron.left", "xmark.circle.fill")
// maps to an icon of the desktop's symbolic icon theme (Adwaita, which the install script installs).
// A symbol without an entry, or whose icon file is missing, is drawn by the host as a visible
// placeholder.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace zentrova::ui {

struct SymbolCatalog {
    /// The theme icon that stands for `symbol` ("pan-start-symbolic"), or none for an unknown symbol.
    static std::optional<std::string_view> iconName(std::string_view symbol);
    /// The SVG file of that icon in the installed theme, searched in the XDG data directories.
    static std::optional<std::filesystem::path> iconFile(std::string_view symbol);
    /// Every symbol with an entry, in the table's order.
    static std::vector<std::string_view> symbols();
};

} // namespace zentrova::ui
