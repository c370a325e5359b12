/*
 * Checks the static helpers of MirrorEngineSteps: failure texts, trimming the mirror state to a
 * cap, and reading a transcript piecewise by byte offset. The reading tests put exact bytes in a
 * temporary folder and pass the end offset of one read to the next, so offsets and line counts are
 * checked to the byte. The expected numbers follow from the file sizes and from readLimit and
 * lineCap, and must be worked out again if those change.
 */
#include "app/Mirror/Engines/MirrorEngineSteps.hpp"

#include "app/Localization/AppResources.hpp"
#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Mirror/MirrorSessionWriteError.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "platform/Files.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace zentrova::app {
namespace {

std::string httpText(int status) {
    // This text carries a number, so it is built here for the resolved language instead of being
    // looked up as a fixed key like the other expected texts.
    const bool chinese = domain::ZVLanguage::resolved() == domain::ZVLanguage::zhHans;
    return chinese ? "服务器返回错误（" + std::to_string(status) + "）"
                   : "The server returned an error (" + std::to_string(status) + ")";
}

TEST(MirrorEngineStepsTest, DescribeGivesOneTextPerFailureKind) {
    using kit::MirrorSessionWriteError;
    using kit::PeltoAPIError;
    EXPECT_EQ(
        MirrorEngineSteps::describe(MirrorSessionWriteError(MirrorSessionWriteError::Code::incompatibleKey)),
        AppResources::tr("一条对话暂停同步，请用原账号重新连接"));
    EXPECT_EQ(
        MirrorEngineSteps::describe(MirrorSessionWriteError(MirrorSessionWriteError::Code::unavailable)),
        AppResources::tr("暂时找不到这条对话，稍后自动重试"));
    EXPECT_EQ(MirrorEngineSteps::describe(PeltoAPIError::network(-1004)),
              AppResources::tr("无法连接服务器，稍后自动重试"));
    EXPECT_EQ(MirrorEngineSteps::describe(PeltoAPIError::http(503, "busy")), httpText(503));
    EXPECT_EQ(MirrorEngineSteps::describe(PeltoAPIError(PeltoAPIError::Code::unauthorized)),
              AppResources::tr("账号登录已失效，请重新绑定"));
    EXPECT_EQ(MirrorEngineSteps::describe(PeltoAPIError::decoding("x")),
              AppResources::tr("同步失败，稍后自动重试"));
    EXPECT_EQ(MirrorEngineSteps::describe(std::runtime_error("disk")),
              AppResources::tr("同步失败，稍后自动重试"));
    // An int is not a std::exception, so this covers a thrown value that has no what() to read.
    EXPECT_EQ(MirrorEngineSteps::describe(std::make_exception_ptr(42)),
              AppResources::tr("同步失败，稍后自动重试"));
    EXPECT_EQ(MirrorEngineSteps::describe(std::make_exception_ptr(PeltoAPIError::http(404))), httpText(404));
}

// Running sessions have a peltoSessionId and are not marked ended. Removable ones alternate
// between the two kinds that may go: with removable = 2, old-0 is mirrored but ended and old-1 has
// no peltoSessionId.
MirrorState stateOf(int running, int removable) {
    MirrorState state;
    for (int i = 0; i < running; ++i) {
        MirrorSessionState s;
        s.peltoSessionId = "p" + std::to_string(i);
        state.sessions["run-" + std::to_string(i)] = s;
    }
    for (int i = 0; i < removable; ++i) {
        MirrorSessionState s;
        if (i % 2 == 0) {
            s.peltoSessionId = "q" + std::to_string(i);
            s.ended = true;
        }
        state.sessions["old-" + std::to_string(i)] = s;
    }
    return state;
}

TEST(MirrorEngineStepsTest, CapStateDropsOnlyEndedOrUnmirroredSessions) {
    struct Case {
        int running;
        int removable;
        bool over;
        std::size_t remaining;
    };
    // Removable entries go only until the cap is met: 10 + 995 = 1005 loses five and ends at 1000.
    // With 1003 + 2 both removable ones go and 1003 stay, still above the cap. Exactly 1000 (990 +
    // 10) is not over, so nothing is dropped.
    for (const auto& c : {Case{1001, 0, true, 1001}, Case{1003, 2, true, 1003}, Case{1000, 0, false, 1000},
                          Case{990, 10, false, 1000}, Case{10, 995, true, 1000}}) {
        auto state = stateOf(c.running, c.removable);
        // The result tells whether the state was over the cap on entry, not whether anything was
        // removed: 1001 running sessions give true and all stay.
        EXPECT_EQ(MirrorEngineSteps::capState(state, 1000), c.over);
        EXPECT_EQ(state.sessions.size(), c.remaining);
        int kept = 0;
        for (const auto& [id, s] : state.sessions) {
            kept += id.starts_with("run-") ? 1 : 0;
        }
        // The size alone would also match if a running session had been dropped in place of a
        // removable one.
        EXPECT_EQ(kept, c.running);
    }
}

class TranscriptReadingTest : public ::testing::Test {
protected:
    // The file name is the same on each call, so a test should not rely on two transcripts made
    // this way at once.
    std::filesystem::path write(const std::string& bytes) { return dir_.write("t.jsonl", bytes); }
    void append(const std::filesystem::path& file, const std::string& bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out << bytes;
    }
    testing::TempDir dir_;
};

TEST_F(TranscriptReadingTest, ReturnsOnlyCompleteLines) {
    using Chunk = MirrorEngineSteps::Chunk;
    struct Case {
        std::string bytes;
        std::uint64_t offset;
        Chunk expected;
    };
    // The end offset counts bytes up to and including the last line feed, so "a\nb" ends at 2 and
    // leaves "b" unread. Empty lines and carriage returns are kept. An offset equal to the size
    // yields nothing, while one beyond it (40 in a 4-byte file) starts again from 0.
    const std::vector<Case> cases = {
        {"a\n\nb\n", 0, {{"a", "", "b"}, 5}},
        {"a\nb", 0, {{"a"}, 2}},
        {"a\r\nb\r\n", 0, {{"a\r", "b\r"}, 6}},
        {"a\nb\n", 2, {{"b"}, 4}},
        {"a\nb\n", 4, {{}, 4}},
        {"a\nb\n", 40, {{"a", "b"}, 4}},
        {"", 0, {{}, 0}},
        {"partial", 0, {{}, 0}},
    };
    for (const auto& c : cases) {
        const auto file = write(c.bytes);
        EXPECT_EQ(MirrorEngineSteps::readNewLines(file, c.offset), c.expected) << c.bytes;
    }
}

TEST(TranscriptReadingSizeTest, AReadAsksForWhatTheFileGrewByNotForAWholeReadLimit) {
    // Every fast pass reads a grown transcript: a buffer of the read limit each time would be 8 MB
    // written over for a line of a few hundred bytes.
    constexpr auto limit = MirrorEngineSteps::readLimit;
    const struct {
        std::uint64_t size;
        std::uint64_t start;
        std::uint64_t asked;
    } cases[] = {
        {5000, 4600, 400}, {5000, 5000, 0}, {100, 0, 100}, {3 * limit, limit / 2, limit}, {limit, 0, limit},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MirrorEngineSteps::firstReadSize(c.size, c.start), c.asked)
            << c.size << " from " << c.start;
}

TEST_F(TranscriptReadingTest, AMissingLineFeedWaitsForTheNextRead) {
    const auto file = write("one\ntwo");
    const auto first = MirrorEngineSteps::readNewLines(file, 0);
    EXPECT_EQ(first.lines, std::vector<std::string>{"one"});
    append(file, "\n");
    // The first read ended at 4, after "one\n", so "two" is read again from its first byte. With
    // the added feed the file has 8 bytes.
    const auto second = MirrorEngineSteps::readNewLines(file, first.end);
    EXPECT_EQ(second.lines, std::vector<std::string>{"two"});
    EXPECT_EQ(second.end, 8u);
}

TEST_F(TranscriptReadingTest, AFullFirstReadWithALineFeedIsNotExtended) {
    // The line and its feed fill readLimit exactly, so the feed is the last byte of the first read
    // and the tail stays for a later one.
    std::string bytes(MirrorEngineSteps::readLimit - 1, 'x');
    bytes += '\n';
    bytes += "tail-without-feed";
    const auto file = write(bytes);
    const auto chunk = MirrorEngineSteps::readNewLines(file, 0);
    ASSERT_EQ(chunk.lines.size(), 1u);
    EXPECT_EQ(chunk.end, MirrorEngineSteps::readLimit);
}

TEST_F(TranscriptReadingTest, ALineOfSixtyFourMebibytesIsDroppedAsOneEmptyLine) {
    const auto file = dir_ / "long.jsonl";
    {
        std::ofstream out(file, std::ios::binary);
        const std::string block(1024 * 1024, 'y');
        for (int i = 0; i < 65; ++i) {
            out << block;
        }
        out << "rest\nnext\n";
    }
    const auto first = MirrorEngineSteps::readNewLines(file, 0);
    EXPECT_EQ(first.lines, std::vector<std::string>{""});
    // The end moves past the dropped bytes although no feed was found, so the next read makes
    // progress.
    EXPECT_EQ(first.end, MirrorEngineSteps::lineCap);
    const auto second = MirrorEngineSteps::readNewLines(file, first.end);
    ASSERT_EQ(second.lines.size(), 2u);
    // Of the 65 blocks, 64 were dropped. The remaining block and the 4 bytes of "rest" come back
    // as a line of their own.
    EXPECT_EQ(second.lines[0].size(), 1024u * 1024u + 4u);
    EXPECT_EQ(second.lines[1], "next");
}

TEST_F(TranscriptReadingTest, MissingFileThrowsAFileError) {
    EXPECT_THROW(MirrorEngineSteps::readNewLines(dir_ / "none.jsonl", 0), platform::FileError);
    EXPECT_THROW(MirrorEngineSteps::skipToTail(dir_ / "none.jsonl", 10), platform::FileError);
}

TEST_F(TranscriptReadingTest, SkipToTailResumesAtTheFirstLineAfterTheCut) {
    using Tail = MirrorEngineSteps::TailStart;
    // Lines of 4 bytes ("abc\n"): line k starts at 4k.
    const auto file = write("abc\nabc\nabc\nabc\nabc\n");
    EXPECT_EQ(MirrorEngineSteps::skipToTail(file, 8), (Tail{16, 4})); // a line starting exactly at the cut
    EXPECT_EQ(MirrorEngineSteps::skipToTail(file, 7), (Tail{16, 4}));
    EXPECT_EQ(MirrorEngineSteps::skipToTail(file, 9), (Tail{12, 3}));
    // A tail longer than the file puts the cut at 0, and the first line is still skipped.
    EXPECT_EQ(MirrorEngineSteps::skipToTail(file, 100), (Tail{4, 1}));
    const auto noFeed = write("abc\nabcdefgh");
    // The cut at 7 has no feed after it, so the offset is the end of the file, 12, and only the
    // one complete line is counted.
    EXPECT_EQ(MirrorEngineSteps::skipToTail(noFeed, 5), (Tail{12, 1}));
}

TEST_F(TranscriptReadingTest, SkipToTailOfATwentyMebibyteFileCountsEveryLineBeforeIt) {
    const auto file = dir_ / "big.jsonl";
    const std::string line(1023, 'z');
    {
        std::ofstream out(file, std::ios::binary);
        for (int i = 0; i < 20 * 1024; ++i) {
            out << line << '\n';
        }
    }
    const auto tail = MirrorEngineSteps::skipToTail(file, MirrorEngineSteps::readLimit);
    // The cut at 20 - 8 = 12 MiB falls on a line start, and that 1024-byte line is skipped too.
    // This leaves 8 * 1024 - 1 lines, which fit in one read.
    EXPECT_EQ(tail.offset, 12u * 1024u * 1024u + 1024u);
    EXPECT_EQ(tail.line, 12 * 1024 + 1);
    const auto chunk = MirrorEngineSteps::readNewLines(file, tail.offset);
    EXPECT_EQ(chunk.lines.size(), std::size_t(8 * 1024 - 1));
}

} // namespace
} // namespace zentrova::app
