#pragma once
// Process-wide isolation for tests and small helpers that tests share: temporary directories that
// remove themselves, and the paths of the source and build trees.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zentrova::testing {

struct TestEnvironment {
    /// Marks the process as a test process (ZENTROVA_TEST_PROCESS=1), points HOME, TMPDIR, the XDG
    /// folders and ZENTROVA_TEST_ROOT (TestProcessReaper::rootVariables) into a new private root and
    /// removes that root at exit. Called once by the test main, before anything else. The variables
    /// reach what the tests start; a child forked without exec keeps the environment the binary was
    /// started with instead (TestProcessReaper::forkHelper).
    static void installProcessIsolation();
    /// The private root of this test process, which holds its home and its temporary folder.
    static const std::filesystem::path& root();
    /// The private home directory of this test process.
    static const std::filesystem::path& home();
    /// The repository root (ZENTROVA_SOURCE_DIR, else found from the working directory).
    static std::filesystem::path sourceDir();
    /// The build tree (ZENTROVA_BUILD_DIR, else the folder of the running test binary's parent).
    static std::filesystem::path buildDir();
};

/// The permission bits of `path` (0600, 0700, …); 0 when it does not exist.
unsigned fileMode(const std::filesystem::path& path);

/// A fresh directory under the process's private temporary root, removed with its content when the
/// object goes away.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "zv");
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    /// Writes `content` to the relative path `name` (parents created) and returns the full path.
    std::filesystem::path write(const std::string& name, const std::string& content) const;

private:
    std::filesystem::path path_;
};

/// The bytes of the file at `path`, or an empty text when it cannot be read (a log not written yet).
std::string fileText(const std::filesystem::path& path);

/// The names in `folder`, sorted; none where it cannot be read.
std::vector<std::string> namesIn(const std::filesystem::path& folder);

/// The variables of an environment written as NUL-separated "name=value" entries (`env -0`,
/// /proc/<pid>/environ).
std::map<std::string, std::string> nulSeparatedEnvironment(const std::string& text);

} // namespace zentrova::testing
