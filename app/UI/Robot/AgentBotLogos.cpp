/*
 * Resolves a logo name to a picture file in one process-wide folder, which an override can
 * replace, and loads it as an image asset.
 */
#include "app/UI/Robot/AgentBotLogos.hpp"

#include "app/System/ResourceBundleLocator.hpp"
#include "domain/Localization/ZVResourceBundles.hpp"
#include "platform/ui/qt/QtRasterCanvas.hpp"

#include <mutex>

namespace zentrova::app {

namespace {

std::mutex& folderLock() {
    static std::mutex lock;
    return lock;
}

std::optional<std::filesystem::path>& chosenFolder() {
    static std::optional<std::filesystem::path> folder;
    return folder;
}

} // namespace

std::filesystem::path AgentBotLogos::folder() {
    // The lock covers both the check and the copy, so a concurrent override cannot change the path
    // midway. The mutex is not recursive: callers must not already hold it.
    std::lock_guard guard(folderLock());
    if (chosenFolder())
        return *chosenFolder();
    const auto bundle = ResourceBundleLocator::defaultBundle();
    return bundle.value_or(domain::ZVResourceBundles::mainBundleURL()) / "MenuBar";
}

void AgentBotLogos::setFolder(std::filesystem::path folder) {
    std::lock_guard guard(folderLock());
    chosenFolder() = std::move(folder);
}

std::optional<ui::ImageAsset> AgentBotLogos::image(const std::string& name, const std::string& ext) {
    // A name with a slash would address another directory, so it counts as no picture.
    if (name.empty() || name.find('/') != std::string::npos)
        return std::nullopt;
    return ui::qt::RasterFiles::loadAsset(folder() / (name + "." + ext));
}

} // namespace zentrova::app
