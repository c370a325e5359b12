#include "kit/Files/PhoneFileReceiptMatcher.hpp"

#include "platform/text/CharacterCategory.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

namespace text = platform::text;

std::string PhoneFileReceiptMatcher::cliSafeName(std::string_view name) {
    const auto normalised = text::nfc(name);
    const auto slash = normalised.rfind('/');
    const std::string component = slash == std::string::npos ? normalised : normalised.substr(slash + 1);
    const auto dot = component.rfind('.');
    std::string rawExtension = dot == std::string::npos ? std::string() : component.substr(dot + 1);
    std::string extension;
    for (char c : text::lowercased(rawExtension))
        if (((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) && extension.size() < 10)
            extension.push_back(c);
    const std::string base = rawExtension.empty() ? component : component.substr(0, dot);
    std::u32string kept;
    for (char32_t c : text::codePoints(base))
        kept.push_back(text::isLetterOrMark(c) || text::isDecimalDigit(c) || c == U'-' ? c : U'_');
    auto result = text::utf8(kept);
    const auto first = result.find_first_not_of("_-");
    result = first == std::string::npos ? std::string() : result.substr(first);
    const auto last = result.find_last_not_of("_-");
    result = last == std::string::npos ? std::string() : result.substr(0, last + 1);
    result = text::prefixCharacters(result, 80);
    if (result.empty())
        result = "file";
    if (!extension.empty())
        result += "." + extension;
    return result;
}

} // namespace zentrova::kit
