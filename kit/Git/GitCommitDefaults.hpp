#pragma once
// The commit message the phone proposes for a session's changes.

#include "domain/Localization/ZVLanguage.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct GitCommitDefaults {
    /// The session title trimmed, when it holds anything; else "更新项目文件".
    static std::string message(const std::optional<std::string>& sessionTitle,
                               domain::ZVLanguage language = domain::ZVLanguage::resolved());
};

} // namespace zentrova::kit
