/*
 * Searches a fixed order of places for the resource folder, then looks up a single file in the
 * folder it settled on. The program's own locations feed the candidate list, the first candidate
 * that is a directory wins, and the file lookup runs inside that one alone. A file missing there
 * is not sought in later candidates.
 */
#include "app/System/ResourceBundleLocator.hpp"

#include "domain/Localization/ZVResourceBundles.hpp"
#include "zentrova/BuildResourceDir.hpp"

#include <system_error>

namespace zentrova::app {

namespace fs = std::filesystem;

namespace {

// The error_code overload turns a failed lookup, such as a denied parent folder, into false
// instead of an exception.
bool locatorIsDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool locatorEntryExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

} // namespace

std::optional<fs::path> ResourceBundleLocator::url(const std::string& name, const std::string& ext) {
    const auto found = defaultBundle();
    if (!found)
        return std::nullopt;
    return resourceURL(*found, name, ext);
}

std::optional<fs::path> ResourceBundleLocator::resourceURL(const fs::path& bundle, const std::string& name,
                                                           const std::string& ext,
                                                           const std::optional<std::string>& subdirectory) {
    // A name with a slash is turned away before the disk is touched, so the name stays a single
    // path component.
    if (name.empty() || name.find('/') != std::string::npos)
        return std::nullopt;
    // "prices" with "json" gives "prices.json"; an empty extension leaves "prices" without a
    // trailing dot.
    const std::string file = ext.empty() ? name : name + "." + ext;
    const fs::path level = subdirectory ? bundle / *subdirectory : bundle;
    if (locatorEntryExists(level / file))
        return level / file;
    // With the subdirectory "icons", the second try is "Resources/icons" in the bundle, not
    // "icons/Resources".
    const fs::path fallback = subdirectory ? bundle / "Resources" / *subdirectory : bundle / "Resources";
    if (locatorEntryExists(fallback / file))
        return fallback / file;
    return std::nullopt;
}

std::vector<fs::path> ResourceBundleLocator::defaultBuildDirectories() {
    std::vector<fs::path> out;
    const fs::path folder = domain::ZVResourceBundles::mainBundleURL();
    if (!folder.empty())
        out.push_back(folder.parent_path());
    const fs::path built = fs::path(ZV_BUILD_RESOURCE_DIR).parent_path();
    // The comparison is on normalized text and doesn't read the disk: "/b/./out" equals "/b/out",
    // but two spellings that differ through a symbolic link are both kept.
    if (out.empty() || out.front().lexically_normal() != built.lexically_normal())
        out.push_back(built);
    return out;
}

std::vector<fs::path> ResourceBundleLocator::candidateURLs(const std::optional<fs::path>& mainResourceURL,
                                                           const fs::path& mainBundleURL,
                                                           const std::vector<fs::path>& buildDirectories) {
    std::vector<fs::path> out;
    // This path is taken as the resource folder itself, while the ones below get the bundle name
    // appended.
    if (mainResourceURL)
        out.push_back(*mainResourceURL);
    out.push_back(mainBundleURL / bundleName);
    for (const auto& directory : buildDirectories)
        out.push_back(directory / bundleName);
    return out;
}

std::optional<fs::path> ResourceBundleLocator::bundle(const std::optional<fs::path>& mainResourceURL,
                                                      const fs::path& mainBundleURL,
                                                      const std::vector<fs::path>& buildDirectories) {
    for (const auto& candidate : candidateURLs(mainResourceURL, mainBundleURL, buildDirectories))
        if (locatorIsDirectory(candidate))
            return candidate;
    return std::nullopt;
}

std::optional<fs::path> ResourceBundleLocator::defaultBundle() {
    return bundle(domain::ZVResourceBundles::mainResourceURL(), domain::ZVResourceBundles::mainBundleURL(),
                  defaultBuildDirectories());
}

} // namespace zentrova::app
