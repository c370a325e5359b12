/*
 * Moves each job through its states on the main executor. stage adds staged jobs, sendStaged
 * queues them, and drainQueue takes the first queued job and spawns its upload on the pool. When
 * the upload ends, its outcome is posted back to finish, which records it and calls drainQueue
 * again, so the uploads follow one another. running_ stays true along this chain and falls when no
 * queued job is left. Callbacks that outlive a call hold weak references, so pending work does not
 * keep the controller alive.
 */
#include "app/Transfers/PhoneFileSendController.hpp"

#include "app/Localization/AppResources.hpp"
#include "kit/Files/TerminalAttachmentRules.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/text/CharacterCategory.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

namespace asio = boost::asio;
using platform::Async;
using Kind = PhoneFileSendController::JobState::Kind;

namespace {

/// The path of a URL's standardised file URL; the URL's text for any other URL.
std::string standardPath(const platform::Url& url) {
    // The result is the key by which stage spots duplicates. Normalising is purely textual:
    // /a/./b/../c.txt becomes /a/c.txt, but symbolic links are not resolved.
    if (auto path = PhoneFileSendService::filePath(url))
        return path->lexically_normal().string();
    return url.string();
}

std::string lastPathComponent(const platform::Url& url) {
    auto path = std::filesystem::path(url.path);
    // A path that ends in a slash has an empty file name, so /tmp/docs/ takes "docs" from its
    // parent path.
    auto name = path.filename().string();
    if (name.empty())
        name = path.parent_path().filename().string();
    return name;
}

/// A dropped item's URL text: a file URL's path is percent-decoded into the file-system path.
std::optional<platform::Url> urlFromText(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '\0'))
        text.remove_suffix(1);
    auto url = platform::Url::parse(text);
    if (!url)
        return std::nullopt;
    if (url->scheme == "file") {
        auto decoded = platform::text::percentDecoded(url->path);
        if (!decoded)
            return std::nullopt;
        url->path = *decoded;
    }
    return url;
}

// Shared by the upload coroutine, which fills it on the pool, and the completion handler, which
// reads it after the coroutine has ended. A receipt means success.
struct UploadOutcome {
    std::optional<PhoneFileSendReceipt> receipt;
    std::exception_ptr error;
};

} // namespace

std::shared_ptr<PhoneFileSendController>
PhoneFileSendController::make(platform::Executor main, platform::Executor pool,
                              std::shared_ptr<const PhoneFileSending> sender, Prepare prepare,
                              std::shared_ptr<ui::FileOpenPanel> panel) {
    // The constructor is private, so make_shared cannot call it. A shared_ptr must own the object,
    // because the callbacks rely on weak_from_this.
    return std::shared_ptr<PhoneFileSendController>(new PhoneFileSendController(
        std::move(main), std::move(pool), std::move(sender), std::move(prepare), std::move(panel)));
}

PhoneFileSendController::PhoneFileSendController(platform::Executor main, platform::Executor pool,
                                                 std::shared_ptr<const PhoneFileSending> sender,
                                                 Prepare prepare, std::shared_ptr<ui::FileOpenPanel> panel)
    : main_(std::move(main))
    , pool_(std::move(pool))
    , sender_(std::move(sender))
    , prepare_(prepare ? std::move(prepare) : Prepare(PhoneFileSendService::prepare))
    , panel_(std::move(panel)) {}

// Runs the observer synchronously, so callers store their new state first and use no pointer into
// jobs_ afterwards.
void PhoneFileSendController::changed() {
    platform::MainQueue::assertCurrent(main_);
    if (onChange)
        onChange();
}

void PhoneFileSendController::setJobs(std::vector<Job> jobs) {
    platform::MainQueue::assertCurrent(main_);
    // Compared before the move, which leaves the argument without its contents.
    const bool same = jobs == jobs_;
    jobs_ = std::move(jobs);
    if (!same)
        changed();
}

void PhoneFileSendController::setRejections(std::vector<std::string> rejections) {
    platform::MainQueue::assertCurrent(main_);
    const bool same = rejections == rejections_;
    rejections_ = std::move(rejections);
    if (!same)
        changed();
}

std::vector<PhoneFileSendController::Job> PhoneFileSendController::staged() const {
    std::vector<Job> out;
    for (const auto& job : jobs_)
        if (job.state.kind == Kind::staged)
            out.push_back(job);
    return out;
}

// The pointer leads into jobs_ and holds only until the list is next changed.
PhoneFileSendController::Job* PhoneFileSendController::find(const std::string& id) {
    auto it = std::find_if(jobs_.begin(), jobs_.end(), [&id](const Job& job) { return job.id() == id; });
    return it == jobs_.end() ? nullptr : &*it;
}

std::string PhoneFileSendController::rejectionLine(const platform::Url& url, const std::string& message) {
    return AppResources::tr("「%@」：%@", {lastPathComponent(url), message});
}

std::string PhoneFileSendController::panelMessage() {
    return AppResources::tr("选择要发送到手机的文件（每个最大 %lld MB，一次最多 %lld 个）",
                            {std::int64_t{25}, std::int64_t{kit::TerminalAttachmentRules::maxCount}});
}

void PhoneFileSendController::stage(const std::vector<platform::Url>& urls) {
    platform::MainQueue::assertCurrent(main_);
    // The batch is built on a copy, so observers are told once, after the last URL, and not per
    // file.
    auto jobs = jobs_;
    std::vector<std::string> rejections;
    for (const auto& url : urls) {
        const auto path = standardPath(url);
        std::size_t stagedCount = 0;
        bool duplicate = false;
        // Counted afresh for each URL, because earlier URLs of the same batch may have been added.
        // With nine staged jobs, the first new file becomes the tenth and the second is rejected.
        // Jobs in other states are ignored, so a file already sent can be staged again.
        for (const auto& job : jobs) {
            if (job.state.kind != Kind::staged)
                continue;
            ++stagedCount;
            duplicate = duplicate || standardPath(job.file.url) == path;
        }
        // Tested before the limit, so a file that is already staged is passed over without a
        // rejection even when the list is full.
        if (duplicate)
            continue;
        if (stagedCount >= maxStaged) {
            rejections.push_back(
                rejectionLine(url, PhoneFileSendError(PhoneFileSendError::Code::tooMany).message()));
            continue;
        }
        auto prepared = prepare_(url);
        if (auto* file = std::get_if<PreparedPhoneFile>(&prepared))
            jobs.push_back(Job{*file, JobState::staged()});
        else
            rejections.push_back(rejectionLine(url, std::get<PhoneFileSendError>(prepared).message()));
    }
    // The rejections replace those of the previous batch, so a batch without any clears the old
    // lines.
    const bool same = jobs == jobs_ && rejections == rejections_;
    jobs_ = std::move(jobs);
    rejections_ = std::move(rejections);
    if (!same)
        changed();
}

void PhoneFileSendController::chooseFiles() {
    platform::MainQueue::assertCurrent(main_);
    if (!panel_)
        return;
    ui::FileOpenPanel::Options options;
    options.files = true;
    options.folders = false;
    options.multiple = true;
    options.prompt = AppResources::tr("选择");
    options.message = panelMessage();
    if (onPickerVisibilityChange)
        onPickerVisibilityChange(true);
    // The panel answers later; nothing here waits for it.
    std::weak_ptr<PhoneFileSendController> weak = weak_from_this();
    panel_->begin(options, [weak](std::optional<std::vector<std::filesystem::path>> chosen) {
        auto self = weak.lock();
        if (!self)
            return;
        // Comes before the test for a choice, so the observer also hears that the panel closed
        // when the user picked nothing.
        if (self->onPickerVisibilityChange)
            self->onPickerVisibilityChange(false);
        if (!chosen)
            return;
        std::vector<platform::Url> urls;
        for (const auto& path : *chosen)
            urls.push_back(PhoneFileSendService::fileURL(path));
        self->stage(urls);
    });
}

bool PhoneFileSendController::handleDrop(std::vector<ui::DroppedItem> items) {
    platform::MainQueue::assertCurrent(main_);
    // The answer to the drop has to be given at once, so it rests on what the items offer, not on
    // whether loading them later succeeds.
    std::erase_if(items, [](const ui::DroppedItem& item) { return !item.hasFileURL || !item.loadFileURL; });
    if (items.empty())
        return false;
    std::weak_ptr<PhoneFileSendController> weak = weak_from_this();
    platform::Runtime::spawn(main_, [weak, items = std::move(items)]() -> Async<void> {
        std::vector<platform::Url> urls;
        for (const auto& item : items) {
            ui::DroppedItem::Value value;
            // An item that fails to load becomes monostate, which matches neither branch below, so
            // the remaining items are still staged.
            try {
                auto loading = item.loadFileURL();
                value = co_await std::move(loading);
            } catch (...) {
                value = std::monostate{};
            }
            // A loader may yield a finished URL or the raw bytes of its text; bytes that do not
            // parse are dropped silently.
            if (const auto* url = std::get_if<platform::Url>(&value)) {
                urls.push_back(*url);
            } else if (const auto* data = std::get_if<platform::Bytes>(&value)) {
                if (auto parsed = urlFromText(
                        std::string_view(reinterpret_cast<const char*>(data->data()), data->size())))
                    urls.push_back(*parsed);
            }
        }
        // Staged in one call after all items have loaded, since a call per item would replace the
        // rejections of the one before.
        if (auto self = weak.lock())
            self->stage(urls);
    });
    return true;
}

void PhoneFileSendController::sendStaged() {
    platform::MainQueue::assertCurrent(main_);
    bool any = false;
    for (auto& job : jobs_) {
        if (job.state.kind == Kind::staged) {
            job.state = JobState::queued();
            any = true;
        }
    }
    if (any)
        changed();
    // Does nothing while a runner is active: that runner finds the newly queued jobs when its
    // current upload finishes.
    startRunnerIfNeeded();
}

void PhoneFileSendController::startRunnerIfNeeded() {
    platform::MainQueue::assertCurrent(main_);
    if (running_)
        return;
    // Set before posting, so a second call made before drainQueue runs cannot start a second
    // runner and with it a parallel upload.
    running_ = true;
    std::weak_ptr<PhoneFileSendController> weak = weak_from_this();
    asio::post(main_, [weak] {
        if (auto self = weak.lock())
            self->drainQueue();
    });
}

void PhoneFileSendController::drainQueue() {
    platform::MainQueue::assertCurrent(main_);
    // Searches from the front each time, so a retried job keeps its place in the list and goes
    // before queued jobs behind it.
    auto it = std::find_if(jobs_.begin(), jobs_.end(),
                           [](const Job& job) { return job.state.kind == Kind::queued; });
    if (it == jobs_.end()) {
        running_ = false;
        return;
    }
    // Copied, because the observer called below may change jobs_ and so invalidate the iterator,
    // and the upload needs the file and id long after this method returns.
    const auto file = it->file;
    const auto id = file.id;
    it->state = JobState::uploading(0);
    changed();

    std::weak_ptr<PhoneFileSendController> weak = weak_from_this();
    auto main = main_;
    // The upload may report from the pool, so the new fraction is posted to the main executor
    // before any job is touched. 50 of 200 bytes gives 0.25; a total below 1 is ignored, which
    // also avoids dividing by zero.
    PhoneFileSending::Progress report = [weak, main, id](std::int64_t done, std::int64_t total) {
        if (total < 1)
            return;
        const double fraction = static_cast<double>(done) / static_cast<double>(total);
        asio::post(main, [weak, id, fraction] {
            if (auto self = weak.lock())
                self->progress(id, fraction);
        });
    };
    auto outcome = std::make_shared<UploadOutcome>();
    auto sender = sender_;
    // The handle is kept under the job's id so that cancel can reach the upload; finish removes
    // it.
    uploads_[id] = platform::Runtime::spawn(
        pool_,
        [sender, file, report, outcome]() -> Async<void> {
            // Errors are stored rather than thrown on, so that the completion handler can map them
            // to a job state.
            try {
                auto sending = sender->send(file, report);
                outcome->receipt = co_await std::move(sending);
            } catch (...) {
                outcome->error = std::current_exception();
            }
        },
        [weak, main, id, outcome](std::exception_ptr ended) {
            // jobs_ and uploads_ belong to the main executor, so the outcome is applied there.
            asio::post(main, [weak, id, outcome, ended] {
                auto self = weak.lock();
                if (!self)
                    return;
                JobState state;
                // A receipt is checked first, so an upload that succeeded despite a late cancel
                // still counts as sent.
                if (outcome->receipt) {
                    state = JobState::sent(outcome->receipt->pushed);
                } else {
                    // The error caught in the coroutine takes precedence; the one reported by the
                    // runtime is used when none was stored. Cancellation gets its own state and
                    // shows no failure message.
                    const auto error = PhoneFileSendError::mapping(outcome->error ? outcome->error : ended);
                    state = error.code == PhoneFileSendError::Code::cancelled
                                ? JobState::cancelled()
                                : JobState::failed(error.message());
                }
                self->finish(id, std::move(state));
            });
        });
}

void PhoneFileSendController::progress(const std::string& id, double fraction) {
    platform::MainQueue::assertCurrent(main_);
    auto* job = find(id);
    // Reports are posted, so one can arrive after the job has finished or left the list; it must
    // not alter the final state.
    if (job == nullptr || job->state.kind != Kind::uploading)
        return;
    // Keeps the fraction within 0 to 1 when more bytes are reported than the total: 110 of 100
    // becomes 1.
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    if (job->state.fraction == clamped)
        return;
    job->state.fraction = clamped;
    changed();
}

void PhoneFileSendController::finish(const std::string& id, JobState state) {
    platform::MainQueue::assertCurrent(main_);
    uploads_.erase(id);
    // The job may have been taken off the list during the upload. The steps below run all the
    // same, because skipping drainQueue would leave running_ true and block later sends.
    if (auto* job = find(id))
        job->state = std::move(state);
    trimFinished();
    changed();
    drainQueue();
}

void PhoneFileSendController::trimFinished() {
    platform::MainQueue::assertCurrent(main_);
    std::vector<std::string> finished;
    for (const auto& job : jobs_)
        if (job.state.isFinished())
            finished.push_back(job.id());
    if (finished.size() <= keptFinished)
        return;
    // Shortens the id list to the surplus at its front: with ten finished jobs and eight kept, the
    // first two ids in list order remain and their jobs are removed.
    finished.resize(finished.size() - keptFinished);
    std::erase_if(jobs_, [&finished](const Job& job) {
        return job.state.isFinished() &&
               std::find(finished.begin(), finished.end(), job.id()) != finished.end();
    });
}

void PhoneFileSendController::retry(const std::string& id) {
    platform::MainQueue::assertCurrent(main_);
    auto* job = find(id);
    if (job == nullptr || (job->state.kind != Kind::failed && job->state.kind != Kind::cancelled))
        return;
    // The job keeps its id and prepared file, and prepare_ is not run again; the new state drops
    // the old failure message.
    job->state = JobState::queued();
    changed();
    startRunnerIfNeeded();
}

void PhoneFileSendController::cancel(const std::string& id) {
    platform::MainQueue::assertCurrent(main_);
    auto* job = find(id);
    if (job == nullptr)
        return;
    switch (job->state.kind) {
    // This only asks the upload to stop. The job stays in uploading until the completion handler
    // calls finish, which also starts the next queued job.
    case Kind::uploading:
        if (auto it = uploads_.find(id); it != uploads_.end())
            it->second.cancel();
        return;
    // Changing the state is enough, as drainQueue picks queued jobs only. The job stays in the
    // list and can be retried.
    case Kind::queued:
        job->state = JobState::cancelled();
        changed();
        return;
    // Staged and finished jobs have no work to stop, so they are removed from the list.
    default:
        std::erase_if(jobs_, [&id](const Job& j) { return j.id() == id; });
        changed();
        return;
    }
}

void PhoneFileSendController::clearFinished() {
    platform::MainQueue::assertCurrent(main_);
    // Jobs are only removed here, so an equal size proves that nothing changed.
    const auto before = jobs_.size();
    std::erase_if(jobs_, [](const Job& job) { return job.state.isFinished(); });
    if (jobs_.size() != before)
        changed();
}

} // namespace zentrova::app
