/*
 * Checks the compact codes that stand for notes and errors on their way to the watch, and their
 * rendering into readable text. A code is recognised by a marker at the very start of the string,
 * and any other text passes through unchanged.
 */
#include "watchkit/WatchWireText.hpp"

#include <gtest/gtest.h>

namespace zentrova::watch {
namespace {

const std::string marker = "\xEE\x80\x80wc:";

TEST(WatchWireTextTest, WireFormIsTheMarkerTheCodeAndAnOptionalDetail) {
    const std::string wire = WatchWire::wire(WatchWireText::sendFailed);
    // Three bytes for the leading character, three for "wc:" and ten for the name make 16.
    EXPECT_EQ(wire.size(), 16u);
    EXPECT_EQ(wire, "\xEE\x80\x80wc:sendFailed");
    EXPECT_EQ(WatchWire::wire(WatchWireText::cannotResume, "a|b"), marker + "cannotResume|a|b");
    // The count and the last entry are fixed here, so adding a code to the table means updating
    // both.
    EXPECT_EQ(watchWireTextWire.allCases().size(), 50u);
    EXPECT_EQ(watchWireTextWire.allCases()[49], WatchWireText::speechTimeout);
}

TEST(WatchWireTextTest, RenderingTable) {
    const std::string unknown = "信息暂时无法显示，请在 iPhone 上查看";
    // Just the first bar separates code and detail, so "Codex|2" stays whole. A missing detail
    // renders as empty, and a code without a place for one drops it. The name must match exactly:
    // a wrong case or a trailing space gives the general fallback.
    const std::pair<std::string, std::string> cases[] = {
        {marker + "cannotResume|Codex|2", "Codex|2 无法续接"},
        {marker + "interruptFailed", "中断失败："},
        {marker + "interruptFailed|", "中断失败："},
        {marker + "interruptFailed|超时", "中断失败：超时"},
        {marker + "sendFailed|ignored", "没有发出去，请在 iPhone 上重试"},
        {marker + "speechNeedsSetup", "请先在 iPhone 的 设置 \u203A Apple Watch 开启语音识别"},
        {marker, unknown},
        {marker + "SendFailed", unknown},
        {marker + "sendFailed ", unknown},
        {"wc:sendFailed", "wc:sendFailed"},
        {" " + marker + "sendFailed", " " + marker + "sendFailed"},
        {"plain 100%", "plain 100%"},
    };
    for (const auto& [input, shown] : cases)
        EXPECT_EQ(WatchWire::render(input), shown) << input;
}

} // namespace
} // namespace zentrova::watch
