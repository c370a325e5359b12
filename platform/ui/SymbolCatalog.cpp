/*
 * Turns a symbol name into a theme icon name by a fixed table, and that icon name into an SVG file
 * by probing the disk. Both the file lookup and the plain name lookup go through the same table,
 * so a symbol without an entry never reaches the disk. The directories are read from the
 * environment afresh on each file lookup and nothing is cached here. The names handed out are
 * views of string literals, so they stay valid for the whole run.
 */
#include "platform/ui/SymbolCatalog.hpp"

#include <array>
#include <cstdlib>
#include <string>
#include <utility>

namespace zentrova::ui {

namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// Symbol name -> icon of the symbolic theme. Closest in meaning and shape, not in name.
constexpr std::array entries{
    Entry{"chevron.left", "pan-start-symbolic"},
    Entry{"chevron.right", "pan-end-symbolic"},
    Entry{"chevron.up", "pan-up-symbolic"},
    Entry{"chevron.down", "pan-down-symbolic"},
    Entry{"xmark", "window-close-symbolic"},
    Entry{"xmark.circle.fill", "process-stop-symbolic"},
    Entry{"checkmark", "object-select-symbolic"},
    Entry{"checkmark.circle", "emblem-ok-symbolic"},
    Entry{"checkmark.circle.fill", "emblem-ok-symbolic"},
    Entry{"checkmark.shield", "security-high-symbolic"},
    Entry{"checkmark.shield.fill", "security-high-symbolic"},
    Entry{"lock.shield.fill", "security-high-symbolic"},
    Entry{"shield", "security-medium-symbolic"},
    Entry{"tag", "bookmark-new-symbolic"},
    Entry{"lock.open", "changes-allow-symbolic"},
    Entry{"externaldrive", "drive-harddisk-symbolic"},
    Entry{"cursorarrow", "input-mouse-symbolic"},
    Entry{"shippingbox", "package-x-generic-symbolic"},
    Entry{"arrow.triangle.branch", "media-playlist-shuffle-symbolic"},
    Entry{"sparkles", "starred-symbolic"},
    Entry{"moon", "weather-clear-night-symbolic"},
    Entry{"cloud", "weather-overcast-symbolic"},
    Entry{"exclamationmark", "emblem-important-symbolic"},
    Entry{"exclamationmark.triangle", "dialog-warning-symbolic"},
    Entry{"exclamationmark.triangle.fill", "dialog-warning-symbolic"},
    Entry{"exclamationmark.circle", "dialog-error-symbolic"},
    Entry{"exclamationmark.circle.fill", "dialog-error-symbolic"},
    Entry{"info.circle", "dialog-information-symbolic"},
    Entry{"questionmark.circle", "dialog-question-symbolic"},
    Entry{"arrow.clockwise", "view-refresh-symbolic"},
    Entry{"arrow.down", "go-down-symbolic"},
    Entry{"arrow.down.circle", "folder-download-symbolic"},
    Entry{"arrow.up.circle", "go-up-symbolic"},
    Entry{"arrow.up.circle.fill", "go-up-symbolic"},
    Entry{"arrow.up.right", "send-to-symbolic"},
    Entry{"arrow.left.arrow.right", "object-flip-horizontal-symbolic"},
    Entry{"square.and.arrow.up", "document-send-symbolic"},
    Entry{"trash", "user-trash-symbolic"},
    Entry{"terminal", "utilities-terminal-symbolic"},
    Entry{"doc.on.doc", "edit-copy-symbolic"},
    Entry{"doc.text", "text-x-generic-symbolic"},
    Entry{"folder", "folder-symbolic"},
    Entry{"iphone", "phone-apple-iphone-symbolic"},
    Entry{"iphone.and.arrow.forward", "phone-apple-iphone-symbolic"},
    Entry{"macbook.and.iphone", "video-joined-displays-symbolic"},
    Entry{"desktopcomputer", "computer-symbolic"},
    Entry{"cpu", "computer-symbolic"},
    Entry{"power", "system-shutdown-symbolic"},
    Entry{"person.crop.circle", "avatar-default-symbolic"},
    Entry{"person.crop.circle.badge.xmark", "system-log-out-symbolic"},
    Entry{"person.2", "system-users-symbolic"},
    Entry{"bell", "preferences-system-notifications-symbolic"},
    Entry{"bell.slash", "notifications-disabled-symbolic"},
    Entry{"ellipsis", "view-more-horizontal-symbolic"},
    Entry{"ellipsis.circle", "view-more-symbolic"},
    Entry{"ellipsis.bubble.fill", "chat-message-new-symbolic"},
    Entry{"text.bubble", "chat-message-new-symbolic"},
    Entry{"bubble.left.and.bubble.right", "chat-message-new-symbolic"},
    Entry{"paperplane.fill", "mail-send-symbolic"},
    Entry{"paperclip", "mail-attachment-symbolic"},
    Entry{"magnifyingglass", "system-search-symbolic"},
    Entry{"plus", "list-add-symbolic"},
    Entry{"minus", "list-remove-symbolic"},
    Entry{"minus.circle", "list-remove-symbolic"},
    Entry{"hand.raised", "action-unavailable-symbolic"},
    Entry{"hand.raised.fill", "action-unavailable-symbolic"},
    Entry{"hammer", "applications-engineering-symbolic"},
    Entry{"wrench.and.screwdriver", "applications-engineering-symbolic"},
    Entry{"gearshape", "emblem-system-symbolic"},
    Entry{"stethoscope", "preferences-system-details-symbolic"},
    Entry{"forward.end", "media-skip-forward-symbolic"},
    Entry{"play.circle", "media-playback-start-symbolic"},
    Entry{"pause.circle", "media-playback-pause-symbolic"},
    Entry{"stop.circle", "media-playback-stop-symbolic"},
    Entry{"circle", "radio-symbolic"},
    Entry{"circle.dotted", "content-loading-symbolic"},
    Entry{"archivebox", "package-x-generic-symbolic"},
    Entry{"archivebox.fill", "package-x-generic-symbolic"},
    Entry{"chart.bar", "view-grid-symbolic"},
    Entry{"gauge.with.dots.needle.100percent", "power-profile-performance-symbolic"},
    Entry{"bolt.horizontal", "thunderbolt-symbolic"},
    Entry{"moon.zzz", "weather-clear-night-symbolic"},
    Entry{"moon.zzz.fill", "weather-clear-night-symbolic"},
    Entry{"cup.and.saucer.fill", "emoji-food-symbolic"},
    Entry{"wifi.slash", "network-wireless-offline-symbolic"},
    Entry{"eye", "view-reveal-symbolic"},
    Entry{"eye.slash", "view-conceal-symbolic"},
    Entry{"clock.badge.xmark", "appointment-missed-symbolic"},
    Entry{"rectangle.on.rectangle", "focus-windows-symbolic"},
    Entry{"waveform.path", "audio-input-microphone-symbolic"},
    Entry{"link", "insert-link-symbolic"},
    Entry{"keyboard", "input-keyboard-symbolic"},
    Entry{"token", "emblem-documents-symbolic"},
    Entry{"rays", "display-brightness-symbolic"},
    Entry{"hourglass", "preferences-system-time-symbolic"},
};

// Lists the directories to search, in order of preference: those of XDG_DATA_DIRS first, then the
// two standard ones. The standard ones are added even when the variable is set, so a directory can
// appear twice; that costs repeated probes on a miss but does not change which file is found.
std::vector<std::filesystem::path> dataDirectories() {
    std::vector<std::filesystem::path> out;
    auto addList = [&](const char* value) {
        // getenv gives null for an unset variable, and a std::string must not be built from null.
        std::string list = value ? value : "";
        std::size_t start = 0;
        // Splits at colons and drops empty parts. "/a::/b" gives "/a" from 0 to 2, an empty part
        // at 3, and "/b" from 4 to the end. The test is <= because a trailing colon leaves start
        // equal to the size, where substr still validly returns an empty string.
        while (start <= list.size()) {
            std::size_t end = list.find(':', start);
            std::string part = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!part.empty())
                out.emplace_back(part);
            // This has to come before the step below: npos + 1 wraps to 0 and the list would be
            // split again from its beginning without end.
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    };
    addList(std::getenv("XDG_DATA_DIRS"));
    out.emplace_back("/usr/local/share");
    out.emplace_back("/usr/share");
    return out;
}

} // namespace

// A linear search that takes the first entry with exactly this name, so a second entry for the
// same symbol would have no effect. Case and suffixes count: "bell" and "bell.slash" are separate
// entries.
std::optional<std::string_view> SymbolCatalog::iconName(std::string_view symbol) {
    for (const auto& [name, icon] : entries)
        if (name == symbol)
            return icon;
    return std::nullopt;
}

std::optional<std::filesystem::path> SymbolCatalog::iconFile(std::string_view symbol) {
    auto icon = iconName(symbol);
    if (!icon)
        return std::nullopt;
    // The theme files its icons in one folder per context, and the table holds only the icon name,
    // so the folders are tried in turn. The array size is written out and must be raised when a
    // context is added.
    static constexpr std::array<std::string_view, 11> contexts{
        "actions", "status",     "ui",     "devices",   "apps",  "places",
        "emblems", "categories", "emotes", "mimetypes", "legacy"};
    // The directory is the outermost loop, so a hicolor icon in an earlier directory wins over an
    // Adwaita icon in a later one. A complete miss with XDG_DATA_DIRS unset costs 2 directories ×
    // 2 themes × 11 contexts = 44 probes.
    for (const auto& dir : dataDirectories()) {
        for (std::string_view theme : {"Adwaita", "hicolor"}) {
            for (std::string_view context : contexts) {
                // For "chevron.left" under /usr/share the first path tried is
                // /usr/share/icons/Adwaita/scalable/actions/pan-start-symbolic.svg.
                std::filesystem::path file =
                    dir / "icons" / theme / "scalable" / context / (std::string(*icon) + ".svg");
                // With an error code the check reports a missing or unreadable path as false
                // instead of throwing, so the search goes on to the next folder.
                std::error_code ec;
                if (std::filesystem::is_regular_file(file, ec))
                    return file;
            }
        }
    }
    return std::nullopt;
}

// Returns the names as they stand in the table, without checking that an icon file exists for
// them.
std::vector<std::string_view> SymbolCatalog::symbols() {
    std::vector<std::string_view> out;
    out.reserve(entries.size());
    for (const auto& e : entries)
        out.push_back(e.first);
    return out;
}

} // namespace zentrova::ui
