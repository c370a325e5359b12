#include "app/Screen/TerminalCursorAnalysis.hpp"

#include "app/Screen/ScreenText.hpp"
#include "app/Screen/TerminalScreenClassifier.hpp"
#include "platform/text/Text.hpp"

#include <vector>

namespace zentrova::app {

namespace st = screentext;

namespace {

struct Box {
    std::vector<std::u16string> rows;
    std::vector<std::size_t> starts;
    std::size_t top = 0;
    std::size_t bottom = 0;
};

std::u16string utf16(std::string_view text) {
    std::u16string out;
    for (char32_t c : platform::text::codePoints(text)) {
        if (c > 0xFFFF) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::optional<Box> findBox(const TerminalCursorReading& reading) {
    Box box;
    std::vector<std::size_t> rules;
    std::size_t offset = 0;
    for (const auto& line : st::splitLines(st::withoutCR(reading.text))) {
        if (TerminalScreenClassifier::isRule(st::trimSpaces(line)))
            rules.push_back(box.rows.size());
        box.starts.push_back(offset);
        box.rows.push_back(utf16(line));
        offset += box.rows.back().size() + 1;
    }
    if (rules.size() < 2)
        return std::nullopt;
    box.top = rules[rules.size() - 2];
    box.bottom = rules.back();
    return box;
}

bool isPaddingUnit(char16_t u) {
    return u == u' ' || u == u'\u00A0';
}

} // namespace

std::string TerminalCursorAnalysis::normalized(std::string_view text) {
    std::vector<std::string> lines;
    for (const auto& line : st::splitLines(st::withoutCR(text)))
        lines.push_back(line);
    for (auto& line : lines) {
        while (!line.empty()) {
            st::Scalar last = st::lastScalar(line);
            if (last.value != U' ' && last.value != U'\t' && last.value != U'\u00A0')
                break;
            line.resize(line.size() - last.length);
        }
    }
    std::size_t first = 0;
    while (first < lines.size() && lines[first].empty())
        ++first;
    std::size_t end = lines.size();
    while (end > first && lines[end - 1].empty())
        --end;
    return st::join(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(first),
                                             lines.begin() + static_cast<std::ptrdiff_t>(end)),
                    "\n");
}

std::optional<bool> TerminalCursorAnalysis::cursorAtBoxTextStart(const TerminalCursorReading& reading) {
    auto box = findBox(reading);
    if (!box)
        return std::nullopt;
    std::size_t r = box->top + 1;
    if (r == box->bottom)
        return std::nullopt;
    const std::u16string& row = box->rows[r];
    if (row.empty() || row[0] != u'\u276F' || row.size() < 2)
        return std::nullopt;
    std::size_t m = 1;
    while (m < row.size() && isPaddingUnit(row[m]))
        ++m;
    if (m == row.size())
        return std::nullopt;
    std::size_t start = box->starts[r] + m;
    if (reading.caret == start)
        return true;
    if (reading.caret > start)
        return false;
    return std::nullopt;
}

std::optional<bool> TerminalCursorAnalysis::cursorAtBoxEnd(const TerminalCursorReading& reading) {
    auto box = findBox(reading);
    if (!box || box->bottom == box->top + 1)
        return std::nullopt;
    std::size_t r = box->bottom - 1;
    const std::u16string& row = box->rows[r];
    std::size_t s = box->starts[r];
    std::size_t t = row.size();
    std::size_t h = t;
    while (h > 0 && (row[h - 1] == u'\t' || isPaddingUnit(row[h - 1])))
        --h;
    std::size_t m = (!row.empty() && row[0] == u'\u276F' && h <= 1) ? 1 : h;
    if (reading.caret < s)
        return false;
    if (reading.caret > s + t)
        return std::nullopt;
    return reading.caret >= s + m;
}

} // namespace zentrova::app
