#pragma once
// Finds the resource bundle of a module ("<Name>.bundle") on disk, whether the program runs
// installed (bundles in <prefix>/share/zentrova beside bin/), from a build directory or as a test.

#include "domain/Localization/ZVBundle.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::domain {

struct ZVResourceBundles {
    using Path = std::filesystem::path;

    /// The folder of the running executable.
    static Path mainBundleURL();
    /// The installed resource folder "<executable folder>/../share/zentrova", when it exists.
    static std::optional<Path> mainResourceURL();
    /// True when the program runs installed (it has a main resource folder).
    static bool isPackagedProduct();
    /// The bundle of the program itself: its main resource folder, else its executable's folder.
    static std::shared_ptr<ZVBundle> mainBundle();

    /// The folders a build puts bundles in beside its binaries: the executable's folder.
    static std::vector<Path> defaultBuildDirectories();
    /// The main resources, the main bundle, each anchor's "Resources" folder and the anchor itself,
    /// then the build directories, in that order.
    static std::vector<Path> searchDirectories(const std::vector<Path>& anchorBundleURLs,
                                               const std::optional<Path>& mainResourceURL,
                                               const Path& mainBundleURL,
                                               const std::vector<Path>& buildDirectories);
    /// The first folder "<name>.bundle" among the search directories that opens as a bundle.
    /// `anchor` is the folder of the code that asks (see `codeLocation`).
    static std::shared_ptr<ZVBundle> find(std::string_view name, const std::optional<Path>& anchor,
                                          const std::optional<Path>& mainResourceURL,
                                          const Path& mainBundleURL,
                                          const std::vector<Path>& buildDirectories);

    /// The folder of the binary (executable or shared library) that holds `address`.
    static std::optional<Path> codeLocation(const void* address);

    /// How a module finds its bundle: `find` with the program's own locations; when that finds
    /// nothing and the program does not run installed, the bundle the build copied into
    /// `buildResourceDirectory`. Nothing when there is none: every lookup then shows its key.
    static std::shared_ptr<ZVBundle> moduleBundle(std::string_view name, const void* anchor,
                                                  const Path& buildResourceDirectory);
};

} // namespace zentrova::domain
