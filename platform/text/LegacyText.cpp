/*
 * Turns bytes in a named encoding into UTF-8 in two steps: an ICU converter writes UTF-16 straight
 * into a string's own buffer, and icu_text re-encodes that string. The converter is opened for
 * each call and closed on every return path, so calls share no state here. An ICU error, an
 * oversized input or bytes left unread give nothing, so the caller gets the whole text or none of
 * it.
 */
#include "platform/text/LegacyText.hpp"

#include "platform/text/IcuText.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <climits>
#include <memory>
#include <vector>

namespace zentrova::platform::text {

namespace {

const char* converterName(LegacyEncoding encoding) {
    switch (encoding) {
    case LegacyEncoding::utf16LittleEndian:
        return "UTF-16LE";
    case LegacyEncoding::utf16BigEndian:
        return "UTF-16BE";
    case LegacyEncoding::utf32LittleEndian:
        return "UTF-32LE";
    case LegacyEncoding::utf32BigEndian:
        return "UTF-32BE";
    case LegacyEncoding::gb18030:
        return "GB18030";
    case LegacyEncoding::big5:
        return "Big5";
    case LegacyEncoding::shiftJIS:
        return "Shift_JIS";
    case LegacyEncoding::windows1252:
        return "windows-1252";
    case LegacyEncoding::iso8859_1:
        return "ISO-8859-1";
    }
    // Reached only by a value outside the enumeration, since the switch handles each listed one.
    return "US-ASCII";
}

struct ConverterCloser {
    void operator()(UConverter* converter) const { ucnv_close(converter); }
};

} // namespace

std::optional<std::string> decodeLegacy(std::string_view bytes, LegacyEncoding encoding) {
    // The buffer capacity below is an int32 holding the size plus 4; this bound keeps that sum
    // from overflowing.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX / 2))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(converterName(encoding), &status));
    if (U_FAILURE(status) || !converter)
        return std::nullopt;
    // Stop at the first unmapped or invalid sequence instead of substituting a replacement character.
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    icu::UnicodeString text;
    // Every encoding here gives at most one UTF-16 unit per input byte, plus room for a final flush.
    const auto capacity = static_cast<std::int32_t>(bytes.size() + 4);
    char16_t* buffer = text.getBuffer(capacity);
    if (buffer == nullptr)
        return std::nullopt;
    char16_t* target = buffer;
    const char* source = bytes.data();
    ucnv_toUnicode(converter.get(), &target, buffer + capacity, &source, bytes.data() + bytes.size(), nullptr,
                   /*flush=*/true, &status);
    // The string cannot be used until its buffer is handed back with the length written, so this
    // comes before the checks that may return.
    text.releaseBuffer(static_cast<std::int32_t>(target - buffer));
    if (U_FAILURE(status) || source != bytes.data() + bytes.size())
        return std::nullopt;
    return icu_text::toUTF8(text);
}

} // namespace zentrova::platform::text
