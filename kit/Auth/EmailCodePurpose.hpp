#pragma once
// Why an e-mail code is asked for: a new account, a password reset, or the migration of an identity of
// the earlier product. Only the three wire texts give a value.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string_view>

namespace zentrova::kit {

enum class EmailCodePurpose { registration, reset, migrate };

inline constexpr auto emailCodePurposeNames = platform::makeWireTable<EmailCodePurpose>(
    std::pair{EmailCodePurpose::registration, "register"}, std::pair{EmailCodePurpose::reset, "reset"},
    std::pair{EmailCodePurpose::migrate, "migrate"});

} // namespace zentrova::kit
