#pragma once
// The tray's one image: the robot mark in the tray's ink, the status dot on the robot's top-right
// corner, the short usage text and a small usage bar, composed for a dark or a light tray. The
// image carries its own colours (it is not inked again by the desktop). Main thread (text needs the
// desktop application).

#include "kit/Usage/UsageMenuBarBar.hpp"
#include "kit/Usage/UsageMenuBarLevel.hpp"
#include "kit/Usage/UsageMenuBarPresentation.hpp"
#include "platform/ui/Drawing.hpp"
#include "platform/ui/Font.hpp"
#include "platform/ui/RasterImage.hpp"

#include <optional>
#include <string>

namespace zentrova::app {

/// What the tray image shows.
struct UsageMenuBarButtonContent {
    /// Empty: no text.
    std::string text;
    /// None: no dot.
    std::optional<kit::UsageMenuBarLevel> level;
    /// The tray's tooltip (not drawn).
    std::string tooltip;
    /// None: no bar.
    std::optional<kit::UsageMenuBarBar> bar;

    /// The presentation's reading; signed out, only the mark and the tooltip.
    static UsageMenuBarButtonContent make(const kit::UsageMenuBarPresentation& presentation,
                                          bool credentialsExist);
    bool operator==(const UsageMenuBarButtonContent&) const = default;
};

struct UsageMenuBarButtonRenderer {
    UsageMenuBarButtonRenderer() = delete;

    struct Image {
        /// `points` × `scale` pixels, premultiplied, red-green-blue-alpha byte order.
        ui::RasterImage pixels;
        ui::Size points;
        double scale = 1;
    };

    /// `robot` is the mark (its design size is its size in points); only its coverage counts, the
    /// mark is drawn in one colour. `scale` is the tray's pixels per point. Never fails: an image
    /// that cannot be made is empty.
    static Image image(const ui::Drawing& robot, const UsageMenuBarButtonContent& content, bool dark,
                       double scale);
    /// The text's font: the system font with digits of equal width at the tray's text size.
    static ui::Font textFont();
    static ui::RGBA levelColor(kit::UsageMenuBarLevel level, bool dark);
    static ui::RGBA toneColor(kit::UsageQuotaTone tone, bool dark);
    /// The fill's width in points for a used share in percent (0 … 26).
    static double fillWidth(double usedPercent);
};

} // namespace zentrova::app
