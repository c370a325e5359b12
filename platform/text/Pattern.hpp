#pragma once
// A compiled regular expression with ICU syntax and semantics over UTF-8 texts: Unicode-aware \w, \s
// and \b, "^" and "$" at the ends of the whole text only. A pattern that does not compile never
// matches and leaves every replacement a no-op. Compiled patterns are immutable and may be shared
// between threads.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::platform::text {

class Pattern {
public:
    /// One match: the whole text matched and each capture group (nothing for a group that did not take
    /// part), with where the match begins and ends in the UTF-8 text and where it begins in UTF-16 units.
    struct Match {
        std::string text;
        std::vector<std::optional<std::string>> groups;
        std::size_t start = 0;
        std::size_t end = 0;
        std::size_t utf16Start = 0;
    };

    explicit Pattern(std::string_view pattern, bool caseInsensitive = false);

    bool isValid() const { return impl_ != nullptr; }
    /// Whether the pattern finds a match anywhere in `text`.
    bool find(std::string_view text) const;
    std::optional<Match> firstMatch(std::string_view text) const;
    std::vector<Match> allMatches(std::string_view text) const;
    /// Every non-overlapping match replaced by `replacement`, in which "$1", "$2" insert groups.
    std::string replaceAll(std::string_view text, std::string_view replacement) const;
    /// As `replaceAll`, but nothing when the matcher gives up before the end of the text (its
    /// backtracking store is bounded, so a text of megabytes can exhaust it). Redaction uses this:
    /// a text it could not search whole must not pass as searched.
    std::optional<std::string> replaceAllChecked(std::string_view text, std::string_view replacement) const;

    /// One rule of `replaceEach`: every match of `pattern` replaced by `replacement` ("$1" and the
    /// like insert groups).
    struct Rule {
        const Pattern* pattern = nullptr;
        std::string_view replacement;
    };
    /// The rules applied one after the other, each over what the rules before it left, as a run of
    /// `replaceAll` calls would do it, with the text converted to the matcher's form and back once for
    /// the whole run. A rule whose matcher gives up before the end leaves the text as it found it.
    static std::string replaceEach(std::string_view text, const std::vector<Rule>& rules);

private:
    std::vector<Match> collect(std::string_view text, std::size_t limit) const;

    struct Impl;
    std::shared_ptr<const Impl> impl_;
};

} // namespace zentrova::platform::text
