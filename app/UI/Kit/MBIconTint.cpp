/*
 * Holds the icon colours as function-local statics returned by reference, so callers share one
 * object per colour and C++ makes the first initialisation thread-safe. The components are
 * fractions from 0 to 1. No function takes a palette, so the colours are the same in the light and
 * the dark.
 */
#include "app/UI/Kit/MBIconTint.hpp"

namespace zentrova::app {

using ui::Color;

// Each colour is made once, on first use.
const Color& MBIconTint::blue() {
    static const Color c = Color::rgb(0.451, 0.592, 0.863);
    return c;
}
const Color& MBIconTint::amber() {
    static const Color c = Color::rgb(0.878, 0.647, 0.345);
    return c;
}
const Color& MBIconTint::teal() {
    static const Color c = Color::rgb(0.353, 0.647, 0.8);
    return c;
}
const Color& MBIconTint::purple() {
    static const Color c = Color::rgb(0.616, 0.541, 0.827);
    return c;
}
const Color& MBIconTint::indigo() {
    static const Color c = Color::rgb(0.486, 0.537, 0.847);
    return c;
}
const Color& MBIconTint::green() {
    static const Color c = Color::rgb(0.365, 0.667, 0.545);
    return c;
}
const Color& MBIconTint::orange() {
    static const Color c = Color::rgb(0.851, 0.604, 0.424);
    return c;
}
const Color& MBIconTint::grey() {
    static const Color c = Color::rgb(0.557, 0.573, 0.616);
    return c;
}

} // namespace zentrova::app
