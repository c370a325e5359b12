/*
 * Holds the usage window's state and hands its actions to the central model, the save dialog and
 * the file writer. A setter stores the new value first and then calls changed, so the listener
 * reads the new state. Panel data, the export's name and its contents take their time from now, so
 * a supplied clock governs them all. The busy wait and the save dialog finish later; both hold the
 * model weakly and do nothing once it is gone.
 */
#include "app/UI/Usage/UsagePanelWindowModel.hpp"

#include "app/Localization/AppResources.hpp"
#include "domain/Localization/AppCalendar.hpp"
#include "kit/Usage/UsageAgentSection.hpp"
#include "kit/Usage/UsageCSVExporter.hpp"
#include "platform/Files.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/ui/FileSavePanel.hpp"

#include <cstring>
#include <stdexcept>

namespace zentrova::app {

// The private constructor makes this the one way in, so each model is owned by a shared_ptr, which
// weak_from_this needs in refresh and exportCSV. std::make_shared could not reach that
// constructor, hence the plain new.
std::shared_ptr<UsagePanelWindowModel> UsagePanelWindowModel::make(Collaborators collaborators) {
    if (collaborators.sleeper == nullptr)
        throw std::invalid_argument("UsagePanelWindowModel: no sleeper");
    return std::shared_ptr<UsagePanelWindowModel>(new UsagePanelWindowModel(std::move(collaborators)));
}

UsagePanelWindowModel::UsagePanelWindowModel(Collaborators collaborators)
    : c_(std::move(collaborators)) {}

// By now no owner is left, so the task's weak pointer cannot be locked and the ended wait touches
// nothing.
UsagePanelWindowModel::~UsagePanelWindowModel() {
    busyTask_.cancel();
}

void UsagePanelWindowModel::changed() const {
    if (onChange_)
        onChange_();
}

// Choosing the current page again returns early, so the listener is not called without a change.
void UsagePanelWindowModel::setPage(UsagePanelPage page) {
    if (page_ == page)
        return;
    page_ = page;
    changed();
}

void UsagePanelWindowModel::setSpendPeriod(kit::UsageSpendPeriod period) {
    if (spendPeriod_ == period)
        return;
    spendPeriod_ = period;
    changed();
}

std::chrono::system_clock::time_point UsagePanelWindowModel::now() const {
    return c_.clock ? c_.clock->now() : std::chrono::system_clock::now();
}

kit::UsagePanelData UsagePanelWindowModel::panelData() const {
    return c_.appModel->usagePanelData(spendPeriod_, now());
}

void UsagePanelWindowModel::refresh() {
    platform::MainQueue::assertCurrent(c_.executor);
    if (isRefreshing_)
        return;
    // Set before the listener and the central model are called, so a refresh started from within
    // either is already turned away.
    isRefreshing_ = true;
    changed();
    c_.appModel->refreshUsageNow();
    std::weak_ptr<UsagePanelWindowModel> weak = weak_from_this();
    // Copied out of the collaborators because the task may outlive this model, while the sleeper
    // outlives both uses of it here.
    platform::Sleeper* sleeper = c_.sleeper;
    busyTask_ =
        platform::Runtime::spawn(c_.executor, [weak, sleeper] { return endBusyState(weak, sleeper); });
}

platform::Async<void> UsagePanelWindowModel::endBusyState(std::weak_ptr<UsagePanelWindowModel> weak,
                                                          platform::Sleeper* sleeper) {
    // Whether the wait ends or the task is cancelled, the busy state ends with it.
    co_await sleeper->sleepUnlessCancelled(refreshDisplayTime);
    // Locked only after the wait, so the sleeping task does not keep the model alive.
    if (auto self = weak.lock()) {
        self->isRefreshing_ = false;
        self->changed();
    }
}

std::string UsagePanelWindowModel::timeZoneID() const {
    return c_.timeZoneID.empty() ? domain::AppCalendar::current().timeZoneID : c_.timeZoneID;
}

std::string UsagePanelWindowModel::proposedExportName() const {
    return "zentrova-usage-" + kit::UsageAgentSection::localDay(now(), timeZoneID()) + ".csv";
}

void UsagePanelWindowModel::exportCSV() {
    if (!c_.appModel->hasUsageCollector() || !c_.savePanel)
        return;
    // The file holds the data as it was when the dialog opened.
    auto snapshot = c_.appModel->lastUsageSnapshot();
    if (!snapshot)
        return;
    ui::FileSavePanel::Options options;
    options.proposedName = proposedExportName();
    options.allowedExtensions = {"csv"};
    // The dialog answers later; nothing here waits for it.
    std::weak_ptr<UsagePanelWindowModel> weak = weak_from_this();
    c_.savePanel->begin(options,
                        [weak, snapshot = std::move(*snapshot)](std::optional<std::filesystem::path> chosen) {
                            // An answer without a path writes nothing, and neither does one that
                            // arrives after the model is gone.
                            if (auto self = weak.lock(); self && chosen)
                                self->writeExport(*chosen, snapshot);
                        });
}

void UsagePanelWindowModel::writeExport(const std::filesystem::path& target,
                                        const kit::UsageSnapshotV2& snapshot) {
    auto calendar = domain::AppCalendar::current();
    // Only the zone is replaced, so the days inside the file are cut in the same zone as the day
    // in its proposed name.
    calendar.timeZoneID = timeZoneID();
    const std::string text = kit::UsageCSVExporter::csv(snapshot, kit::UsageRange::seven, now(), calendar);
    // Written beside the target and renamed over it: a failed write leaves an earlier export whole.
    try {
        platform::WriteOptions writeOptions;
        writeOptions.createParents = false;
        platform::Files::writeAtomically(target, text, writeOptions);
    } catch (const platform::FileError& error) {
        // A file error carries an errno, which becomes the system's message; other exceptions give
        // their own text.
        exportFailure_ = AppResources::tr("导出失败：") + std::strerror(error.errnoValue);
        changed();
    } catch (const std::exception& error) {
        exportFailure_ = AppResources::tr("导出失败：") + error.what();
        changed();
    }
}

void UsagePanelWindowModel::clearExportFailure() {
    // With nothing to clear the listener stays quiet, so clearing twice is harmless.
    if (!exportFailure_)
        return;
    exportFailure_.reset();
    changed();
}

} // namespace zentrova::app
