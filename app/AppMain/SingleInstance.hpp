#pragma once
// One tray application per user: the running one listens on a unix socket in the runtime folder; a
// second start connects, asks it to show itself and ends. Only a peer of the same user is heard.

#include <filesystem>
#include <functional>
#include <memory>

namespace zentrova::app {

class SingleInstance {
public:
    static constexpr const char* socketName = "instance.sock";

    /// The runtime folder: $XDG_RUNTIME_DIR/Zentrova (in a test process only a runtime folder inside a
    /// temporary folder counts), else the application's data folder.
    static std::filesystem::path defaultDirectory();

    explicit SingleInstance(std::filesystem::path directory);
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

    /// Asks a running instance to show itself; true when one answered.
    bool handOver();
    /// Listens on the main queue; `onReopen` runs there for every later start. False when the socket
    /// cannot be made.
    bool listen(std::function<void()> onReopen);

    const std::filesystem::path& socketPath() const { return path_; }

private:
    struct State;
    std::filesystem::path path_;
    std::shared_ptr<State> state_;
};

} // namespace zentrova::app
