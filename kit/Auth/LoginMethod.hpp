#pragma once
// How this device signed in, as stored in its credentials: "email", "apple" or "scan". Credentials
// without one were stored by the earlier product. Any other text, whatever its case, is no method.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string_view>

namespace zentrova::kit {

enum class LoginMethod { emailPassword, apple, scan };

inline constexpr auto loginMethodNames = platform::makeWireTable<LoginMethod>(
    std::pair{LoginMethod::emailPassword, "email"}, std::pair{LoginMethod::apple, "apple"},
    std::pair{LoginMethod::scan, "scan"});

} // namespace zentrova::kit
