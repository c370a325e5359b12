#include "kit/Localization/KitResources.hpp"

#include "kit/Localization/TextFormat.hpp"

namespace zentrova::kit {

std::string KitResources::tr(std::string_view key) {
    return std::string(key);
}

std::string KitResources::tr(std::string_view key, const std::vector<TextArgument>& arguments) {
    return TextFormat::apply(tr(key), arguments);
}

} // namespace zentrova::kit
