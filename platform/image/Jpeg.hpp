#pragma once
// JPEG images to and from 32-bit BGRX pixels (blue, green, red, a fourth byte of no meaning). Only this
// module includes the codec library; a failure is an ImageError, never the end of the process.

#include "platform/Error.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zentrova::platform::image {

class ImageError : public Error {
public:
    using Error::Error;
};

struct ImageSize {
    int width = 0;
    int height = 0;
    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

/// A reusable decoder; one per owner thread.
class JpegDecoder {
public:
    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    /// The size the image's header announces, read without decoding any pixel. Throws ImageError.
    ImageSize readSize(std::span<const std::uint8_t> jpeg);
    /// Decodes an image of exactly `size` into `out` (size.width × size.height × 4 bytes, rows without
    /// padding). Throws ImageError when the header announces another size, `out` is too small or the
    /// data is corrupt; nothing is decoded at a size other than the caller's.
    void decodeBGRX(std::span<const std::uint8_t> jpeg, ImageSize size, std::span<std::uint8_t> out);
    /// The same into rows `bytesPerRow` apart (at least size.width × 4) starting at `out`, which must
    /// hold size.height rows; for decoding straight into a larger picture.
    void decodeBGRX(std::span<const std::uint8_t> jpeg, ImageSize size, std::uint8_t* out,
                    std::size_t bytesPerRow);

private:
    void* handle_ = nullptr;
};

/// Encodes BGRX pixels (rows without padding) at `quality` 1 to 100 with 4:2:0 chroma. Throws ImageError.
std::vector<std::uint8_t> encodeJpegBGRX(std::span<const std::uint8_t> pixels, ImageSize size, int quality);

} // namespace zentrova::platform::image
