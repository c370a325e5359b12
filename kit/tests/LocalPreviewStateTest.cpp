// The port preview screen's logic: the phase each snapshot resolves to, the probing policy, the copy
// of every phase and the port texts.

#include "kit/LocalPreview/LocalPortFormat.hpp"
#include "kit/LocalPreview/LocalPreviewStateCopy.hpp"
#include "kit/Localization/KitResources.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using Phase = LocalPreviewPhase;
using Block = LocalPreviewBlock;

// The rest of the snapshot keeps its defaults: no share, no block, no error.
LocalPreviewSnapshot previewSnapshot(LocalPortProbe probe = LocalPortProbe::unknown) {
    LocalPreviewSnapshot s;
    s.port = 5173;
    s.probe = probe;
    return s;
}

TEST(LocalPreviewStateTest, EachSnapshotResolvesToItsPhase) {
    struct Case {
        const char* what;
        LocalPreviewSnapshot snapshot;
        Phase phase;
    };
    // Each change starts from a listening port, which by itself resolves to ReadyToShare, so a
    // different phase comes from the fields the row sets.
    auto with = [](auto change) {
        auto s = previewSnapshot(LocalPortProbe::listening);
        change(s);
        return s;
    };
    // The rows pin which field wins when several are set. A forbidden port beats even a serving
    // share, a serving share beats a pending approval, sharing in progress beats a closed session,
    // and an end beats an error. The probe result decides once none of these applies.
    const Case cases[] = {
        {"port not allowed beats a serving share",
         with([](auto& s) {
             s.block = Block::portNotAllowed;
             s.hasShare = s.shareServing = true;
         }),
         {Phase::Blocked{Block::portNotAllowed}}},
        {"share not serving", with([](auto& s) { s.hasShare = true; }), {Phase::Paused{Block::background}}},
        {"share held by view-only",
         with([](auto& s) {
             // A share that is not serving is paused, and the block gives the reason. The row
             // above sets no block and gets background as its reason.
             s.hasShare = true;
             s.block = Block::viewOnly;
         }),
         {Phase::Paused{Block::viewOnly}}},
        {"serving share ignores other blocks",
         with([](auto& s) {
             s.hasShare = s.shareServing = true;
             s.block = Block::approvalPending;
         }),
         {Phase::Live{}}},
        {"sharing beats a block",
         with([](auto& s) {
             s.sharing = true;
             s.block = Block::sessionClosed;
         }),
         {Phase::Sharing{}}},
        {"block",
         with([](auto& s) { s.block = Block::sessionClosed; }),
         {Phase::Blocked{Block::sessionClosed}}},
        {"end beats an error",
         with([](auto& s) {
             s.ended = LocalShareEnd::quotaUsed;
             s.error = "boom";
         }),
         {Phase::Ended{LocalShareEnd::quotaUsed}}},
        {"empty error ignored", with([](auto& s) { s.error = ""; }), {Phase::ReadyToShare{}}},
        {"blank error counts", with([](auto& s) { s.error = " "; }), {Phase::Failed{" "}}},
        {"not probed", previewSnapshot(), {Phase::Checking{}}},
        {"nothing listens",
         with([](auto& s) {
             // canAskAgent is passed on as the first value of WaitingForService; the second stays
             // false because nothing here sets it.
             s.probe = LocalPortProbe::noListener;
             s.canAskAgent = true;
         }),
         {Phase::WaitingForService{true, false}}},
        {"probe failed",
         previewSnapshot(LocalPortProbe::failed),
         {Phase::Failed{KitResources::tr("电脑暂时没有回应，请确认电脑在线后重试。")}}},
    };
    // The row's description is printed on failure, since the phases alone would not show which
    // rule broke.
    for (const auto& c : cases)
        EXPECT_EQ(Phase::resolve(c.snapshot), c.phase) << c.what;
}

TEST(LocalPreviewStateTest, ProbingPolicyAndNamesFollowThePhase) {
    // Probing goes on while its answer can still change the phase: checking, waiting, ready and
    // failed. Checking and waiting use the short interval of 3; the others report 5, including
    // those that do not probe.
    struct Case {
        Phase phase;
        bool keepsProbing;
        double interval;
        std::string_view name;
    } cases[] = {
        {{Phase::Checking{}}, true, 3, "checking"},
        {{Phase::WaitingForService{true, true}}, true, 3, "waiting"},
        {{Phase::ReadyToShare{}}, true, 5, "ready"},
        {{Phase::Failed{"x"}}, true, 5, "failed"},
        {{Phase::Sharing{}}, false, 5, "sharing"},
        {{Phase::Live{}}, false, 5, "live"},
        {{Phase::Paused{Block::background}}, false, 5, "paused"},
        {{Phase::Ended{LocalShareEnd::stopped}}, false, 5, "ended"},
        {{Phase::Blocked{Block::viewOnly}}, false, 5, "blocked"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.phase.keepsProbing(), c.keepsProbing) << c.name;
        EXPECT_EQ(c.phase.probeInterval(), c.interval) << c.name;
        EXPECT_EQ(LocalPreviewStateCopy::name(c.phase), c.name);
    }
}

TEST(LocalPreviewStateTest, EveryPhaseHasItsCopy) {
    const auto tr = [](std::string_view key) { return KitResources::tr(key); };
    // Used for texts that carry the port. It has to be the same "5173" that is passed to make
    // below, or the placeholders would differ.
    const auto trPort = [](std::string_view key) { return KitResources::tr(key, {TextArgument("5173")}); };
    const std::optional<std::string> none;
    // The symbol shared by the failed phase and by the blocks that have no symbol of their own.
    const std::optional<std::string> warning = "exclamationmark.triangle";
    // The copy depends on phase and reason together: channelUnavailable reads as a pause that will
    // recover when Paused, but asks for an update when Blocked. Checking, waiting and sharing set
    // the flag and have no symbol; Live has neither symbol nor text. A failure shows its message
    // word for word, without a lookup.
    struct Case {
        Phase phase;
        LocalPreviewStateCopy copy;
    } cases[] = {
        {{Phase::Checking{}}, {none, true, trPort("正在检查端口 %@"), tr("正在询问电脑上的服务状态。")}},
        {{Phase::WaitingForService{true, false}},
         {none, true, tr("等待智能体启动服务"),
          trPort("电脑上还没有程序在 %@ 端口提供服务。服务启动后点“重新检查”，这里就会出现共享按钮。")}},
        {{Phase::ReadyToShare{}},
         {"network", false, tr("服务已就绪"),
          trPort("电脑上的 %@ 端口正在提供服务，共享后即可在手机上打开。")}},
        {{Phase::Sharing{}}, {none, true, tr("正在建立加密通道"), tr("请稍候，马上就好。")}},
        {{Phase::Live{}}, {none, false, "", ""}},
        {{Phase::Paused{Block::channelUnavailable}},
         {"pause.circle", false, tr("预览已暂停"), tr("和电脑的连接中断了，恢复后会自动继续。")}},
        {{Phase::Blocked{Block::channelUnavailable}},
         {warning, false, tr("电脑的预览通道暂不可用"), tr("请更新电脑上的 Zentrova，并确认电脑在线。")}},
        {{Phase::Ended{LocalShareEnd::expired}},
         {"clock.badge.xmark", false, tr("预览已到期"), tr("共享最长 4 小时。需要时重新检查并共享即可。")}},
        {{Phase::Ended{LocalShareEnd::quotaUsed}},
         {"gauge.with.dots.needle.100percent", false, tr("流量已用完"),
          tr("这次共享的 512 MB 流量已用完。重新检查后可以再次共享。")}},
        {{Phase::Ended{LocalShareEnd::stopped}},
         {"stop.circle", false, tr("预览已停止"), tr("这个端口已停止共享。需要时重新检查并共享即可。")}},
        {{Phase::Blocked{Block::sessionClosed}},
         {"moon.zzz", false, tr("会话已结束"), tr("会话已结束，无法再共享端口。")}},
        {{Phase::Blocked{Block::viewOnly}},
         {"eye", false, tr("此会话只能查看"),
          tr("这个会话在手机上只能查看，不能共享端口。请在电脑上继续。")}},
        {{Phase::Blocked{Block::background}},
         {warning, false, tr("预览已暂停"), tr("回到 Zentrova 后预览会自动恢复。")}},
        {{Phase::Blocked{Block::approvalPending}},
         {warning, false, tr("预览已暂停"), tr("有待确认的操作，处理后预览会自动恢复。")}},
        {{Phase::Blocked{Block::portNotAllowed}},
         {warning, false, tr("这个端口不能分享"), tr("只能共享 1024 以上的端口，以及 80 和 443。")}},
        {{Phase::Blocked{Block::noProcessInfo}},
         {warning, false, tr("无法确认端口属于本会话"),
          tr("此会话未上报进程信息。请让智能体通过端口预览工具发起请求。")}},
        {{Phase::Failed{"raw text"}}, {warning, false, tr("暂时无法预览"), "raw text"}},
    };
    // make uses the resolved language, as do the expected texts, so the table holds in either
    // language.
    for (const auto& c : cases)
        EXPECT_EQ(LocalPreviewStateCopy::make(c.phase, "5173"), c.copy)
            << LocalPreviewStateCopy::name(c.phase);
    // The port fills the placeholder in the title.
    EXPECT_EQ(KitResources::tr(domain::ZVLanguage::zhHans, "正在检查端口 %@", {TextArgument("5173")}),
              "正在检查端口 5173");
}

TEST(LocalPreviewStateTest, PortTexts) {
    // Ports are plain digits without a grouping mark, and the number is not checked for range: -1
    // comes out as "-1".
    EXPECT_EQ(LocalPortFormat::port(8080), "8080");
    EXPECT_EQ(LocalPortFormat::port(-1), "-1");
    EXPECT_EQ(LocalPortFormat::host(3000), "localhost:3000");
    const auto ask = LocalPortFormat::askAgentToStart(5173);
    // The wording may vary with the language, but the request has to name the port and the tool
    // the agent should call.
    EXPECT_NE(ask.find("5173"), std::string::npos);
    EXPECT_NE(ask.find("share_local_port"), std::string::npos);
}

} // namespace
} // namespace zentrova::kit
