/*
 * Checks the way from input events to RFB client messages. Text to paste becomes events, append
 * queues them, drain encodes a bounded batch, and releaseAll lets go of whatever the server still
 * holds. Moves merge while they wait in the queue, and a key or button counts as held only once it
 * has been drained, so the tests depend on the order of append and drain.
 */
#include "zentlive/LiveInputPipeline.hpp"

#include "zentlive/RFBMessage.hpp"

#include <gtest/gtest.h>

#include <string>

using namespace zentrova::domain;
using namespace zentrova::zent;
using namespace zentrova::zentlive;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Counts the messages of each type in a drained batch (the types fix each message's length).
struct PipelineTestCounts {
    int keys = 0, pointers = 0, cuts = 0;
    std::vector<std::uint8_t> masks;
};

// Walks from message to message by length: a key event has 8 bytes, a pointer event 6, and a cut
// text 8 plus its payload. Any type other than 4 and 5 is read as cut text, so the batch must hold
// just these three.
PipelineTestCounts pipelineTestCount(const Bytes& b) {
    PipelineTestCounts c;
    std::size_t i = 0;
    while (i < b.size()) {
        if (b[i] == 4) {
            ++c.keys;
            i += 8;
        } else if (b[i] == 5) {
            ++c.pointers;
            c.masks.push_back(b[i + 1]);
            i += 6;
        } else {
            ++c.cuts;
            // The payload length is big-endian in bytes 4 to 7: for "hi" it is 2, and the walk
            // moves on by 10.
            i += 8 + ((std::size_t{b[i + 4]} << 24) | (b[i + 5] << 16) | (b[i + 6] << 8) | b[i + 7]);
        }
    }
    return c;
}

// The value returned after ADD_FAILURE is only a filler that no caller expects.
LiveInputError pasteErrorOf(const std::string& text) {
    try {
        LiveInputPipeline::pasteEvents(text, false);
    } catch (LiveInputError e) {
        return e;
    }
    ADD_FAILURE() << "pasted";
    return LiveInputError::notHolding;
}

} // namespace

TEST(LiveInputPipelineTest, MessageLayouts) {
    EXPECT_EQ(RFBMessage::keyEvent(0xFFE3, true), (Bytes{4, 1, 0, 0, 0, 0, 0xFF, 0xE3}));
    // Coordinates are held to 16 bits: -5 becomes 0 and 70000 becomes 65535.
    EXPECT_EQ(RFBMessage::pointerEvent(-5, 70000, 1), (Bytes{5, 1, 0, 0, 0xFF, 0xFF}));
    EXPECT_EQ(RFBMessage::clientCutText({'h', 'i'}), (Bytes{6, 0, 0, 0, 0, 0, 0, 2, 'h', 'i'}));
    // The two UTF-8 bytes of U+00E9 become the single byte 0xE9. A character beyond Latin-1 or
    // malformed UTF-8 gives nothing at all, not a shortened text.
    EXPECT_EQ(RFBMessage::latin1("caf\xC3\xA9"), (Bytes{'c', 'a', 'f', 0xE9}));
    EXPECT_EQ(RFBMessage::latin1("\xE4\xB8\xAD"), std::nullopt);
    EXPECT_EQ(RFBMessage::latin1("bad\xFF"), std::nullopt);
}

TEST(LiveInputPipelineTest, MovesMergeButTransitionsAndKeysDoNot) {
    struct Case {
        const char* name;
        std::vector<LiveInputEvent> events;
        std::vector<std::uint8_t> masks;
        int keys;
    };
    std::vector<LiveInputEvent> drag = {LiveInputEvent::pointer(10, 10, 1)};
    for (int i = 0; i < 20; ++i)
        drag.push_back(LiveInputEvent::pointer(10 + i, 10, 1));
    // A move replaces the queued one before it only while the buttons stay the same and no key
    // lies between; otherwise a click could vanish or a key could land at the wrong place. The
    // press keeps its own message, so the 21 drag events become two.
    const Case cases[] = {
        {"press then twenty moves", drag, {1, 1}, 0},
        {"a tap",
         {LiveInputEvent::pointer(5, 5, 0), LiveInputEvent::pointer(5, 5, 1),
          LiveInputEvent::pointer(5, 5, 0)},
         {0, 1, 0},
         0},
        {"moves around a key",
         {LiveInputEvent::pointer(1, 1, 0), LiveInputEvent::pointer(2, 2, 0), LiveInputEvent::key(0x61, true),
          LiveInputEvent::pointer(3, 3, 0), LiveInputEvent::pointer(4, 4, 0)},
         {0, 0},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LiveInputPipeline pipeline;
        pipeline.append(c.events);
        const auto drained = pipeline.drain(LiveInputPipeline::maxEventsPerTick);
        const auto counts = pipelineTestCount(drained.bytes);
        EXPECT_EQ(counts.masks, c.masks);
        EXPECT_EQ(counts.keys, c.keys);
        EXPECT_FALSE(drained.more);
    }
    LiveInputPipeline pipeline;
    // The merged move carries the latest position.
    pipeline.append({LiveInputEvent::pointer(1, 1, 0), LiveInputEvent::pointer(9, 8, 0)});
    EXPECT_EQ(pipeline.drain(6).bytes, RFBMessage::pointerEvent(9, 8, 0));
}

TEST(LiveInputPipelineTest, BatchesAreBoundedAndHeldInputIsReleased) {
    LiveInputPipeline pipeline;
    std::vector<LiveInputEvent> keys;
    // Five keys from 0x61 up, each pressed on an even k and released on the next: ten events.
    for (std::uint32_t k = 0; k < 10; ++k)
        keys.push_back(LiveInputEvent::key(0x61 + k / 2, k % 2 == 0));
    pipeline.append(keys);
    const auto first = pipeline.drain(LiveInputPipeline::maxEventsPerTick);
    // One tick takes six of the ten events and reports that more are waiting.
    EXPECT_EQ(pipelineTestCount(first.bytes).keys, 6);
    EXPECT_TRUE(first.more);
    const auto second = pipeline.drain(LiveInputPipeline::maxEventsPerTick);
    EXPECT_EQ(pipelineTestCount(second.bytes).keys, 4);
    EXPECT_FALSE(second.more);
    EXPECT_FALSE(pipeline.holdsSomething());

    pipeline.append({LiveInputEvent::key(0xFFE3, true), LiveInputEvent::key(0x61, true),
                     LiveInputEvent::pointer(30, 40, 1)});
    pipeline.drain(6);
    pipeline.append({LiveInputEvent::key(0x62, true)}); // queued, never sent: not held
    EXPECT_TRUE(pipeline.holdsSomething());
    // The letter goes up before Ctrl, then the buttons at the last position sent. 0x62 gets no
    // release because the server never saw it pressed.
    Bytes expected = RFBMessage::keyEvent(0x61, false);
    for (const Bytes& b : {RFBMessage::keyEvent(0xFFE3, false), RFBMessage::pointerEvent(30, 40, 0)})
        expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(pipeline.releaseAll(), expected);
    EXPECT_FALSE(pipeline.holdsSomething());
    // The queued 0x62 is dropped too; sent later, it would stay down.
    EXPECT_FALSE(pipeline.hasPending());
    EXPECT_TRUE(pipeline.releaseAll().empty());

    pipeline.append(LiveInputPipeline::pasteEvents("hi", false));
    pipeline.drain(6);
    // The paste's keys are already up, so what remains is its clipboard text, replaced by a cut
    // text of length 0.
    EXPECT_EQ(pipeline.releaseAll(), (Bytes{6, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(LiveInputPipelineTest, PasteUsesTheClipboardOrTypesTheText) {
    // One cut text and a four-event chord with Ctrl. A terminal paste adds Shift going down and
    // up, which makes seven, and Ctrl is released last.
    EXPECT_EQ(LiveInputPipeline::pasteEvents("hello", false).size(), 5u);
    const auto terminal = LiveInputPipeline::pasteEvents("hello", true);
    ASSERT_EQ(terminal.size(), 7u);
    EXPECT_EQ(terminal[0], LiveInputEvent::cutText({'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(terminal[2], LiveInputEvent::key(0xFFE1, true));
    EXPECT_EQ(terminal[6], LiveInputEvent::key(0xFFE3, false));

    std::string chinese;
    for (int i = 0; i < 2000; ++i)
        chinese += "\xE4\xB8\xAD"; // U+4E2D
    // Latin-1 cut text cannot carry these characters, so each is typed as a key down and up: 2000
    // give 4000 events. The keysym is 0x01000000 plus the code point.
    const auto typed = LiveInputPipeline::pasteEvents(chinese, false);
    ASSERT_EQ(typed.size(), 4000u);
    EXPECT_EQ(typed[0], LiveInputEvent::key(0x01004E2D, true));
    // Typed text stops at 2000 characters; clipboard text, below, at 65536 bytes.
    EXPECT_EQ(pasteErrorOf(chinese + "\xE4\xB8\xAD"), LiveInputError::tooLarge);
    EXPECT_EQ(pasteErrorOf(""), LiveInputError::empty);
    EXPECT_EQ(pasteErrorOf(std::string(65537, 'a')), LiveInputError::tooLarge);
    EXPECT_EQ(LiveInputPipeline::pasteEvents(std::string(65536, 'a'), false).size(), 5u);
}
