#include "kit/LocalPreview/PreviewTextDecoder.hpp"

#include "platform/text/LegacyText.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <string_view>

namespace zentrova::kit {

namespace {

using platform::text::LegacyEncoding;

struct ByteOrderMark {
    std::string_view bytes;
    std::optional<LegacyEncoding> encoding; ///< nothing for UTF-8
};

// The UTF-32 little-endian mark begins with the UTF-16 one, so it is tested first.
const ByteOrderMark byteOrderMarks[] = {
    {std::string_view("\xFF\xFE\x00\x00", 4), LegacyEncoding::utf32LittleEndian},
    {std::string_view("\x00\x00\xFE\xFF", 4), LegacyEncoding::utf32BigEndian},
    {std::string_view("\xEF\xBB\xBF", 3), std::nullopt},
    {std::string_view("\xFF\xFE", 2), LegacyEncoding::utf16LittleEndian},
    {std::string_view("\xFE\xFF", 2), LegacyEncoding::utf16BigEndian},
};

constexpr LegacyEncoding legacyOrder[] = {LegacyEncoding::gb18030, LegacyEncoding::big5,
                                          LegacyEncoding::shiftJIS, LegacyEncoding::windows1252,
                                          LegacyEncoding::iso8859_1};

bool countsAsControl(unsigned char c) {
    return (c >= 1 && c <= 8) || (c >= 14 && c <= 26) || (c >= 28 && c <= 31);
}

} // namespace

std::optional<PreviewTextDecoder::Decoded> PreviewTextDecoder::decode(platform::ByteView data) {
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
    if (bytes.empty())
        return Decoded{{}, true};

    for (const auto& mark : byteOrderMarks) {
        if (!bytes.starts_with(mark.bytes))
            continue;
        const auto rest = bytes.substr(mark.bytes.size());
        if (!mark.encoding) {
            if (!platform::text::isValidUTF8(rest))
                return std::nullopt;
            return Decoded{std::string(rest), true};
        }
        auto text = platform::text::decodeLegacy(rest, *mark.encoding);
        if (!text)
            return std::nullopt;
        return Decoded{std::move(*text), false};
    }

    const auto head = bytes.substr(0, std::min(bytes.size(), headBytes));
    if (head.find('\0') != std::string_view::npos)
        return std::nullopt;
    if (platform::text::isValidUTF8(bytes))
        return Decoded{std::string(bytes), true};
    const auto controls = std::count_if(
        head.begin(), head.end(), [](char c) { return countsAsControl(static_cast<unsigned char>(c)); });
    if (static_cast<std::size_t>(controls) * 50 > head.size())
        return std::nullopt;
    // A read that stops inside a multi-byte character leaves up to three bytes of it at the end.
    for (std::size_t k = 1; k <= 3 && k < bytes.size(); ++k) {
        const auto shortened = bytes.substr(0, bytes.size() - k);
        if (platform::text::isValidUTF8(shortened))
            return Decoded{std::string(shortened), true};
    }
    for (auto encoding : legacyOrder)
        if (auto text = platform::text::decodeLegacy(bytes, encoding))
            return Decoded{std::move(*text), false};
    return std::nullopt;
}

} // namespace zentrova::kit
