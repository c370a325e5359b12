#include "app/Screen/WorkingLines.hpp"

#include "app/Screen/ScreenText.hpp"

namespace zentrova::app {

std::vector<std::string> workingLines(std::string_view screen, std::size_t keep) {
    std::vector<std::string> lines;
    for (const auto& piece : screentext::splitLines(screen)) {
        std::string line = screentext::trimAsciiBlanks(screentext::withoutCR(piece));
        if (!line.empty())
            lines.push_back(std::move(line));
    }
    if (lines.size() > keep)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(keep));
    return lines;
}

bool endsLikeShellPrompt(std::string_view line) {
    char32_t c = screentext::lastScalar(line).value;
    return c == U'%' || c == U'$' || c == U'#';
}

} // namespace zentrova::app
