/*
 * Copies the stretches between path matches unchanged and puts each match's last component in its
 * place, so "see /usr/lib/a.so now" becomes "see a.so now". The pattern is built on first use and
 * shared afterwards; if it does not compile, the process logs a fault and aborts.
 */
#include "kit/Messages/PathRedactor.hpp"

#include "platform/Log.hpp"
#include "platform/text/Pattern.hpp"

#include <cstdlib>

namespace zentrova::kit {

const platform::text::Pattern& PathRedactor::regex() {
    static const platform::text::Pattern pattern = [] {
        platform::text::Pattern compiled(R"((?<![\w:/])(~?/[\w.@%+\-]+(?:/[\w.@%+\-]+)*))");
        if (!compiled.isValid()) {
            platform::Logger(platform::logSubsystem, "export").fault("the path pattern does not compile");
            std::abort();
        }
        return compiled;
    }();
    return pattern;
}

std::string PathRedactor::redact(std::string_view text) {
    if (text.find('/') == std::string_view::npos)
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (const auto& match : regex().allMatches(text)) {
        out.append(text.substr(copied, match.start - copied));
        out += fileName(match.text);
        copied = match.end;
    }
    out.append(text.substr(copied));
    return out;
}

std::string PathRedactor::fileName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return std::string(path);
    const auto last = path.substr(slash + 1);
    return std::string(last.empty() ? path : last);
}

} // namespace zentrova::kit
