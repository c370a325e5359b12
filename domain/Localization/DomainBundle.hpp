#pragma once
// The domain's own resource bundle: the string tables of the glossary's words.

#include "domain/Localization/ZVBundle.hpp"

#include <memory>
#include <string_view>

namespace zentrova::domain {

struct DomainBundle {
    static constexpr std::string_view name = "ZentrovaDomain";
    /// Found once (installed, beside the executable or in the build tree); nothing when absent.
    static std::shared_ptr<ZVBundle> bundle();
};

} // namespace zentrova::domain
