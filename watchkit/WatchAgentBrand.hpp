#pragma once
// Agent names and logo keys for the watch rows, resolved through the brand catalog.

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::watch {

struct WatchAgentBrand {
    static std::optional<std::string> iconAsset(std::string_view agent);
    static bool isTemplate(std::string_view agent);
    static std::string assetKey(std::string_view agent);
    static std::string monogram(std::string_view agent);
    /// The brand's display name; the localised "智能体" for a blank name or "unknown".
    static std::string shortName(std::string_view agent);
};

} // namespace zentrova::watch
