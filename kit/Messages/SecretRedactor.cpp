#include "kit/Messages/SecretRedactor.hpp"

#include "platform/Log.hpp"
#include "platform/text/Pattern.hpp"

#include <algorithm>
#include <cstdlib>

namespace zentrova::kit {

namespace {

using Rules = std::vector<std::pair<platform::text::Pattern, std::string>>;

Rules compileRules() {
    const std::string masked(SecretRedactor::mask);
    const std::pair<const char*, std::string> sources[] = {
        // A model provider's secret keys.
        {R"(\bsk-[A-Za-z0-9]{16,}\b)", masked},
        // A code-hosting service's access tokens: personal, OAuth, user, server and refresh.
        {R"(\b(?:ghp|gho|ghu|ghs|ghr)_[A-Za-z0-9]{20,}\b)", masked},
        // A cloud provider's access key ids.
        {R"(\bAKIA[0-9A-Z]{16}\b)", masked},
        // JSON web tokens.
        {R"(\beyJ[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,}\b)", masked},
        {R"((?i)\b(Bearer)\s+[A-Za-z0-9._\-]{8,})", "$1 " + masked},
        {R"((?i)\b(api[_-]?key|access[_-]?token|auth[_-]?token|secret|password|passwd)\b(\s*[:=]\s*)["']?[A-Za-z0-9._\-]{6,}["']?)",
         "$1$2" + masked},
    };
    Rules rules;
    for (const auto& [source, replacement] : sources) {
        platform::text::Pattern pattern(source);
        if (!pattern.isValid()) {
            platform::Logger(platform::logSubsystem, "export").fault("a secret pattern does not compile");
            std::abort();
        }
        rules.emplace_back(std::move(pattern), replacement);
    }
    return rules;
}

/// What each rule's match must hold, in the rules' order: a text without any of them cannot match the
/// rule, and no rule's replacement brings one in. Empty: the rule always runs.
struct RequiredText {
    std::vector<std::string_view> anyOf;
    bool caseless = false;
};

const std::vector<RequiredText>& requiredTexts() {
    static const std::vector<RequiredText> texts{
        {{"sk-"}}, {{"ghp_", "gho_", "ghu_", "ghs_", "ghr_"}}, {{"AKIA"}}, {{"eyJ"}}, {{"bearer"}, true}, {},
    };
    return texts;
}

bool containsCaseless(std::string_view text, std::string_view lowerNeedle) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::search(text.begin(), text.end(), lowerNeedle.begin(), lowerNeedle.end(),
                       [&lower](char a, char b) { return lower(a) == b; }) != text.end();
}

bool mayMatch(std::string_view text, const RequiredText& required) {
    if (required.anyOf.empty())
        return true;
    return std::any_of(required.anyOf.begin(), required.anyOf.end(), [&](std::string_view needle) {
        return required.caseless ? containsCaseless(text, needle)
                                 : text.find(needle) != std::string_view::npos;
    });
}

} // namespace

const Rules& SecretRedactor::regexes() {
    static const Rules rules = compileRules();
    return rules;
}

std::string SecretRedactor::redact(std::string_view text) {
    const auto& rules = regexes();
    const auto& required = requiredTexts();
    std::vector<platform::text::Pattern::Rule> run;
    for (std::size_t i = 0; i < rules.size(); ++i)
        if (mayMatch(text, required[i]))
            run.push_back({&rules[i].first, rules[i].second});
    if (run.empty())
        return std::string(text);
    return platform::text::Pattern::replaceEach(text, run);
}

} // namespace zentrova::kit
