#pragma once
// The one rule by which every surface names a session: raw text that was never meant as a title (a
// first prompt, an agent-written title, a summary line) becomes a short one-line title or is rejected;
// titles are cut to a width budget; the best candidate of a session is chosen, with a fallback made
// from its folder. Pure functions, callable from any thread.

#include "platform/WireEnum.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct SessionTitleRules {
    /// Title width units: a character from U+2E80 up counts 1.0, any other 0.625, so 20 CJK or 32
    /// Latin characters fill it.
    static constexpr double budget = 20.0;

    /// Where a resolved title came from.
    enum class Origin { custom, aiTitle, summary, firstPrompt, fallback };
    static constexpr auto originNames = platform::makeWireTable<Origin>(
        std::pair{Origin::custom, "custom"}, std::pair{Origin::aiTitle, "aiTitle"},
        std::pair{Origin::summary, "summary"}, std::pair{Origin::firstPrompt, "firstPrompt"},
        std::pair{Origin::fallback, "fallback"});

    using Date = std::chrono::system_clock::time_point;

    /// Everything known about a session's naming.
    struct Input {
        /// A title the user set; wins over everything.
        std::optional<std::string> customTitle;
        std::optional<std::string> aiTitle;
        std::optional<std::string> summary;
        /// A title from an older source, which may begin with a terminal prefix.
        std::optional<std::string> legacyTitle;
        std::optional<std::string> firstUserText;
        /// The session's working directory.
        std::optional<std::string> path;
        /// The time shown in a fallback title.
        std::optional<Date> date;
    };

    struct Resolved {
        std::string title;
        Origin origin = Origin::fallback;
        friend bool operator==(const Resolved&, const Resolved&) = default;
    };

    /// The title made from `text`, or nothing when it is missing, empty or not title material.
    static std::optional<std::string> clean(const std::optional<std::string>& text);
    static std::string truncate(std::string_view text) { return truncate(text, budget); }
    /// `text` unchanged when its width fits `widthBudget`, else a cut text ending in "…".
    static std::string truncate(std::string_view text, double widthBudget);
    /// A one-line preview of a reply (its last meaningful sentence) cut to `limit` width units.
    static std::optional<std::string> preview(const std::optional<std::string>& text, double limit);
    /// Split at every white-space character, empty pieces dropped, joined with single spaces.
    static std::string collapse(std::string_view text);

    /// The session's title and where it came from; `noPathTitle` stands in when there is no folder.
    static Resolved resolve(const Input& input, std::string_view noPathTitle);
    static std::string fallbackTitle(const std::optional<std::string>& folder,
                                     const std::optional<Date>& date, std::string_view noPathTitle);
    static bool isPlaceholder(std::string_view title, const std::optional<std::string>& folder);
    static bool isFallbackTitle(std::string_view title);
    /// The last component of a path; nothing for an absent path, "/" or "~".
    static std::optional<std::string> folderName(const std::optional<std::string>& path);
};

} // namespace zentrova::kit
