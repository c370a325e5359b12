// The send controller on a main queue the test pumps, over a sender whose sends wait on a manual
// clock: staging and its rejections, drops, the one runner, cancel and retry in each state, trimming
// and the progress rules.

#include "app/Transfers/PhoneFileSendController.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/tests/TransfersTestSupport.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "testing/FakeFileOpenPanel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::transferstest;
using namespace std::chrono_literals;
using JobStateKind = PhoneFileSendController::JobState::Kind;
using JobState = PhoneFileSendController::JobState;

namespace {

/// Each send reports what `onStart` says, then waits until the test advances the clock by a second.
class GatedSender final : public PhoneFileSending {
public:
    platform::Async<PhoneFileSendReceipt> send(PreparedPhoneFile file, Progress progress) const override {
        {
            std::lock_guard lock(mutex);
            started.push_back(file.name);
            maxActive = std::max(maxActive, ++active);
        }
        if (onStart)
            onStart(file, progress);
        std::optional<PhoneFileSendError> failure;
        try {
            co_await sleeper.sleep(1s);
        } catch (...) {
            failure = PhoneFileSendError(PhoneFileSendError::Code::cancelled);
        }
        std::lock_guard lock(mutex);
        --active;
        if (!failure)
            if (auto it = failures.find(file.name); it != failures.end())
                failure = it->second;
        if (failure)
            throw *failure;
        co_return PhoneFileSendReceipt{"relay-1", file.name != "quiet.txt"};
    }

    mutable platform::ManualClock clock;
    mutable platform::ManualSleeper sleeper{clock};
    mutable std::mutex mutex;
    mutable std::vector<std::string> started;
    mutable int active = 0;
    mutable int maxActive = 0;
    std::map<std::string, PhoneFileSendError> failures;
    std::function<void(const PreparedPhoneFile&, const Progress&)> onStart;
};

class PhoneFileSendControllerTest : public ::testing::Test {
protected:
    PhoneFileSendControllerTest() {
        controller->onChange = [this] { ++changes; };
    }

    platform::Url file(const std::string& name, std::int64_t size = 11) {
        return PhoneFileSendService::fileURL(makeFile(dir.path(), name, size));
    }
    std::vector<platform::Url> files(int count, const std::string& prefix) {
        std::vector<platform::Url> out;
        for (int i = 0; i < count; ++i)
            out.push_back(file(prefix + std::to_string(i) + ".txt"));
        return out;
    }
    std::vector<JobStateKind> kinds() const {
        std::vector<JobStateKind> out;
        for (const auto& job : controller->jobs())
            out.push_back(job.state.kind);
        return out;
    }
    const PhoneFileSendController::Job& job(const std::string& name) const {
        for (const auto& j : controller->jobs())
            if (j.file.name == name)
                return j;
        throw std::runtime_error("no job " + name);
    }
    /// Drains the queue until `done`; also notices conditions that other threads make true without
    /// posting to the queue (a send going to sleep on the pool).
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            queue.drain();
            if (done())
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }
    /// Lets the upload that is waiting now end.
    void releaseOne() {
        ASSERT_TRUE(pumpUntil([&] { return sender->sleeper.sleeperCount() == 1; }));
        sender->sleeper.advance(1s);
    }
    void sendAll() {
        controller->sendStaged();
        while (true) {
            pumpUntil([&] { return sender->sleeper.sleeperCount() == 1 || !controller->isRunning(); });
            if (!controller->isRunning())
                return;
            sender->sleeper.advance(1s);
        }
    }

    zentrova::testing::TempDir dir{"pc"};
    platform::MainQueue queue;
    std::shared_ptr<GatedSender> sender = std::make_shared<GatedSender>();
    std::shared_ptr<PhoneFileSendController> controller =
        PhoneFileSendController::make(queue.executor(), platform::Runtime::pool(), sender);
    int changes = 0;
};

/// A rejection line in the process's language.
std::string phoneLine(const std::string& name, const PhoneFileSendError& error) {
    return AppResources::tr("「%@」：%@", {name, error.message()});
}

ui::DroppedItem dropped(ui::DroppedItem::Value value, bool hasFileURL = true) {
    ui::DroppedItem item;
    item.hasFileURL = hasFileURL;
    item.loadFileURL = [value]() -> platform::Async<ui::DroppedItem::Value> { co_return value; };
    return item;
}

} // namespace

TEST_F(PhoneFileSendControllerTest, StagingSkipsStagedDuplicatesAndCapsAtTen) {
    const PhoneFileSendError tooMany(PhoneFileSendError::Code::tooMany);
    auto a = file("a.txt");
    controller->stage({a, a});
    controller->stage({PhoneFileSendService::fileURL(dir.path() / "." / "a.txt")});
    EXPECT_EQ(controller->jobs().size(), 1u);
    EXPECT_TRUE(controller->rejections().empty());

    sendAll();
    controller->stage({a});
    EXPECT_EQ(kinds(), (std::vector<JobStateKind>{JobStateKind::sent, JobStateKind::staged}))
        << "a sent file can be staged again";

    controller->stage(files(8, "n"));
    ASSERT_EQ(controller->staged().size(), 9u);
    controller->stage({file("x.txt"), file("y.txt"), file("z.txt")});
    EXPECT_EQ(controller->staged().size(), 10u);
    EXPECT_EQ(controller->rejections(),
              (std::vector<std::string>{phoneLine("y.txt", tooMany), phoneLine("z.txt", tooMany)}));
    EXPECT_EQ(tooMany.message(domain::ZVLanguage::zhHans), "一次最多选 10 个文件");
    EXPECT_EQ(AppResources::tr(domain::ZVLanguage::zhHans, "「%@」：%@", {"y.txt", "x"}), "「y.txt」：x");
    controller->stage({file("w.txt")});
    EXPECT_EQ(controller->rejections(), (std::vector<std::string>{phoneLine("w.txt", tooMany)}));
    EXPECT_EQ(controller->staged().size(), 10u);
}

TEST_F(PhoneFileSendControllerTest, StagingRejectsWithOneLinePerFile) {
    std::filesystem::create_directory(dir / "Photos");
    controller->stage({file("one.pdf"), PhoneFileSendService::fileURL(dir / "Photos"), file("empty.txt", 0),
                       file("two.txt")});
    EXPECT_EQ(controller->staged().size(), 2u);
    EXPECT_EQ(controller->rejections(),
              (std::vector<std::string>{
                  phoneLine("Photos", PhoneFileSendError(PhoneFileSendError::Code::notRegularFile)),
                  phoneLine("empty.txt",
                            PhoneFileSendError::rejected({kit::TerminalAttachmentRejection::Code::empty}))}));
    controller->stage({});
    EXPECT_TRUE(controller->rejections().empty()) << "each staging replaces the lines";
}

TEST_F(PhoneFileSendControllerTest, DropsLoadFileURLsInProviderOrder) {
    const auto a = file("a b.txt");
    const auto b = file("b.txt");
    EXPECT_FALSE(controller->handleDrop({dropped(platform::Bytes{'h', 'i'}, false)}));
    EXPECT_EQ(changes, 0);

    std::string text = "file://" + dir.path().string() + "/a%20b.txt\r\n";
    ui::DroppedItem failing;
    failing.hasFileURL = true;
    failing.loadFileURL = []() -> platform::Async<ui::DroppedItem::Value> {
        throw std::runtime_error("gone");
    };
    ASSERT_TRUE(controller->handleDrop({dropped(platform::Bytes(text.begin(), text.end())), failing,
                                        dropped(std::monostate{}), dropped(b)}));
    EXPECT_TRUE(controller->jobs().empty()) << "staging follows later";
    ASSERT_TRUE(pumpUntil([&] { return controller->jobs().size() == 2; }));
    EXPECT_EQ(controller->jobs()[0].file.name, "a b.txt");
    EXPECT_EQ(controller->jobs()[1].file.name, "b.txt");

    controller->stage({file("e.txt", 0)});
    ASSERT_FALSE(controller->rejections().empty());
    ASSERT_TRUE(controller->handleDrop({dropped(std::monostate{})}));
    EXPECT_TRUE(pumpUntil([&] { return controller->rejections().empty(); }))
        << "a drop without URLs clears them";
}

TEST_F(PhoneFileSendControllerTest, OneRunnerSendsInListOrder) {
    controller->stage({file("1.txt"), file("2.txt")});
    controller->sendStaged();
    EXPECT_EQ(kinds(), (std::vector<JobStateKind>{JobStateKind::queued, JobStateKind::queued}));
    ASSERT_TRUE(pumpUntil([&] { return sender->sleeper.sleeperCount() == 1; }));
    EXPECT_EQ(kinds(), (std::vector<JobStateKind>{JobStateKind::uploading, JobStateKind::queued}));

    controller->stage({file("3.txt")});
    controller->sendStaged();
    releaseOne();
    releaseOne();
    releaseOne();
    ASSERT_TRUE(pumpUntil([&] { return !controller->isRunning(); }));
    EXPECT_EQ(kinds(),
              (std::vector<JobStateKind>{JobStateKind::sent, JobStateKind::sent, JobStateKind::sent}));
    EXPECT_EQ(sender->started, (std::vector<std::string>{"1.txt", "2.txt", "3.txt"}));
    EXPECT_EQ(sender->maxActive, 1);
    EXPECT_TRUE(job("1.txt").state.pushed);

    controller->sendStaged();
    EXPECT_TRUE(pumpUntil([&] { return !controller->isRunning(); }))
        << "nothing staged: the runner ends at once";
}

TEST_F(PhoneFileSendControllerTest, CancelAndRetryInEachState) {
    sender->failures.emplace("bad.txt", PhoneFileSendError::network("网络出错，请重试"));
    controller->stage({file("first.txt"), file("second.txt"), file("bad.txt"), file("later.txt")});
    const auto second = job("second.txt").id();
    controller->sendStaged();
    controller->cancel(second);
    EXPECT_EQ(job("second.txt").state, JobState::cancelled());
    controller->retry(second);
    EXPECT_EQ(job("second.txt").state, JobState::queued());
    controller->cancel(job("later.txt").id());

    // An uploading job stays uploading until its send reports.
    ASSERT_TRUE(pumpUntil([&] { return sender->sleeper.sleeperCount() == 1; }));
    controller->cancel(job("first.txt").id());
    EXPECT_EQ(job("first.txt").state.kind, JobStateKind::uploading);
    ASSERT_TRUE(pumpUntil([&] { return job("first.txt").state.kind != JobStateKind::uploading; }));
    EXPECT_EQ(job("first.txt").state, JobState::cancelled());

    releaseOne();
    releaseOne();
    ASSERT_TRUE(pumpUntil([&] { return !controller->isRunning(); }));
    EXPECT_EQ(sender->started, (std::vector<std::string>{"first.txt", "second.txt", "bad.txt"}));
    EXPECT_EQ(job("second.txt").state, JobState::sent(true));
    EXPECT_EQ(job("bad.txt").state, JobState::failed("网络出错，请重试"));
    EXPECT_EQ(job("later.txt").state, JobState::cancelled());

    controller->retry(second);
    EXPECT_EQ(job("second.txt").state, JobState::sent(true)) << "retry leaves a sent job";

    controller->retry(job("bad.txt").id());
    releaseOne();
    ASSERT_TRUE(pumpUntil([&] { return !controller->isRunning(); }));
    EXPECT_EQ(job("bad.txt").state.kind, JobStateKind::failed);

    for (const auto* name : {"second.txt", "bad.txt", "later.txt"})
        controller->cancel(job(name).id());
    controller->stage({file("staged.txt")});
    controller->cancel(job("staged.txt").id());
    EXPECT_EQ(controller->jobs().size(), 1u);
    EXPECT_EQ(controller->jobs()[0].file.name, "first.txt");
    controller->cancel("no-such-id");
}

TEST_F(PhoneFileSendControllerTest, KeepsTheLastEightFinishedJobs) {
    controller->stage(files(10, "f"));
    sendAll();
    ASSERT_EQ(controller->jobs().size(), 8u);
    EXPECT_EQ(controller->jobs().front().file.name, "f2.txt");

    controller->stage({file("waiting.txt")});
    controller->stage(files(2, "g"));
    controller->cancel(job("waiting.txt").id());
    controller->stage({file("waiting.txt")});
    const auto waiting = job("waiting.txt").id();
    controller->sendStaged();
    controller->cancel(waiting);
    controller->stage({file("kept.txt")});
    while (controller->isRunning() || sender->sleeper.sleeperCount() > 0) {
        pumpUntil([&] { return sender->sleeper.sleeperCount() == 1 || !controller->isRunning(); });
        if (sender->sleeper.sleeperCount() == 1)
            sender->sleeper.advance(1s);
    }
    std::size_t finished = 0;
    for (const auto& j : controller->jobs())
        finished += j.state.isFinished();
    EXPECT_EQ(finished, 8u);
    EXPECT_EQ(job("kept.txt").state.kind, JobStateKind::staged) << "unfinished jobs are never trimmed";

    controller->clearFinished();
    ASSERT_EQ(controller->jobs().size(), 1u);
    EXPECT_EQ(controller->jobs()[0].file.name, "kept.txt");
}

TEST_F(PhoneFileSendControllerTest, ProgressFollowsItsRules) {
    std::atomic<int> step{0};
    PhoneFileSending::Progress late;
    sender->onStart = [&](const PreparedPhoneFile&, const PhoneFileSending::Progress& progress) {
        late = progress;
        step = 1;
        progress(1, 0);
        progress(1, 4);
    };
    controller->stage({file("p.txt")});
    controller->sendStaged();
    ASSERT_TRUE(pumpUntil([&] { return step == 1 && job("p.txt").state.fraction == 0.25; }));
    late(9, 4);
    ASSERT_TRUE(pumpUntil([&] { return job("p.txt").state.fraction == 1.0; }));
    releaseOne();
    ASSERT_TRUE(pumpUntil([&] { return !controller->isRunning(); }));
    late(1, 2);
    queue.drain();
    EXPECT_EQ(job("p.txt").state, JobState::sent(true)) << "a late report changes nothing";
}

TEST_F(PhoneFileSendControllerTest, ListWritesNotifyOnlyOnChange) {
    controller->stage({file("a.txt")});
    const int before = changes;
    controller->setJobs(controller->jobs());
    controller->setRejections({});
    EXPECT_EQ(changes, before);
    controller->setRejections({"x"});
    EXPECT_EQ(changes, before + 1);
}

TEST_F(PhoneFileSendControllerTest, ChoosingFilesRunsThePanel) {
    auto panel = std::make_shared<zentrova::testing::FakeFileOpenPanel>();
    auto chooser =
        PhoneFileSendController::make(queue.executor(), platform::Runtime::pool(), sender, {}, panel);
    std::vector<bool> visibility;
    chooser->onPickerVisibilityChange = [&](bool shown) { visibility.push_back(shown); };
    chooser->chooseFiles();
    EXPECT_TRUE(chooser->jobs().empty());
    ASSERT_EQ(panel->seen.size(), 1u);
    EXPECT_TRUE(panel->seen[0].files && panel->seen[0].multiple && !panel->seen[0].folders);
    EXPECT_EQ(panel->seen[0].prompt, AppResources::tr("选择"));
    EXPECT_EQ(panel->seen[0].message, PhoneFileSendController::panelMessage());
    EXPECT_EQ(AppResources::tr(domain::ZVLanguage::zhHans,
                               "选择要发送到手机的文件（每个最大 %lld MB，一次最多 %lld 个）", {25, 10}),
              "选择要发送到手机的文件（每个最大 25 MB，一次最多 10 个）");
    panel->answer = std::vector<std::filesystem::path>{makeFile(dir.path(), "b.txt", 3),
                                                       makeFile(dir.path(), "a.txt", 3)};
    chooser->chooseFiles();
    EXPECT_EQ(visibility, (std::vector<bool>{true, false, true, false}));
    ASSERT_EQ(chooser->jobs().size(), 2u);
    EXPECT_EQ(chooser->jobs()[0].file.name, "b.txt");
}
