#pragma once
// Runs one install, check or Homebrew command line to its end, streaming its merged output by lines.

#include "app/Agents/InstallProcessResult.hpp"
#include "platform/runtime/Async.hpp"

#include <functional>
#include <map>
#include <string>

namespace zentrova::app {

class InstallProcessRunning {
public:
    using LineHandler = std::function<void(const std::string&)>;

    InstallProcessRunning() = default;
    InstallProcessRunning(const InstallProcessRunning&) = delete;
    InstallProcessRunning& operator=(const InstallProcessRunning&) = delete;
    virtual ~InstallProcessRunning() = default;

    /// `onLine` may be called from any thread. Cancelling the awaiting task stops the command's tree;
    /// the call still returns when the command has ended.
    virtual platform::Async<InstallProcessResult>
    run(std::string command, std::map<std::string, std::string> environment, LineHandler onLine) = 0;
    /// Stops every command this runner is running, as a cancellation of its awaiting task would; the
    /// runs still return when their commands have ended. Callable from any thread.
    virtual void cancelAll() = 0;
};

} // namespace zentrova::app
