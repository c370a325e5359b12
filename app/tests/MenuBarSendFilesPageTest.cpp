// The send-files page through the view inspector: empty states, the staged pill, rejections, row
// symbols, labels and retry, the progress bar, folded and expanded inbox lists, the scan indicator,
// problem pills and the notification switch; the live page's back rule; an offscreen render of both
// schemes kept as build artefacts.

#include "app/UI/SendFiles/MenuBarSendFilesPage.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/Localization/AppWordings.hpp"
#include "app/UI/Kit/MBPillButton.hpp"
#include "app/UI/SendFiles/MenuBarSendFilesLivePage.hpp"
#include "platform/ui/ViewInspector.hpp"
#include "platform/ui/qt/HostedView.hpp"
#include "platform/ui/qt/tests/OffscreenDesktop.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace zentrova;
using namespace zentrova::app;
using zentrova::ui::ViewInspector;
using Tone = SendStatusLine::Tone;

namespace {

// The id is "id-" plus the name, so a test can predict the log entry of an action on the row:
// cancelling up.txt must log "remove id-up.txt". With both flags left at false the row is neither
// waiting for the pill nor under way, as the failed and delivered rows below are.
MenuBarSendRow menuRow(const std::string& name, SendStatusLine status, bool staged = false,
                       bool active = false) {
    return {"id-" + name, name, "2 KB", std::move(status), staged, active};
}

// The path serves both as the row's id and as its file path. inboxRow(2) gives "/w/f2.txt" for
// both, which is why opening it logs "open /w/f2.txt" and why its icon is expected to carry the
// same path.
MenuBarInboxRow inboxRow(int n) {
    const auto name = "f" + std::to_string(n) + ".txt";
    return {"/w/" + name, name, "1 KB · 1 min ago", std::nullopt, "/w/" + name};
}

// Writes the page's callbacks into one ordered list of strings, so a single comparison checks
// which actions ran, with which id and in which order. The callbacks capture this object's
// address, so it has to outlive the page and the inspector; the tests declare it first.
struct Calls {
    std::vector<std::string> log;
    MenuBarSendActions actions() {
        MenuBarSendActions a;
        // Two steps: the outer lambda runs now, and the one it returns keeps its own copy of the
        // word, because the parameter is gone by the time the page calls back.
        auto note = [this](std::string what) { return [this, what] { log.push_back(what); }; };
        auto noteId = [this](std::string what) {
            return [this, what](const std::string& id) { log.push_back(what + " " + id); };
        };
        a.choose = note("choose");
        a.sendStaged = note("sendStaged");
        a.retry = noteId("retry");
        a.remove = noteId("remove");
        a.clearFinished = note("clearFinished");
        a.dismissRejections = note("dismiss");
        a.openInbox = noteId("open");
        a.revealInbox = noteId("reveal");
        a.copyInboxPath = noteId("copy");
        a.refreshInbox = note("refresh");
        a.authorizeFiles = note("authorize");
        a.retryProtected = note("retryProtected");
        // The callback gets the value the switch should take, so the entry records the direction
        // and not just that a tap arrived.
        a.setInboxNotifications = [this](bool on) { log.push_back(on ? "notify on" : "notify off"); };
        return a;
    }
};

/// Every element whose label is `label`.
std::vector<ViewInspector::Element> labelled(const ViewInspector& inspector, const std::string& label) {
    // The kind is checked as well as the label, so a plain text with the same words does not raise
    // the sizes that the tests compare with 1 or 0.
    return inspector.findAll([&](const ViewInspector::Element& e) {
        return e.kind() == ui::NodeKind::button && e.label() == label;
    });
}

// Matches a whole text, not a part of one; a wording inside a longer line does not count as shown.
bool showsText(const ViewInspector& inspector, const std::string& text) {
    const auto texts = inspector.texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

} // namespace

// The page's data stays as constructed, so both lists fall back to their placeholder lines, and
// neither the clear button nor the pill that sends staged files has anything to act on.
TEST(MenuBarSendFilesPageTest, EmptyPage) {
    Calls calls;
    MenuBarSendFilesPage page;
    page.actions = calls.actions();
    ViewInspector inspector{ui::Node(page)};
    EXPECT_TRUE(inspector.find(MenuBarSendFilesPage::identifier));
    EXPECT_TRUE(showsText(inspector, AppResources::tr("还没有发送过文件。")));
    EXPECT_TRUE(showsText(inspector, AppResources::tr("手机在会话里发来的文件和照片会出现在这里。")));
    EXPECT_FALSE(showsText(inspector, AppResources::tr("清除已完成")));
    EXPECT_FALSE(inspector.find(MBPillButton::identifierPrefix + std::string("send-staged")));
    EXPECT_TRUE(inspector.find("zentrova.menubar.toggle.inbox-notify"))
        << "the notification card is always shown";
    ASSERT_TRUE(inspector.get(MenuBarSendFilesPage::zoneIdentifier).tap());
    // The log holds exactly one entry, so building and searching the tree ran no action of its
    // own.
    EXPECT_EQ(calls.log, (std::vector<std::string>{"choose"}));
    EXPECT_EQ(inspector.get(MenuBarSendFilesPage::zoneIdentifier).label(), AppResources::tr("选择文件"));
}

TEST(MenuBarSendFilesPageTest, SendRowsPillRejectionsAndProgress) {
    Calls calls;
    MenuBarSendFilesPage page;
    page.actions = calls.actions();
    page.data.rows = {menuRow("staged.txt", {"待发送", Tone::neutral, std::nullopt, false}, true),
                      menuRow("queued.txt", {"排队中", Tone::neutral, std::nullopt, false}, false, true),
                      menuRow("up.txt", {"发送中 100%", Tone::progress, 1.2, false}, false, true),
                      menuRow("failed.txt", {"失败：x", Tone::fail, std::nullopt, true}),
                      menuRow("sent.txt", {"已送达", Tone::ok, std::nullopt, false})};
    page.data.stagedCount = 1;
    page.data.hasFinished = true;
    // The two lines are equal on purpose of the count below: both must be shown, so rejections may
    // not be merged by their text.
    page.data.rejections = {"line one", "line one"};
    ViewInspector inspector{ui::Node(page)};

    // The pill is looked up here but tapped last, so "sendStaged" must close the log.
    const auto pill = inspector.get(MBPillButton::identifierPrefix + std::string("send-staged"));
    EXPECT_EQ(pill.label(), AppWordings::counted("发送 %lld 个文件到手机", 1));
    const auto texts = inspector.texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "line one"), 2);
    ASSERT_EQ(labelled(inspector, AppResources::tr("知道了")).size(), 1u);
    ASSERT_TRUE(labelled(inspector, AppResources::tr("知道了"))[0].tap());
    ASSERT_EQ(labelled(inspector, AppResources::tr("清除已完成")).size(), 1u);

    // One remove action stands behind three labels, chosen by the row's state: staged, under way,
    // or neither. Cancelling up.txt therefore logs "remove id-up.txt"; there is no separate cancel
    // callback.
    ASSERT_EQ(labelled(inspector, AppResources::tr("不发送 %@", {"staged.txt"})).size(), 1u);
    ASSERT_EQ(labelled(inspector, AppResources::tr("取消发送 %@", {"queued.txt"})).size(), 1u);
    ASSERT_EQ(labelled(inspector, AppResources::tr("移除 %@", {"sent.txt"})).size(), 1u);
    ASSERT_TRUE(labelled(inspector, AppResources::tr("取消发送 %@", {"up.txt"}))[0].tap());
    // The last field of the status decides whether retry is offered. It is true for failed.txt and
    // false for sent.txt, so a finished row does not get the button by being finished.
    EXPECT_EQ(labelled(inspector, AppResources::tr("重试发送 %@", {"sent.txt"})).size(), 0u);
    ASSERT_EQ(labelled(inspector, AppResources::tr("重试发送 %@", {"failed.txt"})).size(), 1u);
    ASSERT_TRUE(labelled(inspector, AppResources::tr("重试发送 %@", {"failed.txt"}))[0].tap());
    const auto symbols = inspector.root().findAll(ui::NodeKind::symbol);
    // Counts the filled crosses by adding the comparison as 0 or 1. The two rows built with the
    // active flag carry this symbol; the staged, failed and delivered ones must not, which makes 2
    // out of five rows.
    std::size_t filled = 0;
    for (const auto& s : symbols)
        if (const auto* content = s.node().contentAs<ui::SymbolContent>())
            filled += content->name == "xmark.circle.fill";
    EXPECT_EQ(filled, 2u) << "queued and uploading rows";

    const auto bars = inspector.findAll(
        [](const ViewInspector::Element& e) { return e.label() == AppResources::tr("发送进度"); });
    ASSERT_EQ(bars.size(), 1u) << "only the uploading row has a bar";
    // The row's fraction is 1.2, past the end, and the value must be held at 100% instead of
    // reading 120%. The other four rows pass no fraction at all and so have no bar.
    EXPECT_EQ(bars[0].value(), "100%");
    ASSERT_TRUE(pill.tap());
    EXPECT_EQ(calls.log,
              (std::vector<std::string>{"dismiss", "remove id-up.txt", "retry id-failed.txt", "sendStaged"}));
}

// A file chosen and never sent is no recent send: it stands above the pill that sends it, and the
// section of recent sends says none went yet until one is on its way.
TEST(MenuBarSendFilesPageTest, StagedFilesStandAboveTheirPillNotUnderRecentSends) {
    // Reduces the page's texts to file names, the heading of recent sends, its placeholder and the
    // pill, kept in tree order, so that comparing the result checks position as well as presence.
    // The staged count is separate data that is not worked out from the rows here, so the caller
    // must pass the number that fits them.
    const auto order = [](const std::vector<MenuBarSendRow>& rows, std::size_t staged) {
        MenuBarSendFilesPage page;
        page.data.rows = rows;
        page.data.stagedCount = staged;
        const auto texts = ViewInspector{ui::Node(page)}.texts();
        std::vector<std::string> out;
        for (const auto& text : texts)
            if (text.ends_with(".txt") || text == AppResources::tr("最近发送") ||
                text == AppResources::tr("还没有发送过文件。") ||
                text == AppWordings::counted("发送 %lld 个文件到手机", static_cast<std::int64_t>(staged)))
                out.push_back(text);
        return out;
    };
    const auto staged = menuRow("a.txt", {"待发送", Tone::neutral, std::nullopt, false}, true);
    const auto sent = menuRow("b.txt", {"已送达", Tone::ok, std::nullopt, false});
    const auto pill = AppWordings::counted("发送 %lld 个文件到手机", 1);
    EXPECT_EQ(order({staged}, 1), (std::vector<std::string>{"a.txt", pill, AppResources::tr("最近发送"),
                                                            AppResources::tr("还没有发送过文件。")}));
    // The delivered row comes first in the data, yet the staged one is shown first: rows are
    // grouped by their staged flag, not by list position. With b.txt in the section, its
    // placeholder is gone.
    EXPECT_EQ(order({sent, staged}, 1),
              (std::vector<std::string>{"a.txt", pill, AppResources::tr("最近发送"), "b.txt"}));
}

TEST(MenuBarSendFilesPageTest, InboxFoldsAtFourRowsAndOffersItsActions) {
    Calls calls;
    MenuBarSendFilesPage page;
    page.actions = calls.actions();
    // Three rows are the most this test shows without folding: the third is visible and there is
    // no button to fold the list.
    page.data.inbox = {inboxRow(1), inboxRow(2), inboxRow(3)};
    {
        ViewInspector inspector{ui::Node(page)};
        EXPECT_TRUE(showsText(inspector, "f3.txt"));
        EXPECT_FALSE(showsText(inspector, AppResources::tr("收起")));
        std::vector<std::string> icons;
        // Symbols with a file path belong to the received files; others on the page have an empty
        // path and are skipped. Path and symbol name are joined so that a mix-up between rows
        // would show.
        for (const auto& s : inspector.root().findAll(ui::NodeKind::symbol))
            if (const auto* content = s.node().contentAs<ui::SymbolContent>(); !content->filePath.empty())
                icons.push_back(content->filePath + " " + content->name);
        EXPECT_EQ(icons, (std::vector<std::string>{"/w/f1.txt doc.text", "/w/f2.txt doc.text",
                                                   "/w/f3.txt doc.text"}))
            << "each received file shows the desktop's icon for its type";
    }
    // The fourth row tips the list into its folded form: f4.txt is hidden, and the button's label
    // gives the total of 4, not the number of hidden rows.
    page.data.inbox.push_back(inboxRow(4));
    {
        ViewInspector inspector{ui::Node(page)};
        EXPECT_FALSE(showsText(inspector, "f4.txt"));
        const auto expand = labelled(inspector, AppResources::tr("显示全部 %lld 个", {4}));
        ASSERT_EQ(expand.size(), 1u);
        ASSERT_TRUE(expand[0].tap());
    }
    // A new inspector over the same page object finds the list unfolded, so the fold state
    // outlives the tree in which the button was tapped.
    ViewInspector inspector{ui::Node(page)};
    EXPECT_TRUE(showsText(inspector, "f4.txt"));
    EXPECT_EQ(labelled(inspector, AppResources::tr("收起")).size(), 1u);
    ASSERT_TRUE(labelled(inspector, AppResources::tr("打开 %@", {"f2.txt"}))[0].tap());
    ASSERT_TRUE(labelled(inspector, AppResources::tr("刷新"))[0].tap());
    EXPECT_EQ(calls.log, (std::vector<std::string>{"open /w/f2.txt", "refresh"}));
}

TEST(MenuBarSendFilesPageTest, ScanIndicatorProblemsAndSwitch) {
    Calls calls;
    MenuBarSendFilesPage page;
    page.actions = calls.actions();
    page.data.inboxScanning = true;
    // The flag at the end of a problem decides whether it gets a retry pill. Both problems offer
    // to authorize, but one has the flag set, hence two authorize pills and one retry pill.
    page.data.inboxProblems = {{"protectedSkipped-/a-1", "protected", true},
                               {"notReadable-/b-1", "unreadable", false}};
    page.data.inboxNotifications = true;
    ViewInspector inspector{ui::Node(page)};
    EXPECT_TRUE(labelled(inspector, AppResources::tr("刷新")).empty()) << "no refresh while scanning";
    EXPECT_FALSE(inspector
                     .findAll([](const ViewInspector::Element& e) {
                         return e.label() == AppResources::tr("正在查找");
                     })
                     .empty());
    // The pills of both problems share one identifier, so they are collected and counted instead
    // of being fetched as a single element.
    const auto authorize = inspector.findAll([](const ViewInspector::Element& e) {
        return e.identifier() == std::string(MBPillButton::identifierPrefix) + "inbox-authorize";
    });
    const auto retry = inspector.findAll([](const ViewInspector::Element& e) {
        return e.identifier() == std::string(MBPillButton::identifierPrefix) + "inbox-retry";
    });
    EXPECT_EQ(authorize.size(), 2u);
    ASSERT_EQ(retry.size(), 1u);
    ASSERT_TRUE(retry[0].tap());
    // The switch was given as on, so a tap must ask for off: the log reads "notify off".
    ASSERT_TRUE(inspector.get("zentrova.menubar.toggle.inbox-notify").tap());
    EXPECT_EQ(calls.log, (std::vector<std::string>{"retryProtected", "notify off"}));
}

TEST(MenuBarSendFilesPageTest, BackRuleAndColors) {
    using Case = PanelPage::Case;
    // The rule depends on the page alone. Send-files, settings and a default page lead home,
    // devices leads to settings, and an agent's detail leads to the agents list whichever agent it
    // names.
    EXPECT_EQ(MenuBarSendFilesLivePage::parent(PanelPage(Case::sendFiles)), PanelPage(Case::home));
    EXPECT_EQ(MenuBarSendFilesLivePage::parent(PanelPage(Case::settings)), PanelPage(Case::home));
    EXPECT_EQ(MenuBarSendFilesLivePage::parent(PanelPage(Case::devices)), PanelPage(Case::settings));
    EXPECT_EQ(MenuBarSendFilesLivePage::parent(PanelPage::agentDetail("codex")), PanelPage(Case::agents));
    EXPECT_EQ(MenuBarSendFilesLivePage::parent(PanelPage()), PanelPage(Case::home));
    const auto light = MenuBarSendFilesPage::colors(ui::ColorScheme::light);
    const auto dark = MenuBarSendFilesPage::colors(ui::ColorScheme::dark);
    EXPECT_EQ(MenuBarSendFilesPage::color(Tone::ok, light), ui::Color::rgb(0.18, 0.49, 0.31));
    EXPECT_EQ(MenuBarSendFilesPage::color(Tone::fail, dark), ui::Color::rgb(1.0, 0.42, 0.42));
    EXPECT_EQ(dark.rowFill, ui::Color::white(0.08));
}

TEST(MenuBarSendFilesPageRenderTest, RendersBothSchemesToImages) {
    // Qt needs its application object before any widget or window exists, so this comes ahead of
    // the first HostedView.
    zentrova::ui::qt::OffscreenDesktop::use();
    MenuBarSendFilesPage page;
    page.data.rows = {menuRow("report-with-a-rather-long-name-2024.pdf",
                              {"发送中 42%", Tone::progress, 0.42, false}, false, true),
                      menuRow("notes.txt", {"失败：网络出错，请重试", Tone::fail, std::nullopt, true}),
                      menuRow("photo.png", {"已送达 · 手机通知中心", Tone::ok, std::nullopt, false})};
    page.data.hasFinished = true;
    // Four files are enough to fold the list, so the picture also shows the button that expands
    // it.
    page.data.inbox = {inboxRow(1), inboxRow(2), inboxRow(3), inboxRow(4)};
    page.data.inboxProblems = {{"protectedSkipped-/a-1", "有 1 个项目在受保护的文件夹里", true}};
    page.snapshot = true;
    // Kept as build artefacts for a person to look at.
    const auto dir = zentrova::testing::TestEnvironment::buildDir() / "artifacts";
    std::filesystem::create_directories(dir);
    for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
        // The scheme goes into the page and into the environment, and the two must agree. It has
        // to be set before the view is made, because the view's body captures a copy of the page.
        page.scheme = scheme;
        ui::Environment env;
        env.reduceMotion = true;
        env.colorScheme = scheme;
        auto view = std::make_unique<zentrova::ui::qt::HostedView>(
            [page](const ui::Environment& e) { return page.body(e); }, env);
        view->setPaintsBackground(true);
        // The width is fixed and the height follows the content, so the whole page fits into the
        // picture without scrolling.
        view->resize({360, view->idealSize().height});
        zentrova::ui::qt::DesktopApplication::processEvents();
        const auto file =
            dir / (scheme == ui::ColorScheme::dark ? "send-files-dark.png" : "send-files-light.png");
        // Asserted, because file_size throws when the file does not exist. The size floor catches
        // a blank picture, which compresses to very little, without comparing pixels.
        ASSERT_TRUE(view->saveImage(file));
        EXPECT_GT(std::filesystem::file_size(file), 10000u);
        // The view is destroyed and the event loop run once more before the next scheme starts, so
        // events left over from this view do not reach into the next picture.
        view.reset();
        zentrova::ui::qt::DesktopApplication::processEvents();
    }
}
