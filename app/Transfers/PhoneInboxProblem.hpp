#pragma once
// What kept the inbox scan from looking somewhere, with the text the page shows.

#include "domain/Localization/ZVLanguage.hpp"

#include <string>
#include <vector>

namespace zentrova::app {

struct PhoneInboxProblem {
    enum class Kind { notReadable, protectedSkipped };
    Kind kind = Kind::notReadable;
    std::vector<std::string> paths;

    /// "<case>-<first path>-<count>", e.g. "notReadable-/home/a/app-1".
    std::string id() const;
    std::string message() const;
    std::string message(domain::ZVLanguage language) const;

    friend bool operator==(const PhoneInboxProblem&, const PhoneInboxProblem&) = default;
};

} // namespace zentrova::app
