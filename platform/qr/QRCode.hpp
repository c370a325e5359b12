#pragma once
// A QR code (ISO/IEC 18004) of bytes, as its square of modules: the smallest version that holds the
// bytes in 8-bit mode at the error correction asked for. Encoded with libqrencode, which only this
// file's implementation includes.

#include <optional>
#include <string_view>
#include <vector>

namespace zentrova::platform {

class QRCode {
public:
    enum class ErrorCorrection { low, medium, quartile, high };

    /// Nothing when the bytes do not fit in the largest version at that level (or are empty).
    static std::optional<QRCode> encode(std::string_view bytes, ErrorCorrection level);

    /// Modules along one side, without a quiet zone.
    int width() const { return width_; }
    /// True for a dark module; (0, 0) is the top left.
    bool dark(int x, int y) const { return modules_[static_cast<std::size_t>(y * width_ + x)]; }

private:
    QRCode(int width, std::vector<bool> modules)
        : width_(width)
        , modules_(std::move(modules)) {}
    int width_;
    std::vector<bool> modules_;
};

} // namespace zentrova::platform
