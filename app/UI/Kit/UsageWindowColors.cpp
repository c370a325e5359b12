/*
 * Returns the usage window's colour table by value, from one of two literal lists chosen by the
 * palette's dark flag.
 */
#include "app/UI/Kit/UsageWindowColors.hpp"

namespace zentrova::app {

UsageWindowColors UsageWindowColors::of(const MenuBarPalette& palette) {
    using ui::Color;
    // Values meet fields by position, in declaration order. The fields share one type, so a
    // swapped pair or a field inserted midway still compiles and shifts the roles: the fourth
    // value is selectedRow and the eighth cardBackground, equal to each other in both lists but
    // set separately.
    if (palette.dark)
        return {Color::rgb(0.95, 0.95, 0.97),
                Color::rgb(0.62, 0.62, 0.66),
                Color::rgb(0.43, 0.55, 1.0),
                Color::white(0.08),
                Color::rgb(0.12, 0.12, 0.135),
                Color::rgb(0.36, 0.77, 0.54),
                Color::rgb(0.88, 0.63, 0.29),
                Color::white(0.08),
                Color::white(0.12),
                Color::rgb(0.43, 0.55, 1.0, 0.3),
                Color::rgb(0.43, 0.55, 1.0),
                Color::rgb(0.5, 0.5, 0.54),
                Color::rgb(0.43, 0.55, 1.0)};
    return {Color::rgb(0.11, 0.11, 0.12),
            Color::rgb(0.43, 0.43, 0.45),
            Color::rgb(0.29, 0.41, 0.886),
            Color::rgb(0.945, 0.949, 0.961),
            Color::white(),
            Color::rgb(0.18, 0.49, 0.31),
            Color::rgb(0.647, 0.392, 0.063),
            Color::rgb(0.945, 0.949, 0.961),
            Color::rgb(0.89, 0.9, 0.92),
            Color::rgb(0.91, 0.914, 0.933),
            Color::rgb(0.29, 0.41, 0.886),
            Color::rgb(0.6, 0.6, 0.63),
            Color::rgb(0.29, 0.41, 0.886)};
}

} // namespace zentrova::app
