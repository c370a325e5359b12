#include "kit/Inject/TerminalSelectionMenu.hpp"

#include "kit/Inject/TerminalInject.hpp"
#include "kit/Inject/TerminalInjectJson.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

namespace json = platform::json;
using Action = TerminalMenuRequest::Action;

std::string TerminalSelectionMenu::makeID(std::string_view title, Kind kind,
                                          const std::vector<std::string>& labels) {
    return TerminalInject::stableID({title, terminalSelectionMenuKindNames.name(kind)}, labels);
}

std::optional<int> TerminalSelectionMenu::cursorIndex() const {
    std::optional<int> found;
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (!options[i].isCursor)
            continue;
        if (found)
            return std::nullopt;
        found = static_cast<int>(i);
    }
    return found;
}

std::optional<TerminalInjectRequest>
TerminalSelectionMenu::optionRequest(int index, platform::Clock::WallTime now) const {
    if (index < 0 || static_cast<std::size_t>(index) >= options.size() || kind == Kind::textInput)
        return std::nullopt;
    return TerminalInjectRequest::menuAnswer(*this, Action::option, index, std::nullopt, now);
}

std::optional<TerminalInjectRequest> TerminalSelectionMenu::textRequest(const std::string& text,
                                                                        platform::Clock::WallTime now) const {
    if (kind != Kind::textInput || platform::text::trim(text, platform::text::isSpaceOrNewline).empty())
        return std::nullopt;
    return TerminalInjectRequest::menuAnswer(*this, Action::text, std::nullopt, text, now);
}

std::optional<TerminalInjectRequest>
TerminalSelectionMenu::cancelRequest(platform::Clock::WallTime now) const {
    if (!allowsCancel)
        return std::nullopt;
    return TerminalInjectRequest::menuAnswer(*this, Action::cancel, std::nullopt, std::nullopt, now);
}

void to_json(platform::Json& j, const TerminalSelectionMenu& v) {
    j = platform::Json{{"id", v.id},
                       {"title", v.title},
                       {"titleTruncated", v.titleTruncated},
                       {"kind", std::string(terminalSelectionMenuKindNames.name(v.kind))},
                       {"options", v.options},
                       {"numbersSelect", v.numbersSelect},
                       {"allowsCancel", v.allowsCancel}};
}

void from_json(const platform::Json& j, TerminalSelectionMenu& v) {
    json::requireObject(j, "terminal selection menu");
    TerminalSelectionMenu out;
    out.id = json::requiredString(j, "id");
    out.title = json::requiredString(j, "title");
    out.titleTruncated = json::requiredBool(j, "titleTruncated");
    out.kind = inject_json::requiredEnum(j, "kind", terminalSelectionMenuKindNames);
    out.options = inject_json::decodeList<TerminalMenuOption>(inject_json::requiredArray(j, "options"));
    out.numbersSelect = json::requiredBool(j, "numbersSelect");
    out.allowsCancel = json::requiredBool(j, "allowsCancel");
    v = std::move(out);
}

} // namespace zentrova::kit
