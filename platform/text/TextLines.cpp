/*
 * Splits a text at its LFs in one pass without copying: "a\r\nb\n" gives "a", "b" and a last "".
 */
#include "platform/text/TextLines.hpp"

namespace zentrova::platform::text {

std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const auto lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        std::size_t end = lf;
        // The test against `start` keeps an empty line from looking back past its own beginning.
        if (end > start && text[end - 1] == '\r')
            --end;
        out.push_back(text.substr(start, end - start));
        start = lf + 1;
    }
}

} // namespace zentrova::platform::text
