#include "kit/Messages/SecretRedactor.hpp"

#include "platform/Log.hpp"
#include "platform/text/Pattern.hpp"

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

} // namespace

const Rules& SecretRedactor::regexes() {
    static const Rules rules = compileRules();
    return rules;
}

std::string SecretRedactor::redact(std::string_view text) {
    std::string out(text);
    for (const auto& [pattern, replacement] : regexes())
        out = pattern.replaceAll(out, replacement);
    return out;
}

} // namespace zentrova::kit
