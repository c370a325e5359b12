/*
 * Rebuilds an arbitrary name into one that can be stored. sanitize normalizes it, keeps the last
 * path component, drops invisible characters and splits at the last dot; stem and extension are
 * then cleaned by separate rules, joined within the length limit and checked against the reserved
 * names. isSafe reruns sanitize and compares, while containsPathTraversal looks at the raw name
 * alone.
 */
#include "kit/FileSafety/ReceivedFileSaveName.hpp"

#include "platform/text/CharacterCategory.hpp"
#include "platform/text/SearchFolding.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace text = platform::text;

namespace {

// A string of nothing but underscores and hyphens becomes empty, which sanitizeStem replaces with
// the fallback.
std::string stripped(std::string s) {
    const auto first = s.find_first_not_of("_-");
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of("_-");
    return s.substr(first, last - first + 1);
}

std::string stripTrailing(std::string s) {
    const auto last = s.find_last_not_of("_-");
    return last == std::string::npos ? std::string() : s.substr(0, last + 1);
}

} // namespace

// Entries must be lower case, because sanitize looks up lower-case text.
const std::set<std::string, std::less<>>& ReceivedFileSaveName::reservedNames() {
    static const std::set<std::string, std::less<>> names = [] {
        std::set<std::string, std::less<>> n{"ds_store",
                                             "localized",
                                             "trashes",
                                             "spotlight-v100",
                                             "fseventsd",
                                             "temporaryitems",
                                             "documentrevisions-v100",
                                             "desktop.ini",
                                             "thumbs.db",
                                             "con",
                                             "prn",
                                             "aux",
                                             "nul"};
        for (int i = 1; i <= 9; ++i) {
            n.insert("com" + std::to_string(i));
            n.insert("lpt" + std::to_string(i));
        }
        return n;
    }();
    return names;
}

std::string ReceivedFileSaveName::sanitizeExtension(std::string_view extension) {
    std::string out;
    for (char c : text::lowercased(extension)) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (keep && out.size() < 10)
            out.push_back(c);
    }
    return out;
}

// Dots and blanks become underscores too: "my file (1)" turns into "my_file__1_" and, after
// trimming, "my_file__1".
std::string ReceivedFileSaveName::sanitizeStem(std::string_view stem) {
    std::u32string kept;
    for (char32_t c : text::codePoints(stem))
        kept.push_back(text::isLetterMarkOrNumber(c) || c == U'-' ? c : U'_');
    auto out = stripped(text::utf8(kept));
    return out.empty() ? std::string(fallback) : out;
}

std::string ReceivedFileSaveName::sanitize(std::string_view name) {
    std::string path = text::nfc(name);
    // Backslashes count as separators, so "C:\tmp\a.txt" keeps just "a.txt".
    std::replace(path.begin(), path.end(), '\\', '/');
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    const auto slash = path.rfind('/');
    const std::string component = slash == std::string::npos ? path : path.substr(slash + 1);

    std::u32string cleanPoints;
    // Removed before the stem is cleaned; otherwise a zero-width space would show up there as an
    // underscore.
    for (char32_t c : text::codePoints(component))
        if (!text::isControlOrFormat(c))
            cleanPoints.push_back(c);
    const auto clean = text::utf8(cleanPoints);

    std::string stem = clean;
    std::string extension;
    const auto dot = clean.rfind('.');
    // A dot at the start or end marks no extension: ".env" ends up as "env" and "notes." as
    // "notes".
    if (dot != std::string::npos && dot != 0 && dot + 1 < clean.size()) {
        extension = clean.substr(dot + 1);
        stem = clean.substr(0, dot);
    }
    extension = sanitizeExtension(extension);
    stem = sanitizeStem(stem);
    const std::string suffix = extension.empty() ? std::string() : "." + extension;
    const auto suffixLength = text::characterCount(suffix);
    // The stem pays for the excess so that the extension survives. With ".txt" it keeps 120 - 4 =
    // 116 characters; the longest suffix has 11, which leaves 109.
    if (text::characterCount(stem) + suffixLength > maxLength) {
        const auto keep = std::max<std::size_t>(maxLength > suffixLength ? maxLength - suffixLength : 0, 1);
        // The cut can expose an underscore or hyphen at the new end; the start was trimmed before.
        stem = stripTrailing(text::prefixCharacters(stem, keep));
        if (stem.empty())
            stem = std::string(fallback);
    }
    const auto lowerStem = text::lowercased(stem);
    // Both forms are needed: "con.txt" is caught by its stem, "desktop.ini" only with its suffix.
    // The underscore comes last because sanitizeStem would strip it, and the reserved names are
    // short enough to stay within the limit.
    if (reservedNames().contains(lowerStem) || reservedNames().contains(lowerStem + suffix))
        stem = "_" + stem;
    return stem + suffix;
}

bool ReceivedFileSaveName::isSafe(std::string_view name) {
    return sanitize(name) == text::nfc(name);
}

// Two dots inside a longer name, as in "a..b", are not reported.
bool ReceivedFileSaveName::containsPathTraversal(std::string_view name) {
    return name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
           name.find('\0') != std::string_view::npos || name == "." || name == "..";
}

} // namespace zentrova::kit
