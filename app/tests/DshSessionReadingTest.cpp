// Reading dsh session files: frames made by libzstd at several levels, with and without checksum,
// grown frame by frame, with a frame still being written, a skippable frame and a damaged frame; the
// line split, the header and the head.

#include "app/Mirror/Transcripts/DshSessionConverter.hpp"
#include "app/tests/ZstdTestSupport.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace zentrova::app {
namespace {

namespace fs = std::filesystem;
using zstdtest::Bytes;
using zstdtest::bytesOf;
using zstdtest::compress;
using Header = DshSessionConverter::Header;

// Truncating lets a test write a longer or different content to the same path again. The stream
// closes when the function returns, so the bytes are flushed before a reader opens the file.
void dshWriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void append(Bytes& to, const Bytes& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// Builds a zstd skippable frame by hand: the four magic bytes, the payload length as four
// little-endian bytes, then the payload. Decoders are meant to step over it by that length.
Bytes skippableFrame(const std::string& payload) {
    Bytes out = {0x50, 0x2A, 0x4D, 0x18};
    const auto size = std::uint32_t(payload.size());
    // The lowest byte goes first, so the five bytes of "index" are stored as 05 00 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(std::uint8_t(size >> (8 * i)));
    append(out, bytesOf(payload));
    return out;
}

// One complete event line with its newline, so results can be concatenated into the content of a
// frame. The text and kind are not escaped and must not hold quotes or backslashes.
std::string userMessage(int seq, const std::string& said, const std::string& kind = "user") {
    return R"({"type":"user/message","seq":)" + std::to_string(seq) + R"(,"data":{"source":{"kind":")" +
           kind + R"("},"content":[{"type":"text","text":")" + said + R"("}]}})" + "\n";
}

std::vector<std::string> linesOf(const std::string& text) {
    return DshSessionConverter::lines(bytesOf(text));
}

TEST(DshSessionReadingTest, SplitsLines) {
    // Empty lines vanish, whether between others or alone, and a last line counts even without its
    // newline. Only \n splits, so a \r stays at the end of its line.
    const struct {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a\nb\n", {"a", "b"}},
        {"a\n\nb", {"a", "b"}},
        {"\n\n", {}},
        {"last without newline", {"last without newline"}},
        {"x\r\ny", {"x\r", "y"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(linesOf(c.bytes), c.lines) << c.bytes;
}

TEST(DshSessionReadingTest, ParsesHeaders) {
    Header full;
    full.id = "s1";
    full.cwd = "/w";
    // createdAt is in milliseconds and may have a fraction: 1700000000123.5 ms is 1700000000123500
    // microseconds, so nothing below a millisecond is lost.
    full.createdAt = std::chrono::system_clock::time_point(std::chrono::microseconds(1700000000123500));
    full.origin = "cli";
    full.parentSession = "p";
    full.delegationDepth = 2;
    full.version = 4;
    // The first row fills every field set above. The rows without a header show that the line must
    // be a JSON object whose type is exactly "session"; a "session/title" event does not pass even
    // with an id.
    const struct {
        std::string line;
        std::optional<Header> header;
    } cases[] = {
        {R"({"type":"session","id":"s1","cwd":"/w","createdAt":1700000000123.5,"origin":"cli",)"
         R"("parentSession":"p","delegationDepth":2,"version":4})",
         full},
        {R"({"type":"session","cwd":"","id":7,"delegationDepth":"2","version":3.9})",
         [] {
             // Fields of the wrong type are skipped one by one instead of failing the whole
             // header: the numeric id and the quoted depth leave their defaults, as does the empty
             // cwd. The version 3.9 is cut to 3.
             Header h;
             h.version = 3;
             return h;
         }()},
        {R"({"type":"session/title","id":"s1"})", std::nullopt},
        {R"({"id":"s1"})", std::nullopt},
        {"not json", std::nullopt},
        {R"(["session"])", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DshSessionConverter::parseHeader(c.line), c.header) << c.line;
}

class DshSessionFileTest : public ::testing::Test {
protected:
    // Unless a name is given, every call writes to the same path, so a second call replaces the
    // first file and earlier frame offsets no longer apply to it.
    fs::path file(const Bytes& bytes, const std::string& name = "session.v4.jsonl.zstd") {
        const auto path = dir / name;
        dshWriteFile(path, bytes);
        return path;
    }
    // Walks the frames anew from offset 0 and then reads just those frames, the same two steps a
    // caller would take. The walk is kept in a local because its frames are needed during the
    // read.
    std::vector<std::string> allLines(const fs::path& path) {
        const auto walk = ZstdDecoder::frames(path, 0);
        return DshSessionConverter::readLines(path, walk.frames);
    }
    testing::TempDir dir{"dsh-file"};
};

TEST_F(DshSessionFileTest, ReadsFramesGrownOneByOne) {
    // Levels and checksum flags vary per frame, as a live session writes them over time.
    const struct {
        int level;
        bool checksum;
    } settings[] = {{1, false}, {3, true}, {19, false}, {19, true}, {1, true}};
    // Both the bytes and the expected lines accumulate over the loop, so each round checks the old
    // frames again together with the new one.
    Bytes bytes;
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < std::size(settings); ++i) {
        std::string text;
        for (int n = 0; n < 3; ++n) {
            // Three lines per frame with numbers that run on: frame 0 holds 0 to 2, frame 1 holds
            // 3 to 5. A lost, repeated or reordered line therefore shows up in the comparison.
            const std::string line = R"({"type":"turn/start","seq":)" + std::to_string(i * 3 + n) + "}";
            text += line + "\n";
            expected.push_back(line);
        }
        // Each text is compressed as a frame of its own and put after the others, which is how the
        // file grows without touching earlier bytes.
        append(bytes, compress(bytesOf(text), {settings[i].level, settings[i].checksum, i % 2 == 0}));
        EXPECT_EQ(allLines(file(bytes)), expected) << "after frame " << i;
    }

    // A frame still being written adds nothing yet; a skippable frame adds nothing.
    Bytes growing = bytes;
    append(growing, skippableFrame("index"));
    const Bytes next = compress(bytesOf("{\"seq\":99}\n"));
    // The cut falls inside the frame, so the line with seq 99 must not show up, not even in part.
    append(growing, Bytes(next.begin(), next.begin() + long(next.size() / 2)));
    EXPECT_EQ(allLines(file(growing)), expected);
}

TEST_F(DshSessionFileTest, DamagedFramesLoseOnlyTheirLines) {
    Bytes bytes = compress(bytesOf("first\n"));
    Bytes broken = compress(bytesOf(zstdtest::sessionLines(40, 3)), {19, true, true});
    // Flips bits in the middle third only. XOR with a non-zero value changes every byte it
    // touches, while the frame's length, its beginning and its end stay as they were.
    for (std::size_t i = broken.size() / 3; i < broken.size() * 2 / 3; ++i)
        broken[i] ^= 0x5A;
    append(bytes, broken);
    append(bytes, compress(bytesOf("third\n")));
    const auto path = file(bytes);
    const auto walk = ZstdDecoder::frames(path, 0);
    // This has to be fatal, since the code below takes a subspan at index 1 and reads index 2. It
    // also shows that the walk still finds the frame after the damaged one.
    ASSERT_EQ(walk.frames.size(), 3u);
    EXPECT_EQ(DshSessionConverter::readLines(path, walk.frames),
              (std::vector<std::string>{"first", "third"}));

    // The only frame given is the damaged one: nothing, and no error.
    EXPECT_TRUE(DshSessionConverter::readLines(path, std::span(walk.frames).subspan(1, 1)).empty());
    // A frame reaching past the end of the file, and a file that is gone.
    const ZstdDecoder::Frame beyond{walk.frames[2].start, walk.frames[2].end + 100, false};
    // The range starts at the intact frame holding "third" but ends 100 bytes too far. A range
    // that cannot be filled completely gives no lines, even if a whole frame lies within it.
    EXPECT_TRUE(DshSessionConverter::readLines(path, std::span(&beyond, 1)).empty());
    EXPECT_TRUE(DshSessionConverter::readLines(dir / "missing", walk.frames).empty());
    // Here too a missing file is no error: the head comes back with all its defaults.
    EXPECT_EQ(DshSessionConverter::head(dir / "missing"), DshSessionConverter::Head{});
}

TEST_F(DshSessionFileTest, PassesOverFramesTooLargeToRead) {
    // The stored size alone decides: a range larger than the cap is never read into memory.
    const auto path = file(compress(bytesOf("small\n")));
    // Starting at 0 makes the end equal to the length, so this range is exactly one byte over the
    // cap.
    const ZstdDecoder::Frame huge{0, DshSessionConverter::maxStoredFrameSize + 1, false};
    EXPECT_TRUE(DshSessionConverter::readLines(path, std::span(&huge, 1)).empty());
}

TEST_F(DshSessionFileTest, HeadReadsTheFirstFrames) {
    // After the header with an id, a further "session" line is an event (and has no data).
    const std::string first = std::string(R"({"type":"session","cwd":"/w","version":4})") + "\n" +
                              R"({"type":"session","id":"s-1","cwd":"/work"})" + "\n" +
                              R"({"type":"session","id":"s-2"})" + "\n" +
                              R"({"type":"request/context","seq":1,"data":{"model":"m-1"}})" + "\n";
    // The second frame mixes a typed prompt, a system message, a title and another model, so the
    // head has to pick by source and by order within one frame.
    const std::string second =
        userMessage(2, "  fix the build  ") + userMessage(3, "injected", "system") +
        R"({"type":"session/title","seq":4,"data":{"title":" T ","source":{"kind":"provider"}}})"
        "\n"
        R"({"type":"request/context","seq":5,"data":{"model":"m-2"}})"
        "\n";
    const std::string third = userMessage(6, "and the tests") + userMessage(7, "<zentrova-system> late");
    // The file ends up with four frames: data, skippable, data, data. The frame limits used below
    // count in this order.
    Bytes bytes = compress(bytesOf(first), {3, true, true});
    append(bytes, skippableFrame("x"));
    append(bytes, compress(bytesOf(second), {19, false, true}));
    append(bytes, compress(bytesOf(third), {1, false, false}));
    const auto path = file(bytes);

    auto head = DshSessionConverter::head(path);
    // The first line is a session line too but has no id, so it is not taken as the header; the
    // search goes on to the next one.
    EXPECT_EQ(head.header.id, "s-1");
    EXPECT_EQ(head.header.cwd, "/work");
    // The version 4 belonged to the line without an id. Nothing from that line is merged into the
    // header, so the version keeps its default.
    EXPECT_EQ(head.header.version, 0);
    // The head keeps the first model it meets, and "m-2" in the later frame does not replace it.
    // The converter does the opposite and keeps the last.
    EXPECT_EQ(head.model, "m-1");
    EXPECT_EQ(head.title, "T");
    EXPECT_TRUE(head.titleIsGenerated);
    EXPECT_EQ(head.firstUserText, "fix the build");
    EXPECT_TRUE(head.hasFollowUp);
    // The prompt search ended with the follow-up, so the marked prompt after it is not read.
    EXPECT_FALSE(head.driverIsPelto);

    // Skippable frames count towards the frames read: three frames stop before the follow-up.
    head = DshSessionConverter::head(path, 3);
    EXPECT_EQ(head.firstUserText, "fix the build");
    // The second frame was read, and it holds a system message after the prompt. Only a further
    // typed prompt counts as a follow-up, so the flag stays false.
    EXPECT_FALSE(head.hasFollowUp);
    head = DshSessionConverter::head(path, 1);
    // With a limit of one frame the header and the first model are within reach, but the first
    // prompt sits in a later frame.
    EXPECT_FALSE(head.firstUserText);
    EXPECT_EQ(head.header.id, "s-1");
}

TEST_F(DshSessionFileTest, HeadMarksDaemonDrivenSessionsByTheSystemMarkerOnly) {
    const struct {
        std::string prompt;
        bool driven;
    } cases[] = {
        {"<zentrova-system> you are driven", true},
        {"please call send_to_phone when done", false},
        {"use share_local_port for 3000", false},
    };
    for (const auto& c : cases) {
        // Each row overwrites the same file with a single prompt, and the head is read afresh from
        // it.
        const auto path = file(compress(bytesOf(userMessage(1, c.prompt))));
        EXPECT_EQ(DshSessionConverter::head(path).driverIsPelto, c.driven) << c.prompt;
    }
}

TEST_F(DshSessionFileTest, SummarisesPromptsFrameByFrame) {
    Bytes bytes = compress(bytesOf(userMessage(1, "injected", "system") + userMessage(2, "first")));
    append(bytes, skippableFrame("x"));
    append(bytes, compress(bytesOf(userMessage(3, "second") + userMessage(4, "third")), {19, true, true}));
    const auto path = file(bytes);
    // Seq 2, 3 and 4 are typed prompts, which makes three across two data frames. The system
    // message comes first in the file but is neither counted nor taken as the first text.
    EXPECT_EQ(DshSessionConverter::promptSummary(path, "s"),
              (DshSessionConverter::PromptSummary{3, "first"}));
    EXPECT_EQ(DshSessionConverter::promptSummary(dir / "missing", "s"), DshSessionConverter::PromptSummary{});
}

} // namespace
} // namespace zentrova::app
