#pragma once
// Fills the placeholders of a localised format: "%@" takes a text, "%lld" (or "%d", "%ld") a whole
// number, "%%" is a percent sign, and positional forms ("%1$@") pick their argument by number.

#include "kit/Localization/KitResources.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct TextFormat {
    /// The format with its placeholders replaced; a placeholder without an argument becomes empty
    /// and an argument of the other kind is written as its text or decimal number.
    static std::string apply(std::string_view format, const std::vector<TextArgument>& arguments);
};

} // namespace zentrova::kit
