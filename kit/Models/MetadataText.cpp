/*
 * Shortens and tidies UTF-8 text with ICU. Cutting counts whole user-visible characters, found by
 * a break iterator, while the blank test and the whitespace collapsing walk single code points and
 * share one definition of white space.
 */
#include "kit/Models/MetadataText.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace zentrova::kit::metadata_text {

namespace {

// Creating a break iterator loads rule data; each thread keeps one.
icu::BreakIterator* characterIterator() {
    // Runs once per thread. A failed creation is remembered as null, and prefixCharacters() then
    // returns its text uncut.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> it(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(it) : nullptr;
    }();
    return iterator.get();
}

bool isWhiteSpace(UChar32 c) {
    // U8_NEXT gives a negative value for ill-formed bytes. They count as visible, so they make a
    // text non-blank and collapseWhitespace() copies them unchanged.
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

} // namespace

std::string prefixCharacters(std::string_view text, std::size_t count) {
    // Every character takes at least one byte, so a text of no more bytes than `count` is whole.
    if (text.size() <= count)
        return std::string(text);
    icu::BreakIterator* it = characterIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (it == nullptr || U_FAILURE(status)) {
        // Needed on this path too, as the text may have opened while the iterator is missing;
        // closing null does nothing.
        utext_close(utext);
        return std::string(text);
    }
    it->setText(utext, status);
    // Stays at the full length if the text has fewer than `count` characters or the iterator
    // refuses it.
    std::size_t end = text.size();
    if (U_SUCCESS(status)) {
        it->first();
        std::size_t seen = 0;
        for (int32_t boundary = it->next(); boundary != icu::BreakIterator::DONE; boundary = it->next()) {
            // Boundaries are byte offsets into the UTF-8 text. An "e" with a combining acute
            // accent, followed by "a", takes 3 + 1 bytes; with a count of 1 the cut falls at 3, so
            // the accent stays with its letter.
            if (++seen == count) {
                end = static_cast<std::size_t>(boundary);
                break;
            }
        }
    }
    // The iterator must not keep a pointer to this call's text.
    static const icu::UnicodeString nothing;
    it->setText(nothing);
    utext_close(utext);
    return std::string(text.substr(0, end));
}

bool isBlank(std::string_view text) {
    int32_t i = 0;
    const auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (!isWhiteSpace(c))
            return false;
    }
    return true;
}

std::string collapseWhitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    int32_t i = 0;
    const auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(text.data(), i, length, c);
        if (isWhiteSpace(c)) {
            // The space is only noted here and written before the next visible character, so a run
            // becomes one space and a trailing run none. Empty output means leading white space,
            // which is dropped: "  a   b " becomes "a b".
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace)
            out += ' ';
        pendingSpace = false;
        out.append(text.data() + start, static_cast<std::size_t>(i - start));
    }
    return out;
}

} // namespace zentrova::kit::metadata_text
