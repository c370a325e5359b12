/*
 * Picks the proposed commit message. The trimmed title is what gets tested, so one made only of
 * spaces or line breaks falls back to the localised default.
 */
#include "kit/Git/GitCommitDefaults.hpp"

#include "kit/Localization/KitResources.hpp"
#include "platform/text/Text.hpp"

namespace zentrova::kit {

std::string GitCommitDefaults::message(const std::optional<std::string>& sessionTitle,
                                       domain::ZVLanguage language) {
    if (sessionTitle) {
        std::string trimmed = platform::text::trim(*sessionTitle, platform::text::isSpaceOrNewline);
        if (!trimmed.empty())
            return trimmed;
    }
    return KitResources::tr(language, "更新项目文件");
}

} // namespace zentrova::kit
