#include "watchkit/WatchKitResources.hpp"

#include "kit/Localization/TextFormat.hpp"

namespace zentrova::watch {

std::string trWatch(std::string_view key, const std::vector<TextArgument>& arguments) {
    if (arguments.empty())
        return std::string(key);
    return kit::TextFormat::apply(key, arguments);
}

std::string trvWatch(std::string_view key, const std::vector<TextArgument>& values) {
    return kit::TextFormat::apply(key, values);
}

} // namespace zentrova::watch
