#pragma once
// The usage window's model: the page shown, the spend period every data request passes, and the
// refresh's busy state, which lasts a fixed 2 seconds from an accepted press (a second press within
// them changes nothing). It keeps no numbers: the views ask the central model for fresh panel data
// at every redraw. It lives for the whole run, so page and period survive closing the window. The
// CSV export saves the last snapshot as it was when the save dialog opened, atomically; a failure
// is kept for the window's alert. Main queue only; its task holds it weakly (make it with `make`).

#include "app/UI/Usage/UsagePanelPage.hpp"
#include "app/UI/Usage/UsageWindowSource.hpp"
#include "platform/runtime/Async.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::ui {
class FileSavePanel;
}

namespace zentrova::app {

class UsagePanelWindowModel : public std::enable_shared_from_this<UsagePanelWindowModel> {
public:
    static constexpr std::chrono::seconds refreshDisplayTime{2};

    struct Collaborators {
        /// The central model; outlives the window model.
        UsageWindowSource* appModel = nullptr;
        /// The main queue's executor the busy state's task runs on.
        platform::Executor executor;
        /// Ends the busy state after a refresh; required, and it outlives the window model.
        platform::Sleeper* sleeper = nullptr;
        const platform::Clock* clock = nullptr;
        /// The export's save dialog; null: the export does nothing.
        ui::FileSavePanel* savePanel = nullptr;
        /// The zone of the export's proposed name and its days; empty: the system's.
        std::string timeZoneID{};
    };

    /// Throws `std::invalid_argument` without the sleeper.
    static std::shared_ptr<UsagePanelWindowModel> make(Collaborators collaborators);
    UsagePanelWindowModel(const UsagePanelWindowModel&) = delete;
    UsagePanelWindowModel& operator=(const UsagePanelWindowModel&) = delete;
    ~UsagePanelWindowModel();

    UsageWindowSource& appModel() const { return *c_.appModel; }
    UsagePanelPage page() const { return page_; }
    void setPage(UsagePanelPage page);
    kit::UsageSpendPeriod spendPeriod() const { return spendPeriod_; }
    void setSpendPeriod(kit::UsageSpendPeriod period);
    bool isRefreshing() const { return isRefreshing_; }
    std::chrono::system_clock::time_point now() const;

    /// Asks for a collection now and shows the busy state for 2 seconds; ignored while busy.
    void refresh();
    /// Panel data for the model's period, now.
    kit::UsagePanelData panelData() const;

    /// The proposed file name for `now`: "zentrova-usage-" + the local day + ".csv".
    std::string proposedExportName() const;
    /// Nothing without collector or snapshot; otherwise the save dialog, shown without waiting for
    /// it, then, once it answers with a path, the CSV of the snapshot taken before it opened, written
    /// atomically. A failed write is kept in `exportFailure`.
    void exportCSV();
    /// The alert text of the last failed export ("导出失败：" and the reason), until cleared.
    const std::optional<std::string>& exportFailure() const { return exportFailure_; }
    void clearExportFailure();

    /// Called after any of the model's values changed.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

private:
    explicit UsagePanelWindowModel(Collaborators collaborators);
    static platform::Async<void> endBusyState(std::weak_ptr<UsagePanelWindowModel> weak,
                                              platform::Sleeper* sleeper);
    std::string timeZoneID() const;
    void changed() const;
    void writeExport(const std::filesystem::path& target, const kit::UsageSnapshotV2& snapshot);

    Collaborators c_;
    UsagePanelPage page_ = UsagePanelPage::usage;
    kit::UsageSpendPeriod spendPeriod_ = kit::UsageSpendPeriod::today;
    bool isRefreshing_ = false;
    std::optional<std::string> exportFailure_;
    platform::TaskHandle busyTask_;
    std::function<void()> onChange_;
};

} // namespace zentrova::app
