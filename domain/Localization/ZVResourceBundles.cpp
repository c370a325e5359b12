/*
 * Works out where the program and its modules keep their resource bundles and opens the first
 * match. All locations derive from the path of the running executable, or from the binary that
 * contains a given address. moduleBundle joins these: it passes the locations to find, which walks
 * the ordered list from searchDirectories, and turns to the build's own resource folder only when
 * the program is not installed.
 */
#include "domain/Localization/ZVResourceBundles.hpp"

#include "platform/process/ProcessTable.hpp"

#include <dlfcn.h>
#include <system_error>

namespace zentrova::domain {

namespace fs = std::filesystem;

namespace {

fs::path executable() {
    return fs::path(platform::ProcessTable::ownExecutable().value_or(std::string()));
}

// The error_code overload makes a missing or unreadable path count as no directory instead of
// throwing.
bool isDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

} // namespace

fs::path ZVResourceBundles::mainBundleURL() {
    return executable().parent_path();
}

std::optional<fs::path> ZVResourceBundles::mainResourceURL() {
    // An executable in /opt/app/bin gives /opt/app/share/zentrova. The ".." is removed from the
    // text of the path alone, without reading the disk or following links.
    fs::path candidate = (mainBundleURL() / ".." / "share" / "zentrova").lexically_normal();
    if (!isDirectory(candidate))
        return std::nullopt;
    return candidate;
}

bool ZVResourceBundles::isPackagedProduct() {
    return mainResourceURL().has_value();
}

std::shared_ptr<ZVBundle> ZVResourceBundles::mainBundle() {
    // Opened on the first call and kept for the run, so a resource folder that appears later is
    // not picked up.
    static const std::shared_ptr<ZVBundle> bundle =
        ZVBundle::open(mainResourceURL().value_or(mainBundleURL()));
    return bundle;
}

std::vector<fs::path> ZVResourceBundles::defaultBuildDirectories() {
    std::vector<fs::path> out;
    fs::path folder = mainBundleURL();
    if (!folder.empty())
        out.push_back(folder);
    return out;
}

std::vector<fs::path> ZVResourceBundles::searchDirectories(const std::vector<fs::path>& anchorBundleURLs,
                                                           const std::optional<fs::path>& mainResource,
                                                           const fs::path& mainBundle,
                                                           const std::vector<fs::path>& buildDirectories) {
    // Order is priority, because find stops at the first bundle that opens: installed resources
    // win over copies beside the binaries. Repeated folders are not removed; they only cost
    // another look.
    std::vector<fs::path> out;
    if (mainResource)
        out.push_back(*mainResource);
    out.push_back(mainBundle);
    for (const auto& anchor : anchorBundleURLs) {
        out.push_back(anchor / "Resources");
        out.push_back(anchor);
    }
    out.insert(out.end(), buildDirectories.begin(), buildDirectories.end());
    return out;
}

std::shared_ptr<ZVBundle> ZVResourceBundles::find(std::string_view name,
                                                  const std::optional<fs::path>& anchor,
                                                  const std::optional<fs::path>& mainResource,
                                                  const fs::path& mainBundle,
                                                  const std::vector<fs::path>& buildDirectories) {
    std::vector<fs::path> anchors;
    if (anchor)
        anchors.push_back(*anchor);
    for (const auto& directory : searchDirectories(anchors, mainResource, mainBundle, buildDirectories)) {
        fs::path candidate = directory / (std::string(name) + ".bundle");
        if (!isDirectory(candidate))
            continue;
        // A folder with the right name that does not open as a bundle does not end the search; the
        // next directory is tried.
        if (auto bundle = ZVBundle::open(candidate))
            return bundle;
    }
    return nullptr;
}

std::optional<fs::path> ZVResourceBundles::codeLocation(const void* address) {
    Dl_info info{};
    // dladdr returns 0 when no loaded binary contains the address, and it can leave the file name
    // null, so both are checked before the name is read.
    if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr ||
        *info.dli_fname == '\0')
        return std::nullopt;
    std::error_code ec;
    fs::path binary = fs::canonical(info.dli_fname, ec);
    // The main program may be reported by the name it was started with; /proc knows its real path.
    if (ec)
        binary = executable();
    // Still empty when the executable's own path could not be found either; an empty parent folder
    // would otherwise pass for a location.
    if (binary.empty())
        return std::nullopt;
    return binary.parent_path();
}

std::shared_ptr<ZVBundle> ZVResourceBundles::moduleBundle(std::string_view name, const void* anchor,
                                                          const fs::path& buildResourceDirectory) {
    if (auto bundle =
            find(name, codeLocation(anchor), mainResourceURL(), mainBundleURL(), defaultBuildDirectories()))
        return bundle;
    // An installed program stops here, so a build folder left on the same machine cannot supply
    // its bundles.
    if (isPackagedProduct())
        return nullptr;
    return ZVBundle::open(buildResourceDirectory / (std::string(name) + ".bundle"));
}

} // namespace zentrova::domain
