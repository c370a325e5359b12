#pragma once
// Finds the application's own resource folder (the price list, menu-bar images, brand marks) and a
// named resource in it, whether the program runs installed, from a build tree or as a test binary.
// No state: every call searches again.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::app {

struct ResourceBundleLocator {
    using Path = std::filesystem::path;

    /// The folder name the build tree gives the resources (beside the module folders of its binaries).
    static constexpr const char* bundleName = "resources";

    /// The resource `name`.`ext` at the top level of the application's resources; nothing when there
    /// is no resource folder or no such resource.
    static std::optional<Path> url(const std::string& name, const std::string& ext);
    /// `name`.`ext` in `bundle` (under `subdirectory` when given), else under its "Resources" folder
    /// (a copy step that kept the folder). Nothing when neither exists.
    static std::optional<Path> resourceURL(const Path& bundle, const std::string& name,
                                           const std::string& ext,
                                           const std::optional<std::string>& subdirectory = std::nullopt);
    /// The build trees to look in: the one above the executable's folder (binaries sit one module
    /// folder deep), then the one this code was built in when it is another.
    static std::vector<Path> defaultBuildDirectories();
    /// The installed resources (when there are any), the executable's folder + bundle name, then each
    /// build directory + bundle name.
    static std::vector<Path> candidateURLs(const std::optional<Path>& mainResourceURL,
                                           const Path& mainBundleURL,
                                           const std::vector<Path>& buildDirectories);
    /// The first candidate that is a directory; anything else in its place is skipped.
    static std::optional<Path> bundle(const std::optional<Path>& mainResourceURL, const Path& mainBundleURL,
                                      const std::vector<Path>& buildDirectories);
    /// `bundle` with the program's own locations.
    static std::optional<Path> defaultBundle();
};

} // namespace zentrova::app
