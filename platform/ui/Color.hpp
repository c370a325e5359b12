#pragma once
// A colour of the view layer: a fixed sRGB value, or a role of the system palette (label, red, …)
// that resolves differently in the light and the dark appearance, each with an opacity factor.

#include <string>

namespace zentrova::ui {

enum class ColorScheme { light, dark };

/// sRGB components from 0 to 1 with straight (not premultiplied) alpha.
struct RGBA {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    bool operator==(const RGBA&) const = default;
};

/// Colours of the system palette that follow the appearance.
enum class ColorRole {
    label,          // primary text
    secondaryLabel, // secondary text
    tertiaryLabel,  // hints and disabled text
    separator,      // dividers and hairlines
    accent,         // the control accent
    red,            // the standard red of destructive actions
    orange,
    yellow,
    grey,
    green,
    blue,
    windowBackground,  // the background of windows and the panel
    controlBackground, // the background of fields and lists
    selection,         // the background of a selected list row
};

class Color {
public:
    /// Transparent black.
    Color() = default;

    static Color rgb(double red, double green, double blue, double opacity = 1);
    static Color role(ColorRole role);
    static Color white(double opacity = 1) { return rgb(1, 1, 1, opacity); }
    static Color black(double opacity = 1) { return rgb(0, 0, 0, opacity); }
    static Color clear() { return Color(); }

    /// The same colour with its alpha multiplied by `factor`.
    Color opacity(double factor) const;
    /// The components under `scheme`; roles read the system palette, fixed colours are returned as they are.
    RGBA resolve(ColorScheme scheme) const;

    bool isRole() const { return isRole_; }
    ColorRole roleValue() const { return role_; }
    /// "#rrggbb" or "#rrggbbaa" for a fixed colour, "role(label)" or "role(label)*0.5" for a role.
    std::string description() const;

    bool operator==(const Color&) const = default;

private:
    RGBA rgba_{0, 0, 0, 0};
    bool isRole_ = false;
    ColorRole role_ = ColorRole::label;
    double factor_ = 1;
};

} // namespace zentrova::ui
