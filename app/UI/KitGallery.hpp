#pragma once
// Every component of the menu-bar design kit, in the light palette and the dark one side by side:
// the window of `zentrova --ui-gallery`, for a person to look at, and the picture the tests save.

#include "platform/runtime/Async.hpp"
#include "platform/ui/Binding.hpp"
#include "platform/ui/Node.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zentrova::platform {
class MainQueue;
class Sleeper;
} // namespace zentrova::platform

namespace zentrova::app {

class KitGallery {
public:
    static constexpr double columnWidth = 340;
    static constexpr double sessionsWidth = 900;
    static constexpr double sessionsHeight = 520;

    /// The sample sessions window runs on `mainQueue`, waits on `sleeper` and does its blocking work on
    /// `pool`; the queue and the sleeper outlive the gallery.
    KitGallery(platform::MainQueue& mainQueue, platform::Sleeper& sleeper, platform::Executor pool);
    ~KitGallery();

    ui::Node body(const ui::Environment& env) const;
    /// The sessions window over a fixed sample of sessions, light above dark: the gallery's second
    /// window. The sample reads and writes nothing; it is listed on the main queue after the first
    /// build.
    ui::Node sessionsBody(const ui::Environment& env) const;
    /// True once the sample is listed and its selected conversation read.
    bool sessionsReady() const;
    /// Calls `changed` whenever the sample changes (the window then builds again), until
    /// `stopObservingSessions` with the returned token.
    std::uint64_t observeSessions(std::function<void()> changed);
    void stopObservingSessions(std::uint64_t token);

    /// Opens the gallery window and runs the event loop (`mainQueue`'s) until it is closed; returns
    /// the exit code.
    static int run(int& argc, char** argv, platform::MainQueue& mainQueue, platform::Sleeper& sleeper,
                   platform::Executor pool);

    bool mirrorOn(bool dark) const { return (dark ? mirrorDark_ : mirrorLight_).get(); }
    bool notifyOn(bool dark) const { return (dark ? notifyDark_ : notifyLight_).get(); }
    int clicks() const { return clicks_.get(); }

private:
    struct Sessions;
    ui::Node column(bool dark, const ui::Environment& env) const;

    std::shared_ptr<Sessions> sessions_;

    ui::State<bool> mirrorLight_{true};
    ui::State<bool> mirrorDark_{true};
    ui::State<bool> notifyLight_{false};
    ui::State<bool> notifyDark_{false};
    ui::State<int> clicks_{0};
};

} // namespace zentrova::app
