#include "app/UI/Kit/BrandTileView.hpp"

#include "app/System/ResourceBundleLocator.hpp"
#include "app/UI/Robot/AgentBotFrameView.hpp"
#include "platform/ui/Views.hpp"
#include "platform/ui/qt/QtRasterCanvas.hpp"
#include "watchkit/AgentBrandCatalog.hpp"

#include <cmath>

namespace zentrova::app {

using namespace ui;

std::optional<std::filesystem::path> BrandTileView::defaultPicture() {
    return ResourceBundleLocator::url("BrandMark", "png");
}

Node BrandTileView::body(const Environment& env) const {
    Node content;
    const double width = size * 0.66;
    if (const auto asset = picture ? qt::RasterFiles::loadAsset(*picture) : std::nullopt;
        asset && asset->size.width > 0 && asset->size.height > 0) {
        const double height = width * asset->size.height / asset->size.width;
        const int w = static_cast<int>(std::ceil(width * env.displayScale));
        const int h = static_cast<int>(std::ceil(height * env.displayScale));
        auto canvas = qt::makeRasterCanvas(w, h, PixelOrder::rgba);
        auto inked = qt::makeRasterCanvas(w, h, PixelOrder::rgba);
        if (canvas && inked) {
            const Rect all{0, 0, static_cast<double>(w), static_cast<double>(h)};
            canvas->drawImage(*asset, all, Interpolation::high);
            inked->save();
            inked->clipToMask(canvas->image(), all);
            inked->fill(Path().addRect(all), RGBA{1, 1, 1, 1});
            inked->restore();
            content = Image(straightImageData(inked->image()), true).frame(width, height);
        }
    }
    if (content.isEmpty())
        content = Text(watch::AgentBrandCatalog::monogram("Zentrova"))
                      .font(Font::system(size * 0.34, FontWeight::heavy))
                      .foreground(Color::white());
    return std::move(content)
        .frame(size, size)
        .background(RoundedRectangle(size * 0.28).fill(Color::black()))
        .overlay(RoundedRectangle(size * 0.28).stroke(Color::role(ColorRole::label).opacity(0.08), 1))
        .accessibilityHidden(true);
}

} // namespace zentrova::app
