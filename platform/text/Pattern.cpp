/*
 * Compiles a regular expression once and runs it over UTF-8 texts by converting each text to
 * UTF-16, matching there and converting the results back. Searches that report matches go through
 * collect, which also translates positions to UTF-8 offsets; replacements go through the free
 * function replaced. Each call makes its own matcher, so the compiled pattern is the only state
 * calls share. A null impl_ marks a pattern that did not compile, and each operation tests for it
 * before matching.
 */
#include "platform/text/Pattern.hpp"

#include "platform/text/IcuText.hpp"

#include <unicode/regex.h>

#include <cstdint>

namespace zentrova::platform::text {

// Defined here so that the header needs no ICU types. Copies of a Pattern share one Impl through a
// pointer to const.
struct Pattern::Impl {
    std::unique_ptr<icu::RegexPattern> pattern;
};

namespace {

using icu_text::toUTF8;
icu::UnicodeString unicode(std::string_view text) {
    return icu_text::fromUTF8(text);
}

/// `input` with every match of `pattern` replaced by `with`; nothing when the matcher gives up.
std::optional<icu::UnicodeString> replaced(const icu::RegexPattern& pattern, const icu::UnicodeString& input,
                                           const icu::UnicodeString& with) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(input, status));
    if (U_FAILURE(status))
        return std::nullopt;
    // Found match by match with the status checked each time: ICU's own replaceAll stops at a match
    // that exhausted the backtracking store without saying so.
    icu::UnicodeString result;
    // find returns false both at the end of the text and on an error, so the status is tested
    // again after the loop before the tail is added.
    while (matcher->find(status)) {
        matcher->appendReplacement(result, with, status);
        if (U_FAILURE(status))
            return std::nullopt;
    }
    if (U_FAILURE(status))
        return std::nullopt;
    matcher->appendTail(result);
    return result;
}

} // namespace

Pattern::Pattern(std::string_view pattern, bool caseInsensitive) {
    UParseError parseError;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        unicode(pattern), caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, parseError, status));
    // Returning early leaves impl_ null, which is what isValid reports.
    if (U_FAILURE(status) || !compiled)
        return;
    auto impl = std::make_shared<Impl>();
    impl->pattern = std::move(compiled);
    impl_ = std::move(impl);
}

bool Pattern::find(std::string_view text) const {
    if (!impl_)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    // The matcher refers to this string without copying it, so it needs a name and must outlive
    // the matcher.
    icu::UnicodeString input = unicode(text);
    std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(input, status));
    if (U_FAILURE(status))
        return false;
    bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
}

std::optional<Pattern::Match> Pattern::firstMatch(std::string_view text) const {
    auto matches = collect(text, 1);
    if (matches.empty())
        return std::nullopt;
    return std::move(matches.front());
}

std::vector<Pattern::Match> Pattern::allMatches(std::string_view text) const {
    return collect(text, SIZE_MAX);
}

// Gathers up to limit matches in text order. If the matcher fails part way, the matches found
// before that are still returned.
std::vector<Pattern::Match> Pattern::collect(std::string_view text, std::size_t limit) const {
    std::vector<Match> out;
    if (!impl_)
        return out;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = unicode(text);
    std::unique_ptr<icu::RegexMatcher> matcher(impl_->pattern->matcher(input, status));
    if (U_FAILURE(status))
        return out;
    // UTF-8 offsets follow from the lengths of the pieces between matches.
    std::int32_t utf16Cursor = 0;
    std::size_t utf8Cursor = 0;
    // Moves both cursors forward to a UTF-16 position, measuring only the piece in between, so the
    // whole text is converted about once however many matches there are. Positions must not
    // decrease from call to call.
    auto advance = [&](std::int32_t to) {
        std::string piece;
        input.tempSubStringBetween(utf16Cursor, to).toUTF8String(piece);
        utf8Cursor += piece.size();
        utf16Cursor = to;
        return utf8Cursor;
    };
    // The limit is tested first, so firstMatch does not search on after its one match.
    while (out.size() < limit && matcher->find(status) && U_SUCCESS(status)) {
        Match match;
        std::int32_t start = matcher->start(status);
        std::int32_t end = matcher->end(status);
        match.text = toUTF8(matcher->group(status));
        match.utf16Start = static_cast<std::size_t>(start);
        // For "b" in "aé b", the match starts at UTF-16 unit 3; the piece before it takes 4 bytes
        // in UTF-8, so start is 4 and end is 5.
        match.start = advance(start);
        match.end = match.start + match.text.size();
        advance(end);
        for (std::int32_t g = 1; g <= matcher->groupCount(); ++g) {
            // A start of -1 means the group took no part, which is kept apart from a group that
            // matched the empty text.
            if (matcher->start(g, status) < 0)
                match.groups.emplace_back(std::nullopt);
            else
                match.groups.emplace_back(toUTF8(matcher->group(g, status)));
        }
        out.push_back(std::move(match));
    }
    return out;
}

std::string Pattern::replaceAll(std::string_view text, std::string_view replacement) const {
    auto replaced = replaceAllChecked(text, replacement);
    // When the matcher gives up, the caller gets the original text whole, not a partly replaced
    // one.
    return replaced ? std::move(*replaced) : std::string(text);
}

std::optional<std::string> Pattern::replaceAllChecked(std::string_view text,
                                                      std::string_view replacement) const {
    if (!impl_)
        return std::string(text);
    auto result = replaced(*impl_->pattern, unicode(text), unicode(replacement));
    if (!result)
        return std::nullopt;
    return toUTF8(*result);
}

// Order matters: with the rules "a" to "b" and then "b" to "c", "ab" becomes "bb" and then "cc".
std::string Pattern::replaceEach(std::string_view text, const std::vector<Rule>& rules) {
    icu::UnicodeString current = unicode(text);
    for (const auto& rule : rules) {
        if (rule.pattern == nullptr || !rule.pattern->impl_)
            continue;
        // The text is overwritten only by a completed replacement, so a failed rule passes its
        // input on to the next one.
        if (auto result = replaced(*rule.pattern->impl_->pattern, current, unicode(rule.replacement)))
            current = std::move(*result);
    }
    return toUTF8(current);
}

} // namespace zentrova::platform::text
