#include "kit/Inject/TerminalScreenSnapshotBuilder.hpp"

#include "kit/Inject/TerminalInject.hpp"
#include "kit/Messages/MessageNormalizer.hpp"
#include "platform/text/Text.hpp"

#include <vector>

namespace zentrova::kit {

namespace {

std::string lineFeedsOnly(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool isSpaceOrTabOnly(char32_t c) {
    return c == U' ' || c == U'\t';
}

bool isBlankLine(std::string_view line) {
    return platform::text::trim(line, platform::text::isSpaceOrTab).empty();
}

} // namespace

TerminalScreenSnapshot TerminalScreenSnapshotBuilder::make(const std::optional<std::string>& screen,
                                                           TerminalInjectState state,
                                                           platform::Clock::WallTime capturedAt,
                                                           int maxLines) {
    std::string clean =
        MessageNormalizer::stripControlCharacters(lineFeedsOnly(screen.value_or(std::string())));
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        auto end = clean.find('\n', start);
        std::string_view line =
            std::string_view(clean).substr(start, end == std::string::npos ? end : end - start);
        lines.push_back(platform::text::trimEnd(line, isSpaceOrTabOnly));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::size_t first = 0;
    while (first < lines.size() && isBlankLine(lines[first]))
        ++first;
    std::size_t last = lines.size();
    while (last > first && isBlankLine(lines[last - 1]))
        --last;

    const std::size_t count = last - first;
    const std::size_t limit = maxLines < 0 ? 0 : static_cast<std::size_t>(maxLines);
    const std::size_t from = count > limit ? last - limit : first;
    std::string text;
    for (std::size_t i = from; i < last; ++i) {
        if (i > from)
            text += '\n';
        text += lines[i];
    }
    return TerminalScreenSnapshot{.text = std::move(text),
                                  .capturedAt = TerminalInject::nowMilliseconds(capturedAt),
                                  .truncated = count > limit,
                                  .state = state};
}

} // namespace zentrova::kit
