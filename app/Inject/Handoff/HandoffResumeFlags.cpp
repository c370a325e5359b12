#include "app/Inject/Handoff/HandoffResumeFlags.hpp"

#include "platform/text/Text.hpp"

#include <algorithm>

namespace zentrova::app {

namespace {

std::vector<std::string> pieces(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool contains(const std::vector<std::string>& set, std::string_view word) {
    return std::find(set.begin(), set.end(), word) != set.end();
}

} // namespace

const std::vector<std::string>& HandoffResumeFlags::valueFlags() {
    static const std::vector<std::string> flags{"--model", "--permission-mode", "--effort"};
    return flags;
}

const std::vector<std::string>& HandoffResumeFlags::booleanFlags() {
    static const std::vector<std::string> flags{
        "--dangerously-skip-permissions", "--allow-dangerously-skip-permissions", "--chrome", "--no-chrome"};
    return flags;
}

bool HandoffResumeFlags::isPlainValue(std::string_view value) {
    if (value.empty() || value.front() == '-')
        return false;
    for (char32_t c : platform::text::codePoints(value)) {
        bool allowed = platform::text::isAlphabetic(c) || platform::text::isNumeric(c) || c == U'.' ||
                       c == U'_' || c == U':' || c == U'-' || c == U'[' || c == U']';
        if (!allowed)
            return false;
    }
    return true;
}

std::vector<std::string> HandoffResumeFlags::safe(std::string_view command) {
    auto words = pieces(command);
    std::vector<std::string> out;
    if (words.size() < 2)
        return out;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (contains(booleanFlags(), word)) {
            out.push_back(word);
        } else if (contains(valueFlags(), word)) {
            if (i + 1 < words.size() && isPlainValue(words[i + 1])) {
                out.push_back(word);
                out.push_back(words[i + 1]);
                ++i;
            }
        } else if (auto equals = word.find('='); equals != std::string::npos) {
            std::string flag = word.substr(0, equals);
            std::string value = word.substr(equals + 1);
            if (contains(valueFlags(), flag) && isPlainValue(value)) {
                out.push_back(flag);
                out.push_back(value);
            }
        }
    }
    return out;
}

} // namespace zentrova::app
