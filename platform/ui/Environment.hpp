#pragma once
// The values a view reads from where it is shown rather than from its inputs: the appearance, the
// reduce-motion setting, the state of the window that shows it, the time of the timeline tick it is
// built for, and the text attributes and disabled state that flow down the tree until a node sets
// its own.

#include "platform/ui/Color.hpp"
#include "platform/ui/Font.hpp"

#include <chrono>
#include <optional>

namespace zentrova::ui {

enum class TextAlignment { leading, center, trailing };
enum class TruncationMode { head, middle, tail };
enum class ControlSize { mini, small, regular, large };

/// The state of the window a view is shown in, as the desktop host sees it.
struct WindowState {
    /// The window takes the keyboard (it is the application's active window).
    bool key = false;
    /// The application is the one the user works in.
    bool applicationActive = false;
    /// The user can see the window: shown, exposed, not minimised, and the application active (the
    /// desktop tells nothing of windows covered by others).
    bool visible = false;

    bool operator==(const WindowState&) const = default;
};

struct Environment {
    ColorScheme colorScheme = ColorScheme::light;
    bool reduceMotion = false;
    WindowState window;
    /// The tick of the periodic timeline the tree is built for (`TimelineView`); the host sets it
    /// from its clock at every update.
    std::chrono::system_clock::time_point now{};

    Font font = Font::body();
    Color foreground = Color::role(ColorRole::label);
    std::optional<int> lineLimit;
    /// The lines a text takes at least, however short it is (with `lineLimit` the most).
    int minimumLines = 1;
    TextAlignment multilineTextAlignment = TextAlignment::leading;
    TruncationMode truncationMode = TruncationMode::tail;
    double minimumScaleFactor = 1;
    bool disabled = false;
    ControlSize controlSize = ControlSize::regular;
    /// Pixels per point of the display the view is shown on, for pictures painted at its resolution.
    double displayScale = 2;

    bool dark() const { return colorScheme == ColorScheme::dark; }
    static Environment light() { return {}; }
    static Environment darkAppearance() {
        Environment e;
        e.colorScheme = ColorScheme::dark;
        return e;
    }
};

/// What one node changes of the environment it passes to its content.
struct EnvironmentOverrides {
    std::optional<ColorScheme> colorScheme;
    std::optional<bool> reduceMotion;
    std::optional<Font> font;
    std::optional<FontWeight> fontWeight;
    std::optional<bool> monospacedDigits;
    std::optional<Color> foreground;
    std::optional<std::optional<int>> lineLimit;
    std::optional<int> minimumLines;
    std::optional<TextAlignment> multilineTextAlignment;
    std::optional<TruncationMode> truncationMode;
    std::optional<double> minimumScaleFactor;
    bool disabled = false; // once disabled, everything below stays disabled
    std::optional<ControlSize> controlSize;

    Environment applied(Environment env) const {
        if (colorScheme)
            env.colorScheme = *colorScheme;
        if (reduceMotion)
            env.reduceMotion = *reduceMotion;
        if (font)
            env.font = *font;
        if (fontWeight)
            env.font.weight = *fontWeight;
        if (monospacedDigits)
            env.font.monospacedDigits = *monospacedDigits;
        if (foreground)
            env.foreground = *foreground;
        if (lineLimit)
            env.lineLimit = *lineLimit;
        if (minimumLines)
            env.minimumLines = *minimumLines;
        if (multilineTextAlignment)
            env.multilineTextAlignment = *multilineTextAlignment;
        if (truncationMode)
            env.truncationMode = *truncationMode;
        if (minimumScaleFactor)
            env.minimumScaleFactor = *minimumScaleFactor;
        if (disabled)
            env.disabled = true;
        if (controlSize)
            env.controlSize = *controlSize;
        return env;
    }
};

} // namespace zentrova::ui
