/*
 * Decodes an X window dump into one 0xRRGGBB value per pixel, so that tests need not know the
 * dump's layout. XwdImage::read loads the file, checks the header against the supported formats
 * and the file's length, then converts each pixel by the header's byte order and colour masks.
 * pixel and colours work on that converted array alone, row by row from the top left, and the file
 * is not needed after read returns.
 */
#include "testing/XwdImage.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>

namespace zentrova::testing {

namespace {

/// The header's 25 words, big-endian (xwd writes them so on every machine).
enum Field {
    // Each enumerator is the index of its word, so the order must match the file's; the word
    // starts at byte index * 4.
    headerSize,
    fileVersion,
    pixmapFormat,
    pixmapDepth,
    pixmapWidth,
    pixmapHeight,
    xOffset,
    byteOrder,
    bitmapUnit,
    bitmapBitOrder,
    bitmapPad,
    bitsPerPixel,
    bytesPerLine,
    visualClass,
    redMask,
    greenMask,
    blueMask,
    bitsPerRGB,
    colormapEntries,
    colourCount,
    // colourCount is word 19; the five words after it have no name here but count towards the
    // least header size of 100 bytes.
    fieldCount = 25,
};

constexpr std::uint32_t zPixmap = 2;
constexpr std::uint32_t trueColour = 4;
// xwd writes a screen of windows with different visuals (an ARGB popup over the root) as one
// DirectColor image, whose masks read as TrueColor's do.
constexpr std::uint32_t directColour = 5;
constexpr std::size_t colourEntrySize = 12;

std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
    // The step through unsigned char matters where char is signed: a byte such as 0xff would
    // otherwise spread ones over the higher bytes.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

/// The colour a mask selects, scaled to eight bits.
std::uint32_t channel(std::uint32_t value, std::uint32_t mask) {
    // A mask without bits would keep the search for its lowest bit below from ending.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    const std::uint32_t top = mask >> shift;
    // `top` is the channel's largest value, so full intensity becomes 255 at any width. With mask
    // 0xf800 and value 0x8000, shift is 11, top is 31 and 16 * 255 / 31 gives 131.
    return ((value & mask) >> shift) * 255u / top;
}

} // namespace

XwdImage XwdImage::read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened gives no bytes and is reported below as shorter than its
    // header.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto fail = [&](const std::string& why) {
        return std::runtime_error("screenshot " + file.string() + ": " + why);
    };
    if (bytes.size() < fieldCount * 4)
        throw fail("shorter than its header");
    std::array<std::uint32_t, fieldCount> h{};
    for (std::size_t i = 0; i < h.size(); ++i)
        h[i] = bigEndian(bytes, i * 4);
    if (h[pixmapFormat] != zPixmap || (h[visualClass] != trueColour && h[visualClass] != directColour) ||
        (h[bitsPerPixel] != 32 && h[bitsPerPixel] != 24))
        throw fail("not a TrueColor pixmap of 24 or 32 bits a pixel");
    XwdImage image;
    image.width_ = static_cast<int>(h[pixmapWidth]);
    image.height_ = static_cast<int>(h[pixmapHeight]);
    // The pixels follow the header and the colour map, which is skipped: a header of 108 bytes and
    // 256 entries put them at 108 + 256 * 12 = 3180.
    const std::size_t start = h[headerSize] + h[colourCount] * colourEntrySize;
    const std::size_t line = h[bytesPerLine];
    const std::size_t step = h[bitsPerPixel] / 8;
    // A row may be padded beyond its pixels but not shorter. These checks keep the reads in the
    // loop below inside `bytes`; a width or height too large for int turns negative and is refused
    // as well.
    if (image.width_ <= 0 || image.height_ <= 0 || line < step * static_cast<std::size_t>(image.width_) ||
        bytes.size() < start + line * static_cast<std::size_t>(image.height_))
        throw fail("shorter than its pixels");
    const bool littleEndian = h[byteOrder] == 0;
    image.pixels_.resize(static_cast<std::size_t>(image.width_) * static_cast<std::size_t>(image.height_));
    for (int y = 0; y < image.height_; ++y)
        for (int x = 0; x < image.width_; ++x) {
            const std::size_t at =
                start + static_cast<std::size_t>(y) * line + static_cast<std::size_t>(x) * step;
            std::uint32_t value = 0;
            for (std::size_t b = 0; b < step; ++b) {
                const auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + b]));
                // For a 24-bit pixel stored as 10 20 30 (hex), little-endian order gives 0x302010
                // and big-endian 0x102030.
                value |= littleEndian ? byte << (8 * b) : byte << (8 * (step - 1 - b));
            }
            image.pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width_) +
                          static_cast<std::size_t>(x)] = channel(value, h[redMask]) << 16 |
                                                         channel(value, h[greenMask]) << 8 |
                                                         channel(value, h[blueMask]);
        }
    return image;
}

std::uint32_t XwdImage::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return 0;
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                   static_cast<std::size_t>(x)];
}

std::size_t XwdImage::colours(int x, int y, int width, int height, std::size_t enough) const {
    std::set<std::uint32_t> seen;
    // Clips the far edges here and the near ones in the loops: x = -5 with width 10 covers columns
    // 0 to 4. A rectangle wholly outside the image gives 0.
    const int right = std::min(width_, x + width);
    const int bottom = std::min(height_, y + height);
    for (int row = std::max(0, y); row < bottom; ++row)
        for (int column = std::max(0, x); column < right; ++column) {
            seen.insert(pixel(column, row));
            // Stops at the limit, so asking whether an area is one colour needs `enough` of just 2
            // and ends at the first differing pixel.
            if (seen.size() >= enough)
                return seen.size();
        }
    return seen.size();
}

} // namespace zentrova::testing
