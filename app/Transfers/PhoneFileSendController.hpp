#pragma once
// The model behind the send-files page: files chosen or dropped are checked and staged, the staged
// ones are queued on "send", and one runner sends the queue to the phone one file at a time in list
// order, keeping each job's state, upload progress and outcome. Confined to the main queue; the
// uploads run on the pool and report back through it.

#include "app/Transfers/PhoneFileSendService.hpp"
#include "app/Transfers/PhoneFileSending.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/ui/DroppedItem.hpp"
#include "platform/ui/FileOpenPanel.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zentrova::app {

class PhoneFileSendController final : public std::enable_shared_from_this<PhoneFileSendController> {
public:
    struct JobState {
        enum class Kind { uploading, sent, failed, staged, queued, cancelled };
        Kind kind = Kind::staged;
        /// The fraction of the upload done, 0 to 1 (uploading).
        double fraction = 0;
        /// A notification reached a phone (sent).
        bool pushed = false;
        /// The user-facing failure (failed).
        std::string message;

        static JobState uploading(double fraction) { return {Kind::uploading, fraction, false, {}}; }
        static JobState sent(bool pushed) { return {Kind::sent, 0, pushed, {}}; }
        static JobState failed(std::string message) { return {Kind::failed, 0, false, std::move(message)}; }
        static JobState staged() { return {Kind::staged, 0, false, {}}; }
        static JobState queued() { return {Kind::queued, 0, false, {}}; }
        static JobState cancelled() { return {Kind::cancelled, 0, false, {}}; }
        /// sent, failed or cancelled.
        bool isFinished() const {
            return kind == Kind::sent || kind == Kind::failed || kind == Kind::cancelled;
        }
        friend bool operator==(const JobState&, const JobState&) = default;
    };

    struct Job {
        PreparedPhoneFile file;
        JobState state;
        const std::string& id() const { return file.id; }
        friend bool operator==(const Job&, const Job&) = default;
    };

    using Prepare = std::function<PhoneFileSendService::Prepared(const platform::Url&)>;

    /// The most staged jobs at a time, and the finished jobs kept after each send.
    static constexpr std::size_t maxStaged = 10;
    static constexpr std::size_t keptFinished = 8;

    /// `main` is the main queue's executor and `pool` the one the uploads run on; `prepare` defaults
    /// to the send service's; without a panel `chooseFiles` does nothing.
    static std::shared_ptr<PhoneFileSendController> make(platform::Executor main, platform::Executor pool,
                                                         std::shared_ptr<const PhoneFileSending> sender,
                                                         Prepare prepare = {},
                                                         std::shared_ptr<ui::FileOpenPanel> panel = {});

    const std::vector<Job>& jobs() const { return jobs_; }
    /// Stores the list; observers hear of it only when it differs.
    void setJobs(std::vector<Job> jobs);
    const std::vector<std::string>& rejections() const { return rejections_; }
    void setRejections(std::vector<std::string> rejections);
    /// The jobs in state staged, in list order.
    std::vector<Job> staged() const;
    /// A send or its chain of follow-ups is under way.
    bool isRunning() const { return running_; }

    /// Called with true before the open panel shows and false after it closed.
    std::function<void(bool)> onPickerVisibilityChange;
    /// Called after every change of `jobs` or `rejections`.
    std::function<void()> onChange;

    void chooseFiles();
    /// True when some item offers a file URL; the URLs are loaded and staged afterwards.
    bool handleDrop(std::vector<ui::DroppedItem> items);
    void stage(const std::vector<platform::Url>& urls);
    void sendStaged();
    void retry(const std::string& id);
    void cancel(const std::string& id);
    void clearFinished();

    /// "「name」：message".
    static std::string rejectionLine(const platform::Url& url, const std::string& message);
    /// The open panel's line: 25 MB per file, at most 10 files.
    static std::string panelMessage();

private:
    PhoneFileSendController(platform::Executor main, platform::Executor pool,
                            std::shared_ptr<const PhoneFileSending> sender, Prepare prepare,
                            std::shared_ptr<ui::FileOpenPanel> panel);
    void changed();
    Job* find(const std::string& id);
    void startRunnerIfNeeded();
    /// Starts the first queued job, or ends the runner when none is left.
    void drainQueue();
    void finish(const std::string& id, JobState state);
    void progress(const std::string& id, double fraction);
    void trimFinished();

    platform::Executor main_;
    platform::Executor pool_;
    std::shared_ptr<const PhoneFileSending> sender_;
    Prepare prepare_;
    std::shared_ptr<ui::FileOpenPanel> panel_;
    std::vector<Job> jobs_;
    std::vector<std::string> rejections_;
    bool running_ = false;
    std::map<std::string, platform::TaskHandle> uploads_;
};

} // namespace zentrova::app
