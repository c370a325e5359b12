#pragma once
// Tells the computer that answers a remote call which interface language the user reads, by
// writing "meta": {"lang": ...} into the call's JSON parameters.

#include "domain/Localization/ZVLanguage.hpp"

#include <string>
#include <string_view>

namespace zentrova::kit {

struct RPCLanguage {
    static constexpr std::string_view metaKey = "meta";
    static constexpr std::string_view langKey = "lang";

    /// The parameters with "meta"."lang" set ("en" or "zh-Hans"), written back compact with sorted
    /// keys; text that is not a JSON object comes back unchanged.
    static std::string attach(std::string_view paramsJSON, domain::ZVLanguage language);
};

} // namespace zentrova::kit
