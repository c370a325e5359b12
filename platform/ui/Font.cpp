/*
 * Turns a font and its enum values into short text. `description` joins size and weight, then adds
 * design and digit style only where they differ from the defaults.
 */
#include "platform/ui/Font.hpp"

#include <cstdio>

namespace zentrova::ui {

const char* name(FontWeight weight) {
    switch (weight) {
    case FontWeight::ultraLight:
        return "ultraLight";
    case FontWeight::thin:
        return "thin";
    case FontWeight::light:
        return "light";
    case FontWeight::regular:
        return "regular";
    case FontWeight::medium:
        return "medium";
    case FontWeight::semibold:
        return "semibold";
    case FontWeight::bold:
        return "bold";
    case FontWeight::heavy:
        return "heavy";
    case FontWeight::black:
        return "black";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "regular";
}

const char* name(FontDesign design) {
    switch (design) {
    case FontDesign::standard:
        return "standard";
    case FontDesign::rounded:
        return "rounded";
    case FontDesign::monospaced:
        return "monospaced";
    case FontDesign::serif:
        return "serif";
    }
    return "standard";
}

std::string Font::description() const {
    char buf[32];
    // `%g` drops trailing zeros, so 13.0 prints as "13" and 12.5 as "12.5".
    std::snprintf(buf, sizeof buf, "%g", size);
    std::string out = std::string(buf) + " " + name(weight);
    if (design != FontDesign::standard)
        out += std::string(" ") + name(design);
    if (monospacedDigits)
        out += " monospaced-digits";
    return out;
}

} // namespace zentrova::ui
