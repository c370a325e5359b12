/*
 * Draws a text as a square RGBA picture of its QR symbol. The text is checked and encoded into a
 * grid of modules, then each pixel of a white canvas is mapped back to the module it falls on and
 * blackened where that module is dark. A size below 1, a malformed text or a failed encoding gives
 * an empty result.
 */
#include "app/Crypto/QRCodeGenerator.hpp"

#include "platform/qr/QRCode.hpp"

namespace zentrova::app {

namespace {

/// The light border every reader needs around the symbol, in modules.
constexpr int quietZone = 1;

bool validUTF8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The top bits of the lead byte give the sequence length: 0xE4 announces 3 bytes, so a
        // text that ends after two of them is rejected. A stray continuation byte gives 0.
        const std::size_t length = c < 0x80           ? 1
                                   : (c >> 5) == 0x6  ? 2
                                   : (c >> 4) == 0xE  ? 3
                                   : (c >> 3) == 0x1E ? 4
                                                      : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2)
                return false;
        i += length;
    }
    return true;
}

} // namespace

std::optional<ui::ImageData> QRCodeGenerator::image(std::string_view text, int size) {
    if (size <= 0 || !validUTF8(text))
        return std::nullopt;
    const auto code = platform::QRCode::encode(text, platform::QRCode::ErrorCorrection::medium);
    if (!code)
        return std::nullopt;
    const int modules = code->width() + 2 * quietZone;
    ui::ImageData image;
    image.width = size;
    image.height = size;
    // White and opaque from the start, so the loop only has to zero the colour of dark pixels and
    // alpha stays 0xFF.
    image.rgba.assign(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4, 0xFF);
    // Nearest module for every pixel: edges stay sharp at any scale.
    for (int y = 0; y < size; ++y) {
        // With 21 modules plus the border (23) and size 230, rows 0 to 9 give -1, which is border,
        // and row 10 gives module 0.
        const int my = y * modules / size - quietZone;
        for (int x = 0; x < size; ++x) {
            const int mx = x * modules / size - quietZone;
            if (mx < 0 || my < 0 || mx >= code->width() || my >= code->width() || !code->dark(mx, my))
                continue;
            auto* pixel = &image.rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(size) +
                                       static_cast<std::size_t>(x)) *
                                      4];
            pixel[0] = pixel[1] = pixel[2] = 0;
        }
    }
    return image;
}

} // namespace zentrova::app
