#pragma once
// A screenshot in X's window dump format (what xwd writes and Xvfb keeps its framebuffer in), read
// for what a test must see in it: the colour of a pixel, whether a part of the screen is one colour.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace zentrova::testing {

class XwdImage {
public:
    /// Reads a 24- or 32-bit TrueColor dump; throws std::runtime_error for anything else or a short file.
    static XwdImage read(const std::filesystem::path& file);

    int width() const { return width_; }
    int height() const { return height_; }
    /// 0xRRGGBB of the pixel at (x, y); 0 outside the image.
    std::uint32_t pixel(int x, int y) const;
    /// How many colours the rectangle holds (clipped to the image), counted up to `enough`.
    std::size_t colours(int x, int y, int width, int height, std::size_t enough = 16) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;
};

} // namespace zentrova::testing
