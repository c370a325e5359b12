/*
 * Fills the sessions window's two colour tables with one function that takes the appearance as a
 * bool. Panel, text, accent, warning and destructive colours come from the shared kit colours, so
 * a change there reaches this window too; the others are literals with a dark and a light value.
 */
#include "app/UI/Kit/SessionWindowColors.hpp"

#include "app/UI/Kit/MBKitColors.hpp"

namespace zentrova::app {

using ui::Color;

namespace {

SessionWindowColors makeSessionWindowColors(bool dark) {
    const MenuBarPalette palette{dark};
    SessionWindowColors c;
    c.windowBackground = dark ? Color::rgb(0.12, 0.12, 0.135) : Color::white();
    // The dark tint is white at 0.08, itself drawn at 0.3.
    c.sidebarTint = dark ? Color::white(0.08).opacity(0.3) : Color::rgb(0.945, 0.949, 0.961, 0.62);
    c.panelFill = MBKitColors::cardFill(palette);
    c.fieldFill = dark ? Color::white(0.08) : Color::white();
    c.primaryText = MBKitColors::primaryText(palette);
    c.secondaryText = MBKitColors::secondaryText(palette);
    c.accent = MBKitColors::accent(palette);
    c.success = dark ? Color::rgb(0.36, 0.77, 0.54) : Color::rgb(0.18, 0.49, 0.31);
    c.warning = MBKitColors::warningText(palette);
    c.destructive = MBKitColors::destructive();
    c.userBubble = dark ? Color::rgb(0.43, 0.55, 1.0) : Color::rgb(0.23, 0.35, 0.82);
    c.userBubbleText = dark ? Color::black() : Color::white();
    // In the dark the code panel is white at 0.12, further multiplied by 1.2.
    c.codeFill = dark ? Color::white(0.12).opacity(1.2) : Color::rgb(0.89, 0.9, 0.92);
    // In the dark the two alphas multiply to 0.08 * 0.8 = 0.064; the light fill gives its alpha of
    // 0.65 directly.
    c.inputFill = dark ? Color::white(0.08).opacity(0.8) : Color::rgb(0.945, 0.949, 0.961, 0.65);
    return c;
}

} // namespace

// Both tables are function-local statics, so their first construction is thread-safe and the
// returned reference stays valid until the program exits.
const SessionWindowColors& SessionWindowColors::of(const MenuBarPalette& palette) {
    static const SessionWindowColors light = makeSessionWindowColors(false);
    static const SessionWindowColors dark = makeSessionWindowColors(true);
    return palette.dark ? dark : light;
}

} // namespace zentrova::app
