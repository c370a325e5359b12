/*
 * Fills a rounded square and overlays a white symbol, both scaled from one size; assistive
 * technology skips it as decoration.
 */
#include "app/UI/Kit/MBIconTile.hpp"

#include "platform/ui/Views.hpp"

namespace zentrova::app {

using namespace ui;

Node MBIconTile::body(const Environment&) const {
    return RoundedRectangle(cornerRadius(size))
        .fill(tint)
        .frame(size, size)
        .overlay(Symbol(symbol).font(symbolSize(size), FontWeight::semibold).foreground(Color::white()))
        .accessibilityHidden();
}

} // namespace zentrova::app
