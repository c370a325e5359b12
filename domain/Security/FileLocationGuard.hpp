#pragma once
// The one source of every default location: the home directory, the Application Support folder
// (on Linux $XDG_DATA_HOME), the logs folder, the defaults folder and the home data directory. In a
// test process it refuses to hand out anything inside the real user's home: such a location is
// redirected into the discovery root (ZENTROVA_FILEGUARD_DISCOVER) or reported on standard error,
// after which the process stops (or the violation handler is called instead).

#include "platform/Error.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::domain {

/// The user-domain folders that default paths are built in, and their Linux homes.
enum class SearchPathDirectory {
    applicationSupport, ///< $XDG_DATA_HOME, else ~/.local/share
    logs,               ///< $XDG_STATE_HOME, else ~/.local/state (the product's logs live below it)
    preferences,        ///< $XDG_CONFIG_HOME, else ~/.config
    caches,             ///< $XDG_CACHE_HOME, else ~/.cache
};

struct FileLocationGuard {
    /// A real user location was asked for in a test process.
    class Refused : public Error {
    public:
        Refused(std::string path, std::string what);
        std::string path;
        std::string what;
        friend bool operator==(const Refused& a, const Refused& b) {
            return a.path == b.path && a.what == b.what;
        }
    };
    using ViolationHandler = std::function<void(const Refused&)>;

    /// True in a test process.
    static bool isActive();

    // Guarded operations.
    static std::string homePath();
    static std::filesystem::path homeURL();
    static std::filesystem::path homeURLForDefaults();
    static std::filesystem::path applicationSupportForDefaults();
    static std::vector<std::filesystem::path> urls(SearchPathDirectory directory);
    /// With `create`, makes the folder and its missing parents 0700 (an existing one keeps its mode);
    /// throws platform::FileError when that fails.
    static std::filesystem::path url(SearchPathDirectory directory, bool create);
    static std::optional<std::filesystem::path> singletonFile(const std::string& name);
    /// Whether `path` lies in `realHome` (the home itself included) and outside the temporary folders.
    static bool isRealLocation(const std::string& path, const std::string& realHome);
    static bool permits(const std::string& path);
    /// Throws Refused (after writing the message to standard error) for a real location in a test process.
    static void require(const std::string& path, const std::string& what);
    static void setViolationHandler(ViolationHandler handler);

    // The product's own default folders on Linux, all built on the guarded operations above.
    /// AS/Zentrova: the application's data folder (database, mirror state, MCP endpoint).
    static std::filesystem::path applicationDataDirectory();
    /// The same path, making nothing on the way (a test process's sandbox home included): for the start
    /// that first decides whether the folder is its user's to make.
    static std::filesystem::path applicationDataPath();
    /// Where the product's log files go ($XDG_STATE_HOME/Zentrova/logs).
    static std::filesystem::path logsDirectory();
    /// Where the user-defaults domains are kept ($XDG_CONFIG_HOME/zentrova).
    static std::filesystem::path defaultsDirectory();
    /// The desktop's autostart folder, where the login item's entry goes ($XDG_CONFIG_HOME/autostart,
    /// else ~/.config/autostart); in a test process always inside the sandbox home.
    static std::filesystem::path autostartDirectory();
    /// The home data directory shared with the daemon: ZENTROVA_HOME_DIR, else ~/.zentrova; in a test
    /// process without ZENTROVA_HOME_DIR, the singleton "zentrova-home".
    static std::filesystem::path homeDataDirectory();

    // Unguarded read-only accessors for other tools' files in the real home.
    static std::string readOnlyHomePath();
    static std::filesystem::path readOnlyHomeURL();

    // Process-wide values (computed once).
    /// The user's real home: the password database's; for a uid without a home there, in a test
    /// process, the absolute ZENTROVA_REAL_HOME that scripts/run-local hands over (the home it judged
    /// the run folder against); else $HOME, else "/". Normal (normalPath).
    static const std::string& realHome();
    /// Where `path` lies inside the real home: the rest of it after the home ("" for the home
    /// itself, else beginning with "/"), or none when it lies outside.
    static std::optional<std::string> belowRealHome(const std::string& path);
    /// Where `path` lies inside `home`, as belowRealHome says it of the real home.
    static std::optional<std::string> belowHome(const std::string& path, const std::string& home);
    /// A path as homes and the paths in them are compared: lexically normal, without trailing
    /// slashes ("/" and "//" are "/"; "" stays "").
    static std::string normalPath(const std::string& path);
    /// The temporary folders, each ending in "/": /tmp, /var/tmp, an absolute $TMPDIR and the macOS
    /// folders (for paths that come from Macs).
    static const std::vector<std::string>& temporaryPrefixes();
    static const std::optional<std::string>& discoveryRoot();
    /// Printed search-path directory names used in the labels ("applicationSupportDirectory").
    static std::string printed(SearchPathDirectory directory);
};

/// The credential folders that file-browsing features must never expose.
struct ProtectedLocations {
    static const std::vector<std::string>& credentialDirectories();
    static const std::vector<std::string>& credentialDirectoryPrefixes();
    static const std::vector<std::pair<std::string, std::string>>& credentialPairs();
    static bool isProtectedDirectory(const std::string& name);
    static bool isProtectedPath(const std::vector<std::string>& components);
};

} // namespace zentrova::domain
