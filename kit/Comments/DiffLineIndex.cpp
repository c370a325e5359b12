/*
 * Splits a diff at newlines, classifies each line by its prefix and numbers it with two running
 * counters, one per side. A hunk header sets both counters through hunkStarts(), and code lines
 * then use and advance the counters of the sides they belong to. The numbers depend on all earlier
 * lines, so lines() must walk the diff from the top.
 */
#include "kit/Comments/DiffLineIndex.hpp"

#include "platform/HashMix.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <limits>

namespace zentrova::kit {

namespace {

// Bounds both what leadingNumber() accepts and where advance() stops.
constexpr std::int64_t lineCounterMax = std::numeric_limits<std::int64_t>::max();

constexpr std::string_view fileHeaderPrefixes[] = {
    "diff ",    "index ",           "---",         "+++",       "new file",  "deleted file", "old mode",
    "new mode", "similarity index", "rename from", "rename to", "copy from", "copy to",      "Binary files"};

// The order of tests matters: the file header prefixes come before the single-character markers,
// or "+++ b/x" would count as an addition. An empty line counts as context, which keeps the
// numbers in step when a blank line arrives without its leading space.
DiffLineKind classify(std::string_view line) {
    if (line.starts_with("@@"))
        return DiffLineKind::hunkHeader;
    for (std::string_view prefix : fileHeaderPrefixes)
        if (line.starts_with(prefix))
            return DiffLineKind::fileHeader;
    if (line.starts_with('\\'))
        return DiffLineKind::meta;
    if (line.starts_with('+'))
        return DiffLineKind::addition;
    if (line.starts_with('-'))
        return DiffLineKind::deletion;
    if (line.empty() || line.starts_with(' '))
        return DiffLineKind::context;
    return DiffLineKind::other;
}

/// A counter moves on by one line but stops at the largest line number, so a hunk header that starts
/// near the top of the range cannot make the next line's number wrap.
void advance(std::int64_t& counter) {
    if (counter < lineCounterMax)
        ++counter;
}

/// The old and new start numbers of a hunk header, when both can be read.
std::optional<std::pair<std::int64_t, std::int64_t>> hunkStarts(std::string_view line) {
    // "@@ -12,3 +15,4 @@" gives 12 and 15, since leadingNumber() stops at the comma. The plus is
    // searched for only after the minus. If either number fails, neither is returned and the
    // caller's counters keep their values.
    const auto minus = line.find('-');
    if (minus == std::string_view::npos)
        return std::nullopt;
    const auto plus = line.find('+', minus + 1);
    if (plus == std::string_view::npos)
        return std::nullopt;
    auto oldStart = DiffLineIndex::leadingNumber(line.substr(minus + 1));
    auto newStart = DiffLineIndex::leadingNumber(line.substr(plus + 1));
    if (!oldStart || !newStart)
        return std::nullopt;
    return std::pair{*oldStart, *newStart};
}

} // namespace

DiffCommentAnchor::DiffCommentAnchor(DiffSide side_, std::int64_t line_)
    : side(side_)
    , line(std::max<std::int64_t>(line_, 1)) {}

// Covers the same two fields as operator==, so equal anchors hash alike.
std::size_t DiffCommentAnchor::hash() const {
    return platform::hashFields(std::string(DiffSides::rawValue(side)), line);
}

std::optional<std::int64_t> DiffDisplayLine::gutterNumber() const {
    switch (kind) {
    case DiffLineKind::addition:
    case DiffLineKind::context:
        return newLine ? newLine : oldLine;
    case DiffLineKind::deletion:
        return oldLine;
    default:
        return std::nullopt;
    }
}

std::optional<std::int64_t> DiffLineIndex::leadingNumber(std::string_view text) {
    namespace t = platform::text;
    // The run is of numeric characters in the Unicode sense; only an all-ASCII run converts.
    std::size_t end = 0;
    bool asciiOnly = true;
    while (end < text.size()) {
        const char32_t c = t::firstCodePoint(text.substr(end));
        if (!t::isNumeric(c))
            break;
        // A non-ASCII numeric character does not end the run but spoils it, so "12" followed by
        // one yields nothing instead of 12.
        asciiOnly = asciiOnly && c >= U'0' && c <= U'9';
        end += t::utf8(c).size();
    }
    if (end == 0 || !asciiOnly)
        return std::nullopt;
    std::int64_t value = 0;
    for (char digit : text.substr(0, end)) {
        const int d = digit - '0';
        // Tests for overflow before multiplying. At the limit 9223372036854775807, the value
        // 922337203685477580 still takes a 7, but with an 8 the bound drops to 922337203685477579
        // and the number is refused.
        if (value > (lineCounterMax - d) / 10)
            return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

// After "@@ -4,2 +4,2 @@", the lines " a", "-b" and "+c" become old 4 and new 4, old 5, and new 5.
// The pieces are views into `diff`, but the result owns copies of its text.
std::vector<DiffDisplayLine> DiffLineIndex::lines(std::string_view diff) {
    std::vector<DiffDisplayLine> out;
    if (diff.empty())
        return out;
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const auto feed = diff.find('\n', start);
        if (feed == std::string_view::npos) {
            pieces.push_back(diff.substr(start));
            break;
        }
        pieces.push_back(diff.substr(start, feed - start));
        start = feed + 1;
    }
    // A closing newline leaves one empty piece that is no line of the diff. Only that one goes:
    // "a\n\n" keeps "a" and one blank line. The split yields at least one piece, so back() is
    // valid.
    if (pieces.back().empty())
        pieces.pop_back();

    std::int64_t nextOld = 0;
    std::int64_t nextNew = 0;
    out.reserve(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string_view raw = pieces[i];
        DiffDisplayLine line{.id = static_cast<std::int64_t>(i),
                             .text = std::string(raw),
                             .kind = classify(raw),
                             .oldLine = std::nullopt,
                             .newLine = std::nullopt,
                             .content = std::string(raw),
                             .anchor = std::nullopt};
        switch (line.kind) {
        case DiffLineKind::hunkHeader:
            if (auto starts = hunkStarts(raw)) {
                nextOld = starts->first;
                nextNew = starts->second;
            }
            break;
        case DiffLineKind::addition:
            line.newLine = nextNew;
            line.anchor = DiffCommentAnchor(DiffSide::new_, nextNew);
            line.content = std::string(raw.substr(1));
            advance(nextNew);
            break;
        case DiffLineKind::deletion:
            line.oldLine = nextOld;
            line.anchor = DiffCommentAnchor(DiffSide::old, nextOld);
            line.content = std::string(raw.substr(1));
            advance(nextOld);
            break;
        case DiffLineKind::context:
            // A counter at 0 means the side has no line here, as before the first hunk or after
            // "-0,0". Such a side gets no number, and context lines leave its counter at 0.
            if (nextOld >= 1)
                line.oldLine = nextOld;
            if (nextNew >= 1)
                line.newLine = nextNew;
            // Context exists on both sides, but its anchor prefers the new one, so a comment there
            // is stored with the new number. With both counters at 0 the line cannot be commented.
            if (nextNew >= 1)
                line.anchor = DiffCommentAnchor(DiffSide::new_, nextNew);
            else if (nextOld >= 1)
                line.anchor = DiffCommentAnchor(DiffSide::old, nextOld);
            line.content = raw.empty() ? std::string() : std::string(raw.substr(1));
            if (nextOld >= 1)
                advance(nextOld);
            if (nextNew >= 1)
                advance(nextNew);
            break;
        case DiffLineKind::fileHeader:
        case DiffLineKind::meta:
        case DiffLineKind::other:
            break;
        }
        out.push_back(std::move(line));
    }
    return out;
}

} // namespace zentrova::kit
