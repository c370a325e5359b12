// The shell's side of the sessions window: the host destroys a closed window without running its
// view's disappear action, so the draft typed in it is saved by the close itself, at every close.

#include "app/AppMain/SessionWindowFactory.hpp"
#include "app/tests/SessionWindowModelTestSupport.hpp"

namespace zentrova::app::sessionwindow {
namespace {

using SessionWindowShellTest = SessionWindowFixture;

TEST_F(SessionWindowShellTest, EveryCloseSavesTheDraftBeforeItsWaitIsOver) {
    drafts = std::make_shared<testing::FakeDraftStore>();
    SessionItem item = row("ready", SessionSource::terminal, Status::done);
    item.terminal = terminalOf("sess-ready");
    provider->setItems({item});
    build();
    refreshNow();
    select("ready");
    const std::shared_ptr<SessionWindowModel> window = SessionWindowFactory::shellWindow(model, nullptr);

    for (const std::string typed : {"first", "second"}) {
        window->windowOpened([] {});
        model->setDraft(typed);
        const std::size_t before = drafts->saves.size();
        window->windowClosed();
        ASSERT_EQ(drafts->saves.size(), before + 1) << typed;
        EXPECT_EQ(drafts->saves.back(), (std::pair<std::string, std::string>{"ready", typed}));
        // Nothing is left waiting to save the same draft again.
        sleeper.advance(SessionsWindowModel::draftSaveDelay * 2);
        pump();
        EXPECT_EQ(drafts->saves.size(), before + 1) << typed;
    }
}

} // namespace
} // namespace zentrova::app::sessionwindow
