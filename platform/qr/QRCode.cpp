/*
 * Turns bytes into a square of modules by letting libqrencode encode them and copying the result
 * into a vector of its own. Empty input and a failed encoding both end with no value.
 */
#include "platform/qr/QRCode.hpp"

#include <qrencode.h>

#include <memory>
#include <string>

namespace zentrova::platform {

namespace {

QRecLevel recLevel(QRCode::ErrorCorrection level) {
    switch (level) {
    case QRCode::ErrorCorrection::low:
        return QR_ECLEVEL_L;
    case QRCode::ErrorCorrection::medium:
        return QR_ECLEVEL_M;
    case QRCode::ErrorCorrection::quartile:
        return QR_ECLEVEL_Q;
    case QRCode::ErrorCorrection::high:
        break;
    }
    return QR_ECLEVEL_H;
}

} // namespace

std::optional<QRCode> QRCode::encode(std::string_view bytes, ErrorCorrection level) {
    if (bytes.empty())
        return std::nullopt;
    const std::string copy(bytes);
    // Version 0 lets the library choose the size. The deleter frees its result on every way out.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(copy.size()), reinterpret_cast<const unsigned char*>(copy.data()),
                          0, recLevel(level)),
        &QRcode_free);
    if (!code)
        return std::nullopt;
    const int width = code->width;
    // Row by row, the order dark() reads: at width 21, index 43 is x 1, y 2.
    std::vector<bool> modules(static_cast<std::size_t>(width * width));
    for (std::size_t i = 0; i < modules.size(); ++i)
        modules[i] = (code->data[i] & 1) != 0; // the lowest bit is the module's colour
    return QRCode(width, std::move(modules));
}

} // namespace zentrova::platform
