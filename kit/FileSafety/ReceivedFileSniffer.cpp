/*
 * Infers a file's kind from its content. detect tries the binary signatures first, then the text
 * path, and calls any other content binary. The text path has to pass looksLikeText before it
 * decodes, and then searches the decoded text for script, SVG and HTML markers in that order, with
 * plain text as the remainder.
 */
#include "kit/FileSafety/ReceivedFileSniffer.hpp"

#include "platform/text/CharacterCategory.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace zentrova::kit {

namespace text = platform::text;
using V = ReceivedFileKind::Value;

namespace {

constexpr std::size_t magicBytes = 16;
constexpr std::size_t heuristicBytes = 8192;
constexpr std::size_t decodeBytes = 262144;

// Compares signatures against a view without copying it. Content too short for a signature is
// simply no match, so callers need no length checks.
struct Head {
    platform::ByteView bytes;

    bool has(std::initializer_list<std::uint8_t> signature, std::size_t at = 0) const {
        if (bytes.size() < at + signature.size())
            return false;
        return std::equal(signature.begin(), signature.end(),
                          bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    bool has(std::string_view signature, std::size_t at = 0) const {
        if (bytes.size() < at + signature.size())
            return false;
        // Both sides are compared as unsigned bytes, since char may be signed.
        return std::equal(signature.begin(), signature.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                          [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
    }
};

std::optional<std::string> strictUTF8(platform::ByteView bytes) {
    const auto t = platform::textOf(bytes);
    if (text::isValidUTF8(t))
        return t;
    return std::nullopt;
}

/// Strict UTF-8 of the prefix, forgiving up to three bytes of a sequence cut at its end.
std::optional<std::string> forgivingUTF8(platform::ByteView bytes) {
    // A UTF-8 sequence has at most four bytes, so a cut one leaves at most three behind. If the
    // prefix ends after two bytes of a three-byte character, the third try, with cut = 2,
    // succeeds. The size test keeps the view from shrinking to nothing.
    for (std::size_t cut = 0; cut <= 3 && cut < bytes.size(); ++cut)
        if (auto t = strictUTF8(bytes.first(bytes.size() - cut)))
            return t;
    return std::nullopt;
}

bool isSkipped(char32_t c) {
    return c == 0xFEFF || c == U' ' || c == U'\t' || c == U'\n' || c == U'\r';
}

} // namespace

std::optional<ReceivedFileKind> ReceivedFileSniffer::binaryKind(platform::ByteView data) {
    const Head h{data.first(std::min(data.size(), magicBytes))};
    if (h.has({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A}) || h.has({0xFF, 0xD8, 0xFF}) ||
        h.has("GIF87a") || h.has("GIF89a") || h.has({0x49, 0x49, 0x2A, 0x00}) ||
        h.has({0x4D, 0x4D, 0x00, 0x2A}) || h.has({0x00, 0x00, 0x01, 0x00}))
        return ReceivedFileKind{V::image};
    // RIFF is a container whose form is named at bytes 8 to 11; a form not tested here falls
    // through to the later checks.
    if (h.has("RIFF") && h.has("WEBP", 8))
        return ReceivedFileKind{V::image};
    if (h.has("RIFF") && (h.has("WAVE", 8) || h.has("AVI ", 8)))
        return ReceivedFileKind{V::media};
    // The brand follows at bytes 8 to 11. A listed image brand gives image; any other, or content
    // under 12 bytes, gives media.
    if (h.has("ftyp", 4)) {
        std::string brand;
        if (h.bytes.size() >= 12)
            brand = text::lowercased(text::lossyUTF8(platform::textOf(h.bytes.subspan(8, 4))));
        static constexpr std::array<std::string_view, 10> imageBrands{"heic", "heix", "hevc", "hevx", "heim",
                                                                      "heis", "mif1", "msf1", "avif", "avis"};
        const bool image = std::find(imageBrands.begin(), imageBrands.end(), brand) != imageBrands.end();
        return ReceivedFileKind{image ? V::image : V::media};
    }
    if (h.has("%PDF-"))
        return ReceivedFileKind{V::document};
    // isTar gets the whole data because its signature lies beyond the 16 bytes in h. Office files
    // such as docx are ZIP containers and come out as archive, which ReceivedFileSignature accepts
    // for a declared document.
    if (h.has({0x50, 0x4B, 0x03, 0x04}) || h.has({0x50, 0x4B, 0x05, 0x06}) ||
        h.has({0x50, 0x4B, 0x07, 0x08}) || h.has({0x1F, 0x8B}) ||
        h.has({0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}) || h.has("Rar!") || h.has("BZh") ||
        h.has({0xFD, 0x37, 0x7A, 0x58, 0x5A, 0x00}) || isTar(data))
        return ReceivedFileKind{V::archive};
    if (h.has({0xFE, 0xED, 0xFA, 0xCE}) || h.has({0xCE, 0xFA, 0xED, 0xFE}) ||
        h.has({0xFE, 0xED, 0xFA, 0xCF}) || h.has({0xCF, 0xFA, 0xED, 0xFE}) ||
        h.has({0xCA, 0xFE, 0xBA, 0xBE}) || h.has({0x7F, 0x45, 0x4C, 0x46}) || h.has("MZ") ||
        h.has({0x00, 0x61, 0x73, 0x6D}) || h.has("!<arch>"))
        return ReceivedFileKind{V::executable};
    // The two-byte values start MP3 data without an ID3 tag. FF FE must not join them: it is the
    // UTF-16 mark that looksLikeText relies on.
    if (h.has("ID3") || h.has("OggS") || h.has("fLaC") || h.has({0xFF, 0xFB}) || h.has({0xFF, 0xF3}) ||
        h.has({0xFF, 0xF2}))
        return ReceivedFileKind{V::media};
    if (h.has("SQLite format 3"))
        return ReceivedFileKind{V::binary};
    return std::nullopt;
}

bool ReceivedFileSniffer::isTar(platform::ByteView data) {
    // 262 is the offset 257 plus the five bytes of the signature.
    return data.size() >= 262 && Head{data}.has("ustar", 257);
}

bool ReceivedFileSniffer::decodesAsUTF8(platform::ByteView data) {
    return forgivingUTF8(data.first(std::min(data.size(), decodeBytes))).has_value();
}

bool ReceivedFileSniffer::looksLikeText(platform::ByteView data) {
    if (data.empty())
        return false;
    const Head h{data.first(std::min(data.size(), heuristicBytes))};
    // Has to come before the zero test, since UTF-16 stores ASCII characters with a zero byte. A
    // mark is accepted without decoding; textualKind decodes afterwards and can still refuse.
    if (h.has({0xFF, 0xFE}) || h.has({0xFE, 0xFF}) || h.has({0xEF, 0xBB, 0xBF}))
        return true;
    std::size_t controls = 0;
    for (auto b : h.bytes) {
        if (b == 0)
            return false;
        // Tab, line feed and carriage return are ordinary in text and not counted.
        if (b < 32 && b != 9 && b != 10 && b != 13)
            ++controls;
    }
    // The 1 % rule without division: 8,192 bytes allow 81 controls, as 82 would need 8,200.
    // Content under 100 bytes allows none.
    if (h.bytes.size() < 100 * controls)
        return false;
    return decodesAsUTF8(data);
}

std::optional<std::string> ReceivedFileSniffer::decodeText(platform::ByteView data) {
    const auto prefix = data.first(std::min(data.size(), decodeBytes));
    if (prefix.empty())
        return std::nullopt;
    const Head h{prefix};
    // Only the UTF-16 marks are cut off. A UTF-8 mark stays in the text as U+FEFF, which isSkipped
    // passes over later.
    if (h.has({0xFF, 0xFE}) || h.has({0xFE, 0xFF}))
        return text::decodeUTF16(prefix.subspan(2), h.has({0xFE, 0xFF}));
    return forgivingUTF8(prefix);
}

// Expects lower-case text. The markers have no closing bracket, so tags with attributes match too,
// anywhere in the text.
bool ReceivedFileSniffer::looksLikeHTML(std::string_view t) {
    for (std::string_view marker :
         {"<!doctype html", "<html", "<head", "<body", "<script", "<style", "<iframe"})
        if (t.find(marker) != std::string_view::npos)
            return true;
    return false;
}

std::optional<ReceivedFileKind> ReceivedFileSniffer::textualKind(platform::ByteView data) {
    if (!looksLikeText(data))
        return std::nullopt;
    const auto decoded = decodeText(data);
    if (!decoded)
        return std::nullopt;
    const auto points = text::codePoints(*decoded);
    std::size_t start = 0;
    // A byte-order mark or blank lines may precede "#!", and the length test below keeps both
    // reads within the text.
    while (start < points.size() && isSkipped(points[start]))
        ++start;
    if (points.size() >= start + 2 && points[start] == U'#' && points[start + 1] == U'!')
        return ReceivedFileKind{V::script};
    // This limit counts characters, not bytes. SVG is tested before HTML, so a page with an inline
    // drawing in this range counts as svg; the two share a family and a preview cap, and assess
    // inspects both as pages.
    const auto head = text::lowercased(text::prefixCharacters(*decoded, 8192));
    if (head.find("<svg") != std::string::npos)
        return ReceivedFileKind{V::svg};
    if (looksLikeHTML(head))
        return ReceivedFileKind{V::html};
    return ReceivedFileKind{V::text};
}

ReceivedFileKind ReceivedFileSniffer::detect(platform::ByteView data) {
    if (data.empty())
        return {V::unknown};
    if (auto kind = binaryKind(data))
        return *kind;
    if (auto kind = textualKind(data))
        return *kind;
    // Content that matches no signature and fails as text is opaque, which classify treats as
    // dangerous under most declared kinds.
    return {V::binary};
}

} // namespace zentrova::kit
