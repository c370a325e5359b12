// The send-files page's values and actions, derived from controllers on a main queue the test pumps.

#include "app/UI/SendFiles/MenuBarSendData.hpp"

#include "app/UI/SendFiles/PhoneSendStatusText.hpp"
#include "app/tests/TransfersTestSupport.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/FakeClipboard.hpp"
#include "testing/FakeDesktopOpener.hpp"

#include <gtest/gtest.h>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::transferstest;
using JobState = PhoneFileSendController::JobState;
using Tone = SendStatusLine::Tone;
using domain::ZVLanguage;

namespace {

// Checks what the send-files page shows and does, apart from any view. PhoneSendStatusText turns
// one job state into a line; MenuBarSendData::live() takes a snapshot of the send and inbox
// controllers, so a test changes a controller and calls live() again to see the effect. actions()
// returns callbacks bound to the same controllers, and work they start on the queue runs only when
// the test pumps it. Either controller may be null. Passing at(0) as the present moment makes the
// ages of the inbox files exact.
class IdleSender final : public PhoneFileSending {
public:
    platform::Async<PhoneFileSendReceipt> send(PreparedPhoneFile, Progress) const override {
        co_return PhoneFileSendReceipt{"s", true};
    }
};

// The id is derived from the name, which is how a test can address a job later, as in
// remove("id-a.txt"). The default 1536 bytes appears in a row as "2 KB", rounded to a whole
// number.
PhoneFileSendController::Job job(const std::string& name, JobState state, std::int64_t size = 1536) {
    PreparedPhoneFile file;
    file.id = "id-" + name;
    file.name = name;
    file.size = size;
    return {file, state};
}

} // namespace

TEST(PhoneSendStatusTextTest, LinePerState) {
    struct Case {
        JobState state;
        SendStatusLine line;
    };
    // The percentage is cut, not rounded: 0.999 gives 99%, so 100% doesn't show early.
    // Out-of-range progress is clamped in the text only; 1.2 reads 100% and -0.5 reads 0%, while
    // the line's own fraction keeps the raw value. The last field is true just for failed and
    // cancelled jobs.
    const std::vector<Case> cases = {
        {JobState::staged(), {"待发送", Tone::neutral, std::nullopt, false}},
        {JobState::queued(), {"排队中", Tone::neutral, std::nullopt, false}},
        {JobState::uploading(0.999), {"发送中 99%", Tone::progress, 0.999, false}},
        {JobState::uploading(1.2), {"发送中 100%", Tone::progress, 1.2, false}},
        {JobState::uploading(-0.5), {"发送中 0%", Tone::progress, -0.5, false}},
        {JobState::sent(true), {"已送达 · 手机通知中心", Tone::ok, std::nullopt, false}},
        {JobState::sent(false), {"已送达 · 手机通知中心（未推送通知）", Tone::ok, std::nullopt, false}},
        {JobState::failed("网络出错，请重试"), {"失败：网络出错，请重试", Tone::fail, std::nullopt, true}},
        {JobState::cancelled(), {"已取消", Tone::neutral, std::nullopt, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PhoneSendStatusText::line(ZVLanguage::zhHans, c.state), c.line) << c.line.text;
    // No phone left on the account: a delivered file waits in the notification centre, pushed to
    // nobody; the other states read as before.
    for (const bool pushed : {true, false})
        EXPECT_EQ(PhoneSendStatusText::line(ZVLanguage::zhHans, JobState::sent(pushed), false),
                  (SendStatusLine{"已送达 · 通知中心（没有已登录的手机）", Tone::ok, std::nullopt, false}));
    EXPECT_EQ(PhoneSendStatusText::line(ZVLanguage::zhHans, JobState::queued(), false).text, "排队中");
    EXPECT_EQ(PhoneSendStatusText::line(ZVLanguage::en, JobState::uploading(0.5)).text, "Sending 50%");
}

TEST(MenuBarSendDataTest, WithoutControllersItIsTheEmptyValue) {
    const auto data = MenuBarSendData::live(ZVLanguage::zhHans, nullptr, nullptr, at(0));
    MenuBarSendData empty;
    // The limits text is the one field that live() fills even without controllers; all others must
    // equal a default-constructed value.
    empty.limitText = MenuBarSendData::limits(ZVLanguage::zhHans);
    EXPECT_EQ(data, empty);
    EXPECT_TRUE(data.inboxNotifications);
    EXPECT_EQ(data.limitText, "每个最大 25 MB，一次最多 10 个");

    platform::MainQueue queue;
    auto actions = MenuBarSendData::actions(nullptr, nullptr, {}, queue.executor(), nullptr);
    // Each callback must be callable with no controller, clipboard or opener behind it, since the
    // page may call them without checking first. The zero from drain() below shows that none of
    // them left a task on the queue.
    actions.choose();
    actions.sendStaged();
    actions.retry("x");
    actions.remove("x");
    actions.clearFinished();
    actions.dismissRejections();
    actions.openInbox("x");
    actions.revealInbox("x");
    actions.copyInboxPath("x");
    actions.refreshInbox();
    actions.authorizeFiles();
    actions.retryProtected();
    actions.setInboxNotifications(false);
    EXPECT_EQ(queue.drain(), 0u) << "no task starts without a controller";
}

TEST(MenuBarSendDataTest, RowsFromTheSendController) {
    platform::MainQueue queue;
    auto sender = PhoneFileSendController::make(queue.executor(), platform::Runtime::pool(),
                                                std::make_shared<IdleSender>());
    // setJobs() puts the states in place directly, so queued and uploading jobs can be looked at
    // without an upload having to run.
    sender->setJobs({job("a.txt", JobState::staged()), job("b.txt", JobState::queued()),
                     job("c.txt", JobState::uploading(0.5)), job("d.txt", JobState::cancelled())});
    sender->setRejections({"「x」：文件是空的"});
    auto data = MenuBarSendData::live(ZVLanguage::zhHans, sender, nullptr, at(0));
    ASSERT_EQ(data.rows.size(), 4u);
    EXPECT_EQ(data.rows[0],
              (MenuBarSendRow{
                  "id-a.txt", "a.txt", "2 KB", {"待发送", Tone::neutral, std::nullopt, false}, true, false}));
    // Queued and uploading both count as active; the cancelled job in the last row is neither
    // active nor staged.
    EXPECT_TRUE(data.rows[1].isActive);
    EXPECT_TRUE(data.rows[2].isActive);
    EXPECT_FALSE(data.rows[3].isActive || data.rows[3].isStaged);
    EXPECT_EQ(data.stagedCount, 1u);
    EXPECT_TRUE(data.hasFinished) << "a cancelled job counts as finished";
    EXPECT_EQ(data.rejections, (std::vector<std::string>{"「x」：文件是空的"}));

    // The same list without the cancelled job: staged, queued and uploading jobs together leave
    // nothing finished to clear.
    sender->setJobs({job("a.txt", JobState::staged()), job("b.txt", JobState::queued()),
                     job("c.txt", JobState::uploading(0.1))});
    EXPECT_FALSE(MenuBarSendData::live(ZVLanguage::zhHans, sender, nullptr, at(0)).hasFinished);

    auto actions = MenuBarSendData::actions(sender, nullptr, {}, queue.executor(), nullptr);
    actions.dismissRejections();
    EXPECT_TRUE(sender->rejections().empty());
    actions.remove("id-a.txt");
    // Three jobs less the removed one. Both actions take effect at once, without the queue being
    // pumped.
    EXPECT_EQ(sender->jobs().size(), 2u);
}

TEST(MenuBarSendDataTest, InboxRowsProblemsAndActions) {
    platform::MainQueue queue;
    auto fs = std::make_shared<MemoryFileSystem>();
    // The inbox file names may carry a date and time in front: this one is listed below as
    // "r.pdf", with its age taken from the modification time, 7200 seconds before at(0).
    fs->folder("/w/app/.zentrova/inbox", {fileEntry("20240102-030405-r.pdf", at(-7200), 2048)});
    fs->folder("/data/inbox", {fileEntry("f.txt", at(-60), 5)});
    // This project lies under the home's Documents folder and full disk access is reported as
    // missing, so the first scan skips it and reports a problem. Its inbox is empty, so it adds no
    // row even after the retry.
    fs->folder("/home/u/Documents/p/.zentrova/inbox");
    auto defaults = std::make_shared<platform::InMemoryDefaultsStore>();
    auto opener = std::make_shared<zentrova::testing::FakeDesktopOpener>();
    PhoneInboxController::Configuration c;
    c.defaults = defaults;
    c.scanner.fileSystem = fs;
    c.scanner.home = "/home/u";
    c.mainRoots = [] { return PhoneInboxRoots{{"/w/app", "/home/u/Documents/p"}, {"/data/inbox"}, {}}; };
    c.fullDiskGranted = [] { return false; };
    c.opener = opener;
    c.sleeper = &platform::SystemSleeper::shared();
    auto inbox = PhoneInboxController::make(queue.executor(), std::move(c));
    int changes = 0;
    inbox->onChange = [&changes] { ++changes; };
    auto clipboard = std::make_shared<zentrova::testing::FakeClipboard>();
    auto actions = MenuBarSendData::actions(nullptr, inbox, {}, queue.executor(), clipboard);
    actions.refreshInbox();
    // The scan is asynchronous; the time of the last scan is set once it is through, so waiting
    // for it keeps the rows from being read too early.
    ASSERT_TRUE(queue.runUntil([&] { return inbox->lastScanAt().has_value(); }));

    auto data = MenuBarSendData::live(ZVLanguage::zhHans, nullptr, inbox, at(0));
    ASSERT_EQ(data.inbox.size(), 2u);
    // Newest first: the file of 60 seconds ago comes before the one of two hours ago, although its
    // folder is the later one in the roots.
    EXPECT_EQ(data.inbox[0].name, "f.txt");
    EXPECT_EQ(data.inbox[0].detail, "5 B · 1分钟前") << "no project: two parts";
    // The warning comes from where the file lies: "/data/inbox" is the fallback folder, not a
    // project's inbox, which is also why the detail names no project.
    EXPECT_EQ(data.inbox[0].warning, "项目文件夹不可写，已存到备用位置");
    EXPECT_EQ(data.inbox[1].name, "r.pdf");
    EXPECT_EQ(data.inbox[1].detail, "2 KB · 2小时前 · app");
    EXPECT_FALSE(data.inbox[1].warning);
    ASSERT_EQ(data.inboxProblems.size(), 1u);
    EXPECT_EQ(data.inboxProblems[0].id, "protectedSkipped-/home/u/Documents/p-1");
    EXPECT_TRUE(data.inboxProblems[0].offersProtectedRetry);
    EXPECT_FALSE(data.inboxScanning);

    actions.copyInboxPath(data.inbox[1].id);
    // The copied path keeps the full name on disk, with the time prefix that the row leaves out.
    EXPECT_EQ(clipboard->strings, (std::vector<std::string>{"/w/app/.zentrova/inbox/20240102-030405-r.pdf"}));
    // An id that is not among the listed items is ignored by all three actions, so they can't be
    // used on arbitrary paths.
    actions.copyInboxPath("/not/listed");
    actions.openInbox("/not/listed");
    actions.revealInbox("/not/listed");
    EXPECT_EQ(clipboard->strings.size(), 1u);
    EXPECT_TRUE(opener->opened.empty() && opener->revealed.empty());

    actions.retryProtected();
    // Access is still reported as missing, yet the retry reads the protected folder anyway, and
    // the problem goes away. Waiting for both conditions avoids reading the state while the scan
    // is still running.
    ASSERT_TRUE(queue.runUntil([&] { return !inbox->isScanning() && inbox->problems().empty(); }));

    // The same value again notifies nobody but is still written.
    const int before = changes;
    // The scans above have already raised the counter, so only the difference from before is
    // compared. True is also the value in force without a stored one, yet setting it must still
    // write it to the defaults.
    actions.setInboxNotifications(true);
    EXPECT_EQ(changes, before);
    EXPECT_EQ(defaults->value(PhoneInboxController::notificationsKey), platform::DefaultsValue(true));
    actions.setInboxNotifications(false);
    EXPECT_EQ(changes, before + 1);
    EXPECT_FALSE(MenuBarSendData::live(ZVLanguage::zhHans, nullptr, inbox, at(0)).inboxNotifications);
}
