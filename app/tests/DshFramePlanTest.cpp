// Which frames one dsh sync reads: the byte budgets of a continuation and of a first sight, the
// decode budget of one call, a file rewritten under the engine, and dropping events already handed on.

#include "app/Mirror/Transcripts/DshFramePlan.hpp"

#include "app/tests/ZstdTestSupport.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace zentrova::app {
namespace {

namespace fs = std::filesystem;
using Frame = ZstdDecoder::Frame;
using zstdtest::Bytes;
using zstdtest::bytesOf;
using zstdtest::compress;

/// Frames of the given sizes laid end to end from `start`; a negative size is a skippable frame.
std::vector<Frame> layout(std::initializer_list<std::int64_t> sizes, std::uint64_t start = 0) {
    std::vector<Frame> frames;
    for (auto size : sizes) {
        const auto length = std::uint64_t(size < 0 ? -size : size);
        frames.push_back({start, start + length, size < 0});
        start += length;
    }
    return frames;
}

std::vector<std::uint64_t> sizesOf(const std::vector<Frame>& frames) {
    std::vector<std::uint64_t> sizes;
    for (const auto& frame : frames)
        sizes.push_back(frame.end - frame.start);
    return sizes;
}

TEST(DshFramePlanTest, ChoosesWithinTheBudgets) {
    const struct {
        const char* name;
        std::vector<Frame> walked;
        std::uint64_t offset;
        bool continuation;
        std::vector<std::uint64_t> chosen;
        std::uint64_t newOffset;
        bool whole;
    } cases[] = {
        {"continuation stops before 3,000,000",
         layout({1'000'000, 1'500'000, 600'000, 10}),
         0,
         true,
         {1'000'000, 1'500'000},
         2'500'000,
         false},
        {"continuation up to exactly 3,000,000",
         layout({1'000'000, 2'000'000, 10}),
         0,
         true,
         {1'000'000, 2'000'000},
         3'000'000,
         false},
        {"one 5,000,000-byte frame alone", layout({5'000'000, 10}), 0, true, {5'000'000}, 5'000'000, false},
        {"frames before the offset and skippable frames are left",
         layout({100, -20, 300}),
         100,
         true,
         {300},
         420,
         true},
        {"continuation with nothing new keeps the offset", {}, 777, true, {}, 777, false},
        {"first sight takes the newest 1,500,000",
         layout({900'000, 800'000, 700'000, -50}),
         0,
         false,
         {800'000, 700'000},
         2'400'000,
         false},
        {"first sight takes the newest frame alone",
         layout({10, 5'000'000}),
         0,
         false,
         {5'000'000},
         5'000'010,
         false},
        {"first sight of a small session reads it all", layout({10, -5, 20}), 0, false, {10, 20}, 35, true},
        {"first sight of only skippable frames", layout({-10}), 0, false, {}, 0, false},
    };
    for (const auto& c : cases) {
        const auto plan = DshFramePlan::choose(c.walked, c.offset, c.continuation);
        EXPECT_EQ(sizesOf(plan.frames), c.chosen) << c.name;
        EXPECT_EQ(plan.offset, c.newOffset) << c.name;
        EXPECT_EQ(plan.wholeSession, c.whole) << c.name;
        EXPECT_FALSE(plan.rewritten) << c.name;
    }
}

class DshFramePlanFileTest : public ::testing::Test {
protected:
    static std::string event(int seq) {
        return R"({"type":"turn/start","seq":)" + std::to_string(seq) + "}\n";
    }
    /// Three frames of two events each (seq 0..5), their ends recorded.
    void writeSession() {
        Bytes bytes;
        for (int frame = 0; frame < 3; ++frame) {
            const auto next =
                compress(bytesOf(event(frame * 2) + event(frame * 2 + 1)), {3, frame == 1, true});
            bytes.insert(bytes.end(), next.begin(), next.end());
            ends.push_back(bytes.size());
        }
        write(bytes);
    }
    void write(const Bytes& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    testing::TempDir dir{"dsh-plan"};
    fs::path path = dir / "session.v4.jsonl.zstd";
    std::vector<std::uint64_t> ends;
};

TEST_F(DshFramePlanFileTest, ContinuesFromTheOffset) {
    writeSession();
    auto plan = DshFramePlan::plan(path, ends[0], true);
    EXPECT_FALSE(plan.rewritten);
    EXPECT_EQ(
        plan.read(path, true),
        (std::vector<std::string>{R"({"type":"turn/start","seq":2})", R"({"type":"turn/start","seq":3})",
                                  R"({"type":"turn/start","seq":4})", R"({"type":"turn/start","seq":5})"}));
    EXPECT_EQ(plan.offset, ends[2]);
    // At the end of the file: nothing to read, the offset stays.
    plan = DshFramePlan::plan(path, ends[2], true);
    EXPECT_TRUE(plan.frames.empty());
    EXPECT_EQ(plan.offset, ends[2]);
    EXPECT_FALSE(plan.rewritten);
}

TEST_F(DshFramePlanFileTest, RereadsAFileRewrittenUnderTheEngine) {
    writeSession();
    // The offset lies inside a frame: the file was replaced by another of the same length or more.
    auto plan = DshFramePlan::plan(path, ends[0] + 3, true);
    EXPECT_TRUE(plan.rewritten);
    EXPECT_EQ(plan.frames.size(), 3u);
    EXPECT_EQ(plan.offset, ends[2]);
    // Events already handed on are dropped by seq.
    EXPECT_EQ(
        DshFramePlan::droppingSeen(plan.read(path, true), 4),
        (std::vector<std::string>{R"({"type":"turn/start","seq":4})", R"({"type":"turn/start","seq":5})"}));

    // A shorter file than the offset.
    plan = DshFramePlan::plan(path, ends[2] + 100, true);
    EXPECT_TRUE(plan.rewritten);
    EXPECT_EQ(plan.offset, ends[2]);

    // A frame still being written at the offset is no rewrite.
    Bytes bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const auto partial = compress(bytesOf(event(6)));
    bytes.insert(bytes.end(), partial.begin(), partial.begin() + long(partial.size() - 2));
    write(bytes);
    plan = DshFramePlan::plan(path, ends[2], true);
    EXPECT_FALSE(plan.rewritten);
    EXPECT_TRUE(plan.frames.empty());
    EXPECT_EQ(plan.offset, ends[2]);
}

TEST_F(DshFramePlanFileTest, BoundsWhatOneCallDecodes) {
    writeSession();
    const std::size_t oneFrame = 2 * event(0).size();
    // A continuation stops once the budget is reached and moves its offset only past what it decoded.
    auto plan = DshFramePlan::plan(path, 0, true);
    auto lines = plan.read(path, true, 2 * oneFrame);
    EXPECT_EQ(lines.size(), 4u);
    EXPECT_EQ(plan.offset, ends[1]);
    EXPECT_FALSE(plan.wholeSession);
    // Less than two frames' worth: the second frame no longer fits and waits.
    plan = DshFramePlan::plan(path, 0, true);
    EXPECT_EQ(plan.read(path, true, 2 * oneFrame - 1).size(), 2u);
    EXPECT_EQ(plan.offset, ends[0]);
    // A first sight keeps the newest frames that fit; the offset is past the last frame all the same.
    plan = DshFramePlan::plan(path, 0, false);
    lines = plan.read(path, false, 2 * oneFrame - 1);
    EXPECT_EQ(lines, (std::vector<std::string>{R"({"type":"turn/start","seq":4})",
                                               R"({"type":"turn/start","seq":5})"}));
    EXPECT_EQ(plan.offset, ends[2]);
    EXPECT_FALSE(plan.wholeSession);
    // A frame larger than the whole budget can never be read: it is passed over like a damaged one.
    plan = DshFramePlan::plan(path, 0, true);
    EXPECT_TRUE(plan.read(path, true, 3).empty());
    EXPECT_EQ(plan.offset, ends[2]);
    // Within budget, a first sight of a short session reads it whole.
    plan = DshFramePlan::plan(path, 0, false);
    EXPECT_EQ(plan.read(path, false).size(), 6u);
    EXPECT_TRUE(plan.wholeSession);
}

} // namespace
} // namespace zentrova::app
