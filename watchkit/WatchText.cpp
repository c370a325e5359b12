/*
 * Splits, shortens and changes the case of UTF-8 text through ICU, converting to UTF-16 and back.
 * Splitting follows the character boundaries a reader sees, so an "e" with a combining accent
 * stays one piece. prefix() builds on that split and cannot cut such a character in half.
 */
#include "watchkit/WatchText.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace zentrova::watch {

std::vector<std::string> WatchText::characters(std::string_view text) {
    std::vector<std::string> out;
    if (text.empty())
        return out;
    const icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator the whole text is returned as one piece, so no content is lost.
    if (U_FAILURE(status) || !breaks) {
        out.emplace_back(text);
        return out;
    }
    // The iterator refers to this string, which must stay alive and unchanged during the loop. Its
    // offsets count UTF-16 units and are not valid in the UTF-8 input.
    breaks->setText(unicode);
    int32_t start = breaks->first();
    for (int32_t end = breaks->next(); end != icu::BreakIterator::DONE; start = end, end = breaks->next()) {
        std::string piece;
        unicode.tempSubStringBetween(start, end).toUTF8String(piece);
        out.push_back(std::move(piece));
    }
    return out;
}

std::string WatchText::prefix(std::string_view text, std::size_t count) {
    const auto all = characters(text);
    std::string out;
    for (std::size_t i = 0; i < all.size() && i < count; ++i)
        out += all[i];
    return out;
}

// The root locale keeps the result independent of the device language: "i" becomes "I" even on a
// Turkish device. The length may change, as "ß" becomes "SS".
std::string WatchText::uppercased(std::string_view text) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toUpper(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string WatchText::lowercased(std::string_view text) {
    icu::UnicodeString unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

} // namespace zentrova::watch
