#pragma once
// Where a test process keeps its sandbox: by default folders of the temporary folder named after its
// pid, or one folder it is given that outlives it (the one-machine run names one in its build folder,
// so that a restart carries on where the last start ended).

#include <filesystem>
#include <optional>
#include <string>

namespace zentrova::domain {

struct TestSandbox {
    /// The folder a test process keeps its sandbox in across starts (ZENTROVA_TEST_SANDBOX, an
    /// absolute path), or none: the sandbox and the singletons are then folders of the temporary
    /// folder named after the pid. Never outside a test process.
    static std::optional<std::filesystem::path> kept();
    /// Where a test process writes the log named `name`: the kept sandbox, else the temporary folder
    /// under a name of its pid ("zentrova-tests-<name>-<pid>.log").
    static std::filesystem::path logFile(const std::string& name);
};

} // namespace zentrova::domain
