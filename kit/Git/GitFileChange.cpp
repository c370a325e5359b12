/*
 * Interprets and presents one changed file: free state text becomes a State, a State becomes a
 * localised title, and the path yields a short name. The hash mixes the same four fields that
 * equality compares, so equal changes hash alike.
 */
#include "kit/Git/GitFileChange.hpp"

#include "kit/Localization/KitResources.hpp"
#include "kit/Models/HashMix.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

namespace text = platform::text;

GitFileChange::State GitFileChange::parseState(const std::optional<std::string>& given) {
    if (!given)
        return State::unknown;
    // Normalised once, so that " M" and "m" both meet the rules below as "m".
    const std::string s = text::lowercased(text::trim(*given, text::isSpaceOrNewline));
    if (s.empty())
        return State::unknown;
    const auto has = [&](std::string_view part) { return s.find(part) != std::string::npos; };
    // The first matching rule wins: a conflict outranks every other word in the text.
    if (has("conflict") || s == "u" || s == "uu")
        return State::conflicted;
    if (has("untracked") || s.starts_with("??"))
        return State::untracked;
    if (has("rename"))
        return State::renamed;
    // One-letter codes must match the whole text, since "d" also occurs in "added" and "modified".
    if (has("delete") || s == "d")
        return State::deleted;
    // Order decides mixed text: "added, modified" is read as added because this test comes before
    // the one for modified.
    if (has("add") || s == "a")
        return State::added;
    if (has("modif") || s == "m")
        return State::modified;
    return State::unknown;
}

std::string GitFileChange::title(State state, domain::ZVLanguage language) {
    switch (state) {
    case State::modified:
        return KitResources::tr(language, "已修改");
    case State::added:
        return KitResources::tr(language, "新增");
    case State::deleted:
        return KitResources::tr(language, "已删除");
    case State::renamed:
        return KitResources::tr(language, "已重命名");
    case State::untracked:
        return KitResources::tr(language, "未跟踪");
    case State::conflicted:
        return KitResources::tr(language, "有冲突");
    case State::unknown:
        // Leaves the switch for the neutral title that a value outside the enum would get too.
        break;
    }
    return KitResources::tr(language, "已改动");
}

std::string GitFileChange::displayName() const {
    std::string_view rest = path;
    // "src/app/" becomes "src/app" and then "app". The size test stops at one character, so "///"
    // ends as "/", which is returned whole because nothing follows its slash.
    while (rest.size() > 1 && rest.back() == '/')
        rest.remove_suffix(1);
    if (rest == "/")
        return std::string(rest);
    const auto slash = rest.rfind('/');
    return std::string(slash == std::string_view::npos ? rest : rest.substr(slash + 1));
}

std::size_t GitFileChange::hash() const {
    std::size_t h = 0;
    records::hashMixValue(h, path);
    records::hashMixValue(h, added);
    records::hashMixValue(h, removed);
    records::hashMixValue(h, static_cast<int>(state));
    return h;
}

} // namespace zentrova::kit
