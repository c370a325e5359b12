#pragma once
// Where the agents' logo pictures are read from: the folder "MenuBar" of the application's
// resources, each logo under its brand's asset name as ".svg" or ".png". The repository ships none,
// so a clean build draws monogram robots; tests point the folder at logos of their own.

#include "platform/ui/RasterCanvas.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace zentrova::app {

struct AgentBotLogos {
    /// The folder in use; the resources' "MenuBar" folder unless one was set.
    static std::filesystem::path folder();
    /// Set before the first lookup (pictures already baked keep their logos).
    static void setFolder(std::filesystem::path folder);
    /// The picture `name`.`ext` in the folder; none when it is missing or unreadable.
    static std::optional<ui::ImageAsset> image(const std::string& name, const std::string& ext);
};

} // namespace zentrova::app
