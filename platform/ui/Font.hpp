#pragma once
// The font of a text or symbol: the system font at a size in points, with weight, design and the
// option of digits of equal width.

#include <string>

namespace zentrova::ui {

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };
enum class FontDesign { standard, rounded, monospaced, serif };

struct Font {
    double size = 13;
    FontWeight weight = FontWeight::regular;
    FontDesign design = FontDesign::standard;
    bool monospacedDigits = false;

    static Font system(double size, FontWeight weight = FontWeight::regular,
                       FontDesign design = FontDesign::standard) {
        return {size, weight, design, false};
    }
    /// The text styles of the desktop, at the sizes the views were drawn with.
    static Font body() { return {13}; }
    static Font callout() { return {12}; }
    static Font subheadline() { return {11}; }
    static Font footnote() { return {10}; }
    static Font caption() { return {10}; }
    static Font caption2() { return {10}; }
    static Font headline() { return {13, FontWeight::bold}; }
    static Font title() { return {22}; }
    static Font title2() { return {17}; }
    static Font title3() { return {15}; }

    Font withWeight(FontWeight w) const {
        Font f = *this;
        f.weight = w;
        return f;
    }
    Font withMonospacedDigits() const {
        Font f = *this;
        f.monospacedDigits = true;
        return f;
    }
    /// "12 semibold", "10 regular rounded monospaced-digits".
    std::string description() const;

    bool operator==(const Font&) const = default;
};

const char* name(FontWeight weight);
const char* name(FontDesign design);

} // namespace zentrova::ui
