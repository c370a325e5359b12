#include "kit/Inject/TerminalInjectChoice.hpp"

#include "kit/Inject/TerminalInject.hpp"
#include "kit/Inject/TerminalInjectJson.hpp"
#include "kit/Inject/TerminalInjectRequest.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>

namespace zentrova::kit {

namespace json = platform::json;

std::string TerminalInjectChoice::makeID(const std::optional<std::string>& header, std::string_view question,
                                         const std::vector<std::string>& labels) {
    return TerminalInject::stableID({header.value_or(std::string()), question}, labels);
}

std::optional<std::string> TerminalInjectChoice::stepHeader(const std::optional<std::string>& step,
                                                            const std::optional<std::string>& header) {
    if (!step || step->empty())
        return header;
    std::string text = KitResources::tr("第 %@ 题", {TextArgument(*step)});
    if (header && !header->empty())
        return text + " · " + *header;
    return text;
}

const TerminalInjectChoiceOption* TerminalInjectChoice::customOption() const {
    auto it = std::find_if(options.begin(), options.end(), [](const auto& o) { return o.custom(); });
    return it == options.end() ? nullptr : &*it;
}

const TerminalInjectChoiceOption* TerminalInjectChoice::chatOption() const {
    auto it = std::find_if(options.begin(), options.end(), [](const auto& o) { return o.chat(); });
    return it == options.end() ? nullptr : &*it;
}

std::vector<TerminalInjectChoiceOption> TerminalInjectChoice::fixedOptions() const {
    std::vector<TerminalInjectChoiceOption> out;
    for (const auto& o : options)
        if (!o.custom() && !o.chat())
            out.push_back(o);
    return out;
}

AgentQuestion TerminalInjectChoice::agentQuestion() const {
    AgentQuestion q;
    q.id = id;
    q.header = stepHeader(step, header);
    q.question = question;
    std::vector<AgentQuestionOption> list;
    for (const auto& o : fixedOptions())
        list.push_back(AgentQuestionOption{.label = o.label, .description = o.detail});
    q.options = std::move(list);
    q.multiSelect = multiSelect;
    q.allowCustom = allowsCustom();
    q.required = true;
    return q;
}

std::optional<TerminalInjectRequest>
TerminalInjectChoice::answerRequest(const std::vector<std::string>& optionLabels,
                                    const std::optional<std::string>& custom,
                                    platform::Clock::WallTime now) const {
    std::string typed =
        platform::text::trim(custom.value_or(std::string()), platform::text::isSpaceOrNewline);
    std::vector<std::string> picked;
    for (const auto& o : fixedOptions())
        if (std::find(optionLabels.begin(), optionLabels.end(), o.label) != optionLabels.end())
            picked.push_back(o.digit);

    const auto* customChoice = customOption();
    if (!typed.empty() && customChoice != nullptr) {
        std::vector<std::string> digits = multiSelect ? picked : std::vector<std::string>{};
        digits.push_back(customChoice->digit);
        return TerminalInjectRequest::choiceAnswer(*this, std::move(digits), typed, now);
    }
    if (picked.empty() || (picked.size() > 1 && !multiSelect))
        return std::nullopt;
    return TerminalInjectRequest::choiceAnswer(*this, std::move(picked), std::nullopt, now);
}

std::optional<TerminalInjectRequest> TerminalInjectChoice::chatRequest(platform::Clock::WallTime now) const {
    if (chatOption() == nullptr)
        return std::nullopt;
    // The chat option's digit is not sent: the computer finds the chat option on screen itself.
    auto request = TerminalInjectRequest::choiceAnswer(*this, {}, std::nullopt, now);
    request.choiceChat = true;
    return request;
}

void to_json(platform::Json& j, const TerminalInjectChoice& v) {
    j = platform::Json{
        {"id", v.id}, {"question", v.question}, {"options", v.options}, {"multiSelect", v.multiSelect}};
    inject_json::putOptional(j, "header", v.header);
    inject_json::putOptional(j, "step", v.step);
}

void from_json(const platform::Json& j, TerminalInjectChoice& v) {
    json::requireObject(j, "terminal choice");
    TerminalInjectChoice out;
    out.id = json::requiredString(j, "id");
    out.header = json::optionalString(j, "header");
    out.question = json::requiredString(j, "question");
    out.options =
        inject_json::decodeList<TerminalInjectChoiceOption>(inject_json::requiredArray(j, "options"));
    out.multiSelect = json::requiredBool(j, "multiSelect");
    out.step = json::optionalString(j, "step");
    v = std::move(out);
}

} // namespace zentrova::kit
