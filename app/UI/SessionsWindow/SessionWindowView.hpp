#pragma once
// The sessions window: the list of sessions (260 wide) beside the selected conversation with its
// header, transcript, approval card and composer, over one `SessionsWindowModel`. The view holds
// the window's own state (where the user reads in the transcript, the reply on screen, the empty-trash
// question, the editor's focus), which starts anew with every view the shell builds for a new window;
// the model keeps everything else between openings. Main queue only.
//
// The parts are split by area: SessionWindowView.cpp (layout, shared pieces), …Sidebar.cpp (list,
// trash, empty list), …Detail.cpp (header, conversation states, approval card), …Transcript.cpp,
// …Composer.cpp.

#include "app/SessionsWindow/DisplayedAccountReply.hpp"
#include "app/SessionsWindow/SessionGroup.hpp"
#include "app/SessionsWindow/SessionItem.hpp"
#include "app/SessionsWindow/SessionWindowScroll.hpp"
#include "app/SessionsWindow/SessionWindowTranscript.hpp"
#include "app/UI/Kit/MenuBarPalette.hpp"
#include "app/UI/Robot/AgentBotMark.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/ui/ScrollProxy.hpp"
#include "platform/ui/Views.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zentrova::platform {
class Sleeper;
}

namespace zentrova::app {

class SessionsWindowModel;
struct SessionWindowColors;

class SessionWindowView {
public:
    static constexpr double listWidth = 260;
    static constexpr double minimumWidth = 720;
    static constexpr double minimumHeight = 460;
    static constexpr const char* transcriptSpace = "session-transcript";
    /// A folder's rows go to the list in parts of at most this many (the first under the folder's
    /// header): the list realises a part whole, so a part is a fraction of the rows in view.
    static constexpr std::size_t sessionRowsPerPart = 10;
    /// How long a reply must stay on screen before it is reported as read.
    static constexpr std::chrono::milliseconds replyDwell{400};

    /// Where the window's tasks run and what their waits sleep on (required: the window model's
    /// sleeper in the application; it must outlive the window's tasks).
    struct Options {
        platform::Executor executor;
        platform::Sleeper* sleeper = nullptr;
        /// What the robots may show; read once for the window.
        AgentBotConditions robot{};
        /// Asks the window to draw again when one of its robots got a place to move.
        std::function<void()> redraw{};
    };

    /// Throws std::invalid_argument without a sleeper.
    SessionWindowView(std::shared_ptr<SessionsWindowModel> model, Options options);

    ui::Node body(const ui::Environment& env) const;

    // The view state, for the window's owner and tests.
    const SessionWindowScroll& reading() const;
    const std::optional<DisplayedAccountReply>& visibleReply() const;
    bool confirmsEmptyTrash() const;
    bool editingDraft() const;
    /// The scroll reader of the transcript (its requests are what a test reads).
    const ui::ScrollProxy& transcriptScroll() const;

private:
    struct State;
    /// What the list column shows: the sessions grouped by folder and the background runs.
    struct ListContent {
        std::vector<SessionGroup> groups;
        std::vector<SessionItem> background;
    };

    const SessionWindowColors& colors() const;
    MenuBarPalette palette() const;
    std::optional<SessionItem> selectedItem() const;

    ui::Node sidebar() const;
    /// The list content for this build: kept from the last one while the model and its minute stay.
    std::shared_ptr<const ListContent> listContent() const;
    ui::Node sessionList(std::shared_ptr<const ListContent> content) const;
    ui::Node trashSection() const;
    ui::Node emptyList() const;
    ui::Node detail() const;
    ui::Node detailHeader(const SessionItem& item) const;
    std::vector<ui::Node> conversation(const SessionItem& item) const;
    ui::Node unavailableBody(const SessionItem& item, const std::string& message) const;
    ui::Node metaRow(const std::string& label, const std::string& value) const;
    ui::Node retryConversation() const;
    ui::Node transcriptView(const SessionWindowTranscript& transcript) const;
    ui::Node approvalCard() const;
    ui::Node composer(const SessionItem& item) const;
    static platform::Async<void> reportShownReply(std::shared_ptr<SessionsWindowModel> model,
                                                  std::shared_ptr<State> state, DisplayedAccountReply reply,
                                                  platform::Sleeper& sleeper);

    std::shared_ptr<SessionsWindowModel> model_;
    std::shared_ptr<State> state_;
};

} // namespace zentrova::app
