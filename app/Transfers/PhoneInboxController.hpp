#pragma once
// The model of the phone-to-computer direction: polls the inbox folders that the phone fills,
// publishes the received files and the scan problems, remembers the projects that have an inbox so
// they stay watched after their sessions end, and announces each batch of newly arrived files.
// Confined to the main queue; each scan runs on the blocking pool.

#include "app/Transfers/PhoneFileNotifying.hpp"
#include "app/Transfers/PhoneInboxChangeTracker.hpp"
#include "app/Transfers/PhoneInboxRoots.hpp"
#include "app/Transfers/PhoneInboxScanner.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/desktop/DesktopOpening.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zentrova::app {

class PhoneInboxController final : public std::enable_shared_from_this<PhoneInboxController> {
public:
    static constexpr std::string_view notificationsKey = "phoneFileNotificationsEnabled";
    static constexpr std::string_view rememberedKey = "phoneInboxRememberedProjects";
    static constexpr std::size_t maxRemembered = 40;

    struct Configuration {
        std::shared_ptr<platform::DefaultsStore> defaults;
        PhoneInboxScanner scanner;
        /// Main thread.
        std::function<PhoneInboxRoots()> mainRoots;
        /// Any thread.
        std::function<std::vector<std::string>()> backgroundProjects;
        /// Main thread.
        std::function<bool()> fullDiskGranted;
        std::shared_ptr<const PhoneFileNotifying> notifier;
        std::function<std::chrono::system_clock::time_point()> now;
        std::chrono::nanoseconds pollInterval = std::chrono::seconds(8);
        /// The poll's waits. Required.
        platform::Sleeper* sleeper = nullptr;
        std::shared_ptr<platform::DesktopOpening> opener;
    };

    static std::shared_ptr<PhoneInboxController> make(platform::Executor main, Configuration configuration);

    const std::vector<PhoneInboxFile>& files() const { return files_; }
    const std::vector<PhoneInboxProblem>& problems() const { return problems_; }
    bool isScanning() const { return isScanning_; }
    std::optional<std::chrono::system_clock::time_point> lastScanAt() const { return lastScanAt_; }
    bool notificationsEnabled() const { return notificationsEnabled_; }
    /// The page writes the setting into the defaults itself.
    void setNotificationsEnabled(bool enabled);

    /// Called after every change of an observable property.
    std::function<void()> onChange;

    /// Starts polling unless a poll task is set: the first scan at once, each later one a poll
    /// interval after the previous one finished.
    void start();
    /// The running poll; the owner stops polling by cancelling it and clearing the field.
    platform::TaskHandle pollTask;

    /// One scan and its application, on the main queue; returns at once while a scan runs.
    platform::Async<void> refresh(bool includeProtected);
    /// Opens the file, or rescans when it is gone.
    void open(const PhoneInboxFile& file);
    /// Shows the file in the file manager, or rescans when it is gone.
    void reveal(const PhoneInboxFile& file);

    const PhoneInboxChangeTracker& tracker() const { return tracker_; }
    /// The user-defaults store the controller reads its settings from.
    const std::shared_ptr<platform::DefaultsStore>& defaults() const { return config_.defaults; }

private:
    PhoneInboxController(platform::Executor main, Configuration configuration);
    void changed();
    void apply(PhoneInboxScanResult result, const std::map<std::string, std::string>& agents);
    void remember(const std::vector<std::string>& projects);
    std::vector<std::string> remembered() const;
    void rescanSoon();

    platform::Executor main_;
    Configuration config_;
    std::vector<PhoneInboxFile> files_;
    std::vector<PhoneInboxProblem> problems_;
    bool isScanning_ = false;
    std::optional<std::chrono::system_clock::time_point> lastScanAt_;
    bool notificationsEnabled_ = true;
    PhoneInboxChangeTracker tracker_;
};

} // namespace zentrova::app
