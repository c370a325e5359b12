/*
 * Draws an agent's mark from the brand catalogue: its logo when one can be loaded and rasterised,
 * else a tinted tile with a monogram. The logo is drawn off screen at the display's pixel size,
 * and a template logo is recoloured there with an ink chosen for the appearance. A missing asset
 * name, image or canvas falls through to the monogram, so the mark is not left blank.
 */
#include "app/UI/Kit/MenuBarAgentMark.hpp"

#include "app/UI/Robot/AgentBotFrameView.hpp"
#include "app/UI/Robot/AgentBotLogos.hpp"
#include "platform/ui/Views.hpp"
#include "platform/ui/qt/QtRasterCanvas.hpp"
#include "watchkit/AgentBrandCatalog.hpp"

#include <algorithm>
#include <cmath>

namespace zentrova::app {

using namespace ui;

namespace {

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "é" is C3 A9, of which only
// C3 counts, giving 1.
std::size_t agentMarkCharacters(const std::string& text) {
    std::size_t characters = 0;
    for (unsigned char c : text)
        characters += (c & 0xC0) != 0x80;
    return characters;
}

// Splits 0xRRGGBB into fractions, so 0x336699 gives 0.2, 0.4, 0.6; higher bits are ignored.
Color agentMarkTint(std::uint32_t hex) {
    return Color::rgb(((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0);
}

/// The logo fitted into a `side`-pixel square, inked with `ink` when it is a template.
std::optional<RasterImage> agentMarkPicture(const ImageAsset& asset, int side, std::optional<RGBA> ink) {
    // Rejected first, since an empty asset would mean dividing by zero below.
    if (asset.size.width <= 0 || asset.size.height <= 0 || side <= 0)
        return std::nullopt;
    auto canvas = qt::makeRasterCanvas(side, side, PixelOrder::rgba);
    if (!canvas)
        return std::nullopt;
    // The smaller ratio keeps the proportions: a 200 by 100 logo at side 50 scales by 0.25 to 50
    // by 25, centred with 12.5 pixels above and below.
    const double scale = std::min(side / asset.size.width, side / asset.size.height);
    const double w = asset.size.width * scale;
    const double h = asset.size.height * scale;
    canvas->drawImage(asset, Rect{(side - w) / 2, (side - h) / 2, w, h}, Interpolation::high);
    auto drawn = canvas->image();
    if (!ink)
        return drawn;
    auto inked = qt::makeRasterCanvas(side, side, PixelOrder::rgba);
    if (!inked)
        return std::nullopt;
    // The first drawing becomes the mask of a flat fill, so the logo's shape survives and its own
    // colours do not.
    const Rect all{0, 0, static_cast<double>(side), static_cast<double>(side)};
    inked->save();
    inked->clipToMask(drawn, all);
    inked->fill(Path().addRect(all), *ink);
    inked->restore();
    return inked->image();
}

} // namespace

std::optional<ImageAsset> MenuBarImages::image(const std::string& name, const std::string& ext) {
    return AgentBotLogos::image(name, ext);
}

Color MenuBarAgentMark::templateInk(bool dark) {
    return dark ? Color::rgb(0.95, 0.95, 0.97) : Color::rgb(28 / 255.0, 28 / 255.0, 30 / 255.0);
}

Node MenuBarAgentMark::body(const Environment& env) const {
    const auto brand = watch::AgentBrandCatalog::resolve(id, name);
    // Looked up again by the resolved id alone, so the display name affects the logo only through
    // the brand it led to.
    const auto asset = watch::AgentBrandCatalog::resolve(brand.id, std::nullopt).assetName;
    std::optional<ImageAsset> logo;
    if (asset) {
        logo = MenuBarImages::image(*asset, "svg");
        if (!logo)
            logo = MenuBarImages::image(*asset, "png");
    }
    if (logo) {
        const double inset = size * 0.12;
        // The inset leaves 15.2 points of a size of 20; at a display scale of 2 that is 30.4,
        // rounded up to 31 pixels so the picture need not be enlarged.
        const int side = static_cast<int>(std::ceil((size - 2 * inset) * env.displayScale));
        std::optional<RGBA> ink;
        if (brand.isTemplate)
            ink = templateInk(env.dark()).resolve(env.colorScheme);
        if (auto picture = agentMarkPicture(*logo, side, ink))
            return Image(straightImageData(*picture), true)
                .padding(inset)
                .frame(size, size)
                .accessibilityHidden(true);
    }
    // One character gets half the side, two or more get 0.36 of it to fit: 10 or 7.2 points at
    // size 20. Text still too wide may shrink to half of that.
    const double fontSize = size * (agentMarkCharacters(brand.monogram) < 2 ? 0.5 : 0.36);
    return ZStack({
                      RoundedRectangle(size * 0.28).fill(agentMarkTint(brand.tintHex)),
                      Text(brand.monogram)
                          .font(Font::system(fontSize, FontWeight::heavy, FontDesign::rounded))
                          .foreground(Color::white())
                          .lineLimit(1)
                          .minimumScaleFactor(0.5)
                          .padding(Edge::horizontal, size * 0.06),
                  })
        .frame(size, size)
        .accessibilityHidden(true);
}

} // namespace zentrova::app
