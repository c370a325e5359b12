/*
 * Decodes and encodes JPEG through TurboJPEG, turning its status codes into exceptions. A decoder
 * holds one library handle for its lifetime, and both decode overloads end in the pointer version,
 * which reads the header again before it writes pixels. Encoding keeps no state: each call opens
 * its own compressor and closes it before returning or reporting a failed compression.
 */
#include "platform/image/Jpeg.hpp"

#include <limits>
#include <string>
#include <turbojpeg.h>

namespace zentrova::platform::image {

namespace {

// The library's text is copied into the exception, so it outlives the handle; a null handle leaves
// just `what`.
[[noreturn]] void fail(void* handle, const char* what) {
    std::string text = what;
    if (handle != nullptr) {
        text += ": ";
        text += tjGetErrorStr2(handle);
    }
    throw ImageError(text);
}

unsigned long jpegLength(std::span<const std::uint8_t> jpeg) {
    return static_cast<unsigned long>(jpeg.size());
}

} // namespace

JpegDecoder::JpegDecoder()
    : handle_(tjInitDecompress()) {
    if (handle_ == nullptr)
        throw ImageError("the JPEG decoder could not start");
}

// A constructor that throws never gets here, so the handle is not null.
JpegDecoder::~JpegDecoder() {
    tjDestroy(handle_);
}

ImageSize JpegDecoder::readSize(std::span<const std::uint8_t> jpeg) {
    if (jpeg.empty())
        throw ImageError("no JPEG data");
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(handle_, jpeg.data(), jpegLength(jpeg), &width, &height, &subsampling,
                            &colorspace) != 0)
        fail(handle_, "unreadable JPEG header");
    return {width, height};
}

void JpegDecoder::decodeBGRX(std::span<const std::uint8_t> jpeg, ImageSize size,
                             std::span<std::uint8_t> out) {
    if (size.width <= 0 || size.height <= 0)
        throw ImageError("empty JPEG size");
    // Widened before multiplying, so the product is not computed in int; the check above keeps
    // negative sizes out of the cast. 640 × 480 needs 1,228,800 bytes.
    const std::size_t bytes =
        static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4;
    if (out.size() < bytes)
        throw ImageError("JPEG output buffer too small");
    decodeBGRX(jpeg, size, out.data(), static_cast<std::size_t>(size.width) * 4);
}

void JpegDecoder::decodeBGRX(std::span<const std::uint8_t> jpeg, ImageSize size, std::uint8_t* out,
                             std::size_t bytesPerRow) {
    // The library takes the row distance as an int, hence the upper limit. A width of 100 needs at
    // least 400 bytes per row.
    if (size.width <= 0 || size.height <= 0 || bytesPerRow < static_cast<std::size_t>(size.width) * 4 ||
        bytesPerRow > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw ImageError("bad JPEG output layout");
    // Given a smaller target size, TurboJPEG would scale the picture instead of failing, so a
    // mismatch is refused first.
    if (readSize(jpeg) != size)
        throw ImageError("JPEG size differs from the expected one");
    if (tjDecompress2(handle_, jpeg.data(), jpegLength(jpeg), out, size.width, static_cast<int>(bytesPerRow),
                      size.height, TJPF_BGRX, 0) != 0) {
        // A warning (for example a truncated scan that still filled the picture) is not a failure.
        if (tjGetErrorCode(handle_) != TJERR_WARNING)
            fail(handle_, "corrupt JPEG data");
    }
}

std::vector<std::uint8_t> encodeJpegBGRX(std::span<const std::uint8_t> pixels, ImageSize size, int quality) {
    if (size.width <= 0 || size.height <= 0 ||
        pixels.size() < static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4)
        throw ImageError("not enough pixels for the JPEG size");
    tjhandle handle = tjInitCompress();
    if (handle == nullptr)
        throw ImageError("the JPEG encoder could not start");
    // A null pointer makes TurboJPEG allocate the output itself, which is why it is released with
    // tjFree.
    unsigned char* data = nullptr;
    unsigned long length = 0;
    const int status = tjCompress2(handle, pixels.data(), size.width, size.width * 4, size.height, TJPF_BGRX,
                                   &data, &length, TJSAMP_420, quality, 0);
    if (status != 0) {
        // The error text is taken before tjDestroy, since it belongs to the handle.
        std::string text = std::string("JPEG encoding failed: ") + tjGetErrorStr2(handle);
        tjFree(data);
        tjDestroy(handle);
        throw ImageError(text);
    }
    std::vector<std::uint8_t> out(data, data + length);
    tjFree(data);
    tjDestroy(handle);
    return out;
}

} // namespace zentrova::platform::image
