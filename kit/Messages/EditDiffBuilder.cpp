/*
 * Compares two texts line by line from the front and then from the back, and treats what lies
 * between as replaced. The output follows that order: shared prefix, removed lines, added lines,
 * shared suffix. From "a, b, c" to "a, x, c", one letter per line, it yields " a", "-b", "+x", "
 * c".
 */
#include "kit/Messages/EditDiffBuilder.hpp"

#include "platform/text/TextLines.hpp"

namespace zentrova::kit {

namespace {

/// The lines of a text (a CR LF pair ends a line too); no lines at all for the empty text.
std::vector<std::string_view> lines(std::string_view text) {
    if (text.empty())
        return {};
    return platform::text::lines(text);
}

// The separator goes before each line but the first, so the result has no line feed at its end.
void emit(std::string& out, bool& first, char mark, std::string_view line) {
    if (!first)
        out.push_back('\n');
    first = false;
    out.push_back(mark);
    out.append(line);
}

} // namespace

std::string EditDiffBuilder::diff(std::string_view oldText, std::string_view newText) {
    const auto oldLines = lines(oldText);
    const auto newLines = lines(newText);
    std::size_t prefix = 0;
    while (prefix < oldLines.size() && prefix < newLines.size() && oldLines[prefix] == newLines[prefix])
        ++prefix;
    std::size_t oldEnd = oldLines.size();
    std::size_t newEnd = newLines.size();
    // Stopping at the prefix keeps a line from being counted twice: from "a" to "a, a" the prefix
    // takes the only old line, and the second new one is shown as added.
    while (oldEnd > prefix && newEnd > prefix && oldLines[oldEnd - 1] == newLines[newEnd - 1]) {
        --oldEnd;
        --newEnd;
    }
    std::string out;
    out.reserve(oldText.size() + newText.size() + oldLines.size() + newLines.size());
    bool first = true;
    for (std::size_t i = 0; i < prefix; ++i)
        emit(out, first, ' ', oldLines[i]);
    for (std::size_t i = prefix; i < oldEnd; ++i)
        emit(out, first, '-', oldLines[i]);
    for (std::size_t i = prefix; i < newEnd; ++i)
        emit(out, first, '+', newLines[i]);
    for (std::size_t i = oldEnd; i < oldLines.size(); ++i)
        emit(out, first, ' ', oldLines[i]);
    return out;
}

std::string EditDiffBuilder::diff(const std::vector<EditPair>& editPairs) {
    std::string out;
    for (std::size_t i = 0; i < editPairs.size(); ++i) {
        // The separator depends on the index, so a pair with two empty texts still leaves an empty
        // line.
        if (i > 0)
            out.push_back('\n');
        out += diff(editPairs[i]);
    }
    return out;
}

std::string EditDiffBuilder::fullNewFile(std::string_view text) {
    auto all = lines(text);
    while (!all.empty() && all.back().empty())
        all.pop_back();
    std::string out;
    bool first = true;
    for (auto line : all)
        emit(out, first, '+', line);
    return out;
}

} // namespace zentrova::kit
