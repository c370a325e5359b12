/*
 * Builds a plain snapshot of the send-files page from the two phone-file controllers, and the
 * callbacks that lead from the page back to them. Rows carry an id, a job id for sends and a file
 * path for the inbox, and the callbacks take that id to find the item again when they run. Either
 * controller may be null: its part of the snapshot then keeps its defaults and its callbacks do
 * nothing. Changes made through a callback show only in a snapshot taken afterwards.
 */
#include "app/UI/SendFiles/MenuBarSendData.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/UI/SendFiles/PhoneSendStatusText.hpp"
#include "kit/Files/TerminalAttachmentRules.hpp"
#include "platform/text/CalendarText.hpp"

#include <filesystem>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using Kind = PhoneFileSendController::JobState::Kind;

namespace {

std::string relativeAge(domain::ZVLanguage language, std::chrono::system_clock::time_point date,
                        std::chrono::system_clock::time_point now) {
    // Undated files sit at the distant past; their age is not worth a number.
    if (date == std::chrono::system_clock::time_point::min())
        return AppResources::tr(language, "很久以前");
    // The difference is negative for the past: a file from an hour ago passes minus one hour.
    return platform::text::relativeTime(date - now, language.localeIdentifier());
}

// Returns a pointer to the listed element, not a copy, so it must not be kept across a change to
// the list. Null means the file is no longer listed.
const PhoneInboxFile* findFile(const PhoneInboxController& inbox, const std::string& id) {
    for (const auto& file : inbox.files())
        if (file.path == id)
            return &file;
    return nullptr;
}

} // namespace

std::string MenuBarSendData::limits() {
    return limits(domain::ZVLanguage::resolved());
}

std::string MenuBarSendData::limits(domain::ZVLanguage language) {
    // The size figure is fixed in this line, while the count follows the attachment rules. Both
    // are widened to 64 bits to fit the %lld placeholders.
    return AppResources::tr(language, "每个最大 %lld MB，一次最多 %lld 个",
                            {std::int64_t{25}, std::int64_t{kit::TerminalAttachmentRules::maxCount}});
}

MenuBarSendData MenuBarSendData::live(const std::shared_ptr<PhoneFileSendController>& sender,
                                      const std::shared_ptr<PhoneInboxController>& inbox,
                                      std::chrono::system_clock::time_point now, bool phoneSignedIn) {
    return live(domain::ZVLanguage::resolved(), sender, inbox, now, phoneSignedIn);
}

// One language is passed to the limit, status, age and problem texts, so a snapshot does not mix
// languages.
MenuBarSendData MenuBarSendData::live(domain::ZVLanguage language,
                                      const std::shared_ptr<PhoneFileSendController>& sender,
                                      const std::shared_ptr<PhoneInboxController>& inbox,
                                      std::chrono::system_clock::time_point now, bool phoneSignedIn) {
    MenuBarSendData data;
    data.limitText = limits(language);
    if (sender) {
        for (const auto& job : sender->jobs()) {
            MenuBarSendRow row;
            row.id = job.id();
            row.name = job.file.name;
            row.sizeText = PhoneInboxScanner::sizeText(job.file.size);
            row.status = PhoneSendStatusText::line(language, job.state, phoneSignedIn);
            row.isStaged = job.state.kind == Kind::staged;
            // A queued job counts as active although nothing is being uploaded yet, so its row
            // offers cancelling rather than removal.
            row.isActive = job.state.kind == Kind::uploading || job.state.kind == Kind::queued;
            // Accumulates over the jobs: one finished job is enough to offer clearing.
            data.hasFinished = data.hasFinished || job.state.isFinished();
            data.rows.push_back(std::move(row));
        }
        data.rejections = sender->rejections();
        data.stagedCount = sender->staged().size();
    }
    if (inbox) {
        for (const auto& file : inbox->files()) {
            MenuBarInboxRow row;
            row.id = file.path;
            row.name = file.displayName;
            std::string detail =
                PhoneInboxScanner::sizeText(file.size) + " · " + relativeAge(language, file.receivedAt, now);
            // Only the last component of the project path is shown: /work/site adds "site".
            if (file.projectPath)
                detail += " · " + std::filesystem::path(*file.projectPath).filename().string();
            row.detail = std::move(detail);
            if (file.location == PhoneInboxFile::Location::fallback)
                row.warning = AppResources::tr(language, "项目文件夹不可写，已存到备用位置");
            row.path = file.path;
            data.inbox.push_back(std::move(row));
        }
        // Only a problem about skipped protected folders carries the flag that offers a second,
        // wider attempt.
        for (const auto& problem : inbox->problems())
            data.inboxProblems.push_back({problem.id(), problem.message(language),
                                          problem.kind == PhoneInboxProblem::Kind::protectedSkipped});
        data.inboxScanning = inbox->isScanning();
        data.inboxNotifications = inbox->notificationsEnabled();
    }
    return data;
}

// The callbacks hold shared ownership of the controllers, which therefore live at least as long as
// the returned actions.
MenuBarSendActions MenuBarSendData::actions(const std::shared_ptr<PhoneFileSendController>& sender,
                                            const std::shared_ptr<PhoneInboxController>& inbox,
                                            std::function<void()> authorizeFiles, platform::Executor main,
                                            std::shared_ptr<ui::Clipboard> clipboard) {
    MenuBarSendActions a;
    a.choose = [sender] {
        if (sender)
            sender->chooseFiles();
    };
    a.sendStaged = [sender] {
        if (sender)
            sender->sendStaged();
    };
    a.retry = [sender](const std::string& id) {
        if (sender)
            sender->retry(id);
    };
    // Removing a row goes through cancel in every state, whether the job is staged, active or
    // finished.
    a.remove = [sender](const std::string& id) {
        if (sender)
            sender->cancel(id);
    };
    a.clearFinished = [sender] {
        if (sender)
            sender->clearFinished();
    };
    a.dismissRejections = [sender] {
        if (sender)
            sender->setRejections({});
    };
    a.openInbox = [inbox](const std::string& id) {
        if (!inbox)
            return;
        if (const auto* file = findFile(*inbox, id)) {
            // Copied first, so the file handed on stays valid even if opening it changes the inbox
            // list.
            const auto copy = *file;
            inbox->open(copy);
        }
    };
    a.revealInbox = [inbox](const std::string& id) {
        if (!inbox)
            return;
        if (const auto* file = findFile(*inbox, id)) {
            // The same copy as for opening: reveal must not depend on an element of a list that
            // may change.
            const auto copy = *file;
            inbox->reveal(copy);
        }
    };
    a.copyInboxPath = [inbox, clipboard](const std::string& id) {
        if (!inbox || !clipboard)
            return;
        if (const auto* file = findFile(*inbox, id))
            clipboard->setString(file->path);
    };
    // Shared by the plain refresh and the protected retry, which differ only in the flag. The work
    // is a coroutine, so it is spawned on the given executor instead of being called directly.
    auto refresh = [inbox, main](bool includeProtected) {
        if (!inbox)
            return;
        platform::Runtime::spawn(main, [inbox, includeProtected]() -> platform::Async<void> {
            auto refreshing = inbox->refresh(includeProtected);
            co_await std::move(refreshing);
        });
    };
    a.refreshInbox = [refresh] { refresh(false); };
    a.retryProtected = [refresh] { refresh(true); };
    a.authorizeFiles = [authorizeFiles = std::move(authorizeFiles)] {
        if (authorizeFiles)
            authorizeFiles();
    };
    a.setInboxNotifications = [inbox](bool enabled) {
        if (!inbox)
            return;
        // The running controller is switched first, then the choice is stored under its key.
        // Without defaults the switch still takes effect but is not stored here.
        inbox->setNotificationsEnabled(enabled);
        if (auto defaults = inbox->defaults())
            defaults->set(PhoneInboxController::notificationsKey, enabled);
    };
    return a;
}

} // namespace zentrova::app
