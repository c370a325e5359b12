// Ranged file reads: strict checks of every answer against its request, the whole-file form, and whole
// reads with their limit, progress and a file that changes between chunks.

#include "kit/LocalPreview/FileRangeClient.hpp"

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/LocalPreview/FileRangeError.hpp"
#include "kit/Localization/KitResources.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/MainQueue.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using platform::Bytes;
using platform::Json;

// Turns a reply into the raw bytes that decodeChunk receives.
Bytes replyBytes(const Json& json) {
    auto text = json.dump();
    return Bytes(text.begin(), text.end());
}

// Builds a consistent answer unless eof is forced. By default eof is true only when the part ends
// at the size: two bytes at offset 4 of 10 end at 6, so it is false.
Json rangeReply(std::int64_t offset, const Bytes& data, std::int64_t size,
                std::optional<bool> eof = std::nullopt) {
    return {{"success", true},
            {"content", Base64Coding::encode(data)},
            {"size", size},
            {"offset", offset},
            {"length", static_cast<std::int64_t>(data.size())},
            {"eof", eof.value_or(offset + static_cast<std::int64_t>(data.size()) == size)}};
}

// An empty result means the call was accepted. Exceptions of other types pass through and fail the
// test.
std::optional<FileRangeError::Code> rangeErrorCode(const std::function<void()>& run) {
    try {
        run();
    } catch (const FileRangeError& e) {
        return e.code;
    }
    return std::nullopt;
}

TEST(FileRangeClientTest, AnswersAreCheckedAgainstTheRequest) {
    using Code = FileRangeError::Code;
    const Bytes two{1, 2};
    // A null value removes the key, so this helper can't write a JSON null. The reply comes in by
    // value, which leaves the caller's one unchanged.
    auto changed = [](Json json, const char* key, Json value) {
        if (value.is_null())
            json.erase(key);
        else
            json[key] = value;
        return json;
    };
    struct Case {
        const char* what;
        Json reply;
        // The offset that was asked for, which the reply need not repeat: "other offset" asks for
        // 4 and is answered with 2.
        std::int64_t offset;
        // Most rows break one rule of a valid reply. In "beyond the size", 9 plus two bytes is 11,
        // past the size of 10. 262145 bytes are one more than the largest chunk a request can ask
        // for.
        std::optional<Code> error;
    } cases[] = {
        {"empty file", rangeReply(0, {}, 0), 0, std::nullopt},
        {"empty file, eof false", rangeReply(0, {}, 0, false), 0, Code::malformedResponse},
        {"two bytes", rangeReply(4, two, 10), 4, std::nullopt},
        {"length one short", changed(rangeReply(0, two, 2), "length", 1), 0, Code::malformedResponse},
        {"other offset", rangeReply(2, two, 10), 4, Code::malformedResponse},
        {"no offset", changed(rangeReply(0, two, 2), "offset", nullptr), 0, Code::malformedResponse},
        {"no eof", changed(rangeReply(0, two, 2), "eof", nullptr), 0, Code::malformedResponse},
        {"eof too early", rangeReply(0, two, 10, true), 0, Code::malformedResponse},
        {"beyond the size", rangeReply(9, two, 10), 9, Code::malformedResponse},
        {"too many bytes", rangeReply(0, Bytes(262145, 7), 300000), 0, Code::malformedResponse},
        {"fractional size", changed(rangeReply(0, two, 2), "size", 2.5), 0, Code::malformedResponse},
        {"not base64", changed(rangeReply(0, two, 2), "content", "AQ I="), 0, Code::malformedResponse},
        {"base64 with a line break", changed(rangeReply(0, two, 2), "content", "AQI=\n"), 0,
         Code::malformedResponse},
        {"no content", changed(rangeReply(0, two, 2), "content", nullptr), 0, Code::malformedResponse},
        {"no success", changed(rangeReply(0, two, 2), "success", nullptr), 0, Code::malformedResponse},
        {"refused", Json{{"success", false}, {"error", "EACCES"}}, 0, Code::remote},
    };
    for (const auto& c : cases) {
        auto bytes = replyBytes(c.reply);
        EXPECT_EQ(rangeErrorCode([&] { FileRangeClient::decodeChunk(bytes, c.offset); }), c.error) << c.what;
    }
    // Bytes that are not JSON at all give the same code as a reply with wrong fields.
    EXPECT_EQ(rangeErrorCode([] {
                  FileRangeClient::decodeChunk(Bytes{'n', 'o'}, 0);
              }),
              Code::malformedResponse);

    // A reply without size, offset, length and eof is taken as the whole file. The chunk then
    // starts at 0, although 4096 was asked for, and has no size. Dropping only the offset or only
    // eof is an error, as the cases above show.
    auto whole = replyBytes(Json{{"success", true}, {"content", Base64Coding::encode(two)}});
    EXPECT_EQ(FileRangeClient::decodeChunk(whole, 4096), (FileRangeChunk{two, std::nullopt, 0, true, true}));
    EXPECT_EQ(FileRangeClient::decodeChunk(replyBytes(rangeReply(4, two, 10)), 4),
              (FileRangeChunk{two, 10, 4, false, false}));

    try {
        FileRangeClient::decodeChunk(replyBytes(Json{{"success", false}}), 0);
        // Reached only if nothing was thrown; without it a reply wrongly accepted would pass
        // unnoticed.
        ADD_FAILURE();
    } catch (const FileRangeError& e) {
        // A refusal without an error text gets the translated general message, while one with a
        // text shows that text to the user unchanged.
        EXPECT_EQ(e.message, KitResources::tr("文件读取失败"));
    }
    try {
        FileRangeClient::decodeChunk(replyBytes(Json{{"success", false}, {"error", "EACCES: denied"}}), 0);
        ADD_FAILURE();
    } catch (const FileRangeError& e) {
        EXPECT_EQ(e.userMessage(), "EACCES: denied");
    }
}

/// A computer's file as the "readFile" call serves it, with scripted changes.
struct ScriptedRangeFile {
    explicit ScriptedRangeFile(Bytes initial,
                               std::function<void(std::size_t, ScriptedRangeFile&)> change = {})
        : content(std::move(initial))
        , before(std::move(change)) {}

    Bytes content;
    // Every request in order, so tests can check the offsets asked for, or that no call was made.
    std::vector<Json> requests;
    /// Called before each answer with the request's number (from 0); may change the content or throw.
    std::function<void(std::size_t, ScriptedRangeFile&)> before;
    // Makes the second answer use the whole-file form, as if the other side had switched forms in
    // the middle of a read.
    bool wholeFileOnSecond = false;

    // The client's callback keeps a pointer to this object, so the file must outlive the client
    // and must not be moved while it is in use.
    FileRangeClient client() {
        return FileRangeClient([this](std::string params) -> platform::Async<Bytes> {
            auto request = Json::parse(params);
            // Recorded before the hook runs, which is why the hook's request number is the count
            // minus one.
            requests.push_back(request);
            if (before)
                before(requests.size() - 1, *this);
            if (wholeFileOnSecond && requests.size() == 2)
                co_return replyBytes(Json{{"success", true}, {"content", Base64Coding::encode(content)}});
            const auto offset = request["offset"].get<std::int64_t>();
            const auto length = request["length"].get<std::int64_t>();
            // Read after the hook, so each answer reports the size as it is now. This is how the
            // client can see a change between chunks.
            const auto size = static_cast<std::int64_t>(content.size());
            // An offset equal to the size is still answered, with an empty part; an empty file
            // depends on this.
            if (offset > size)
                co_return replyBytes(
                    Json{{"success", false}, {"error", "offset is beyond the end of the file"}});
            const auto end = std::min(size, offset + length);
            Bytes part(content.begin() + offset, content.begin() + end);
            co_return replyBytes(rangeReply(offset, part, size));
        });
    }
};

// A read ends with either data or an error; progress holds the pairs of received bytes and total
// reported on the way.
struct RangeReadOutcome {
    std::optional<Bytes> data;
    std::optional<FileRangeError> error;
    std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> progress;
};

RangeReadOutcome readWhole(ScriptedRangeFile& file, std::optional<std::int64_t> knownSize, std::int64_t limit,
                           bool tolerateChange) {
    platform::MainQueue queue;
    RangeReadOutcome outcome;
    auto client = file.client();
    // Runs the coroutine to its end before returning, so the references it captures to locals stay
    // valid.
    platform::runToCompletion(queue, [&]() -> platform::Async<void> {
        try {
            outcome.data = co_await client.readAll(
                "/f", knownSize, limit,
                [&](std::int64_t received, std::optional<std::int64_t> total) {
                    outcome.progress.emplace_back(received, total);
                },
                tolerateChange);
        } catch (const FileRangeError& e) {
            outcome.error = e;
        }
    });
    return outcome;
}

// Each byte depends only on its index, so a longer pattern begins with the shorter one. The i /
// 251 term keeps chunks distinct: i * 7 alone repeats every 256 bytes, so chunks starting at 0 and
// 262144 would be equal. With it, byte 262144 is 1044 modulo 256, that is 20, while byte 0 is 0.
Bytes patternBytes(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

// Lengths are held between 1 and 262144. A path that is not valid UTF-8 can't be written as JSON
// and gives an empty object.
TEST(FileRangeClientTest, ChunkRequestsAreClampedAndANegativeOffsetMakesNoCall) {
    EXPECT_EQ(Json::parse(FileRangeClient::parameters("/a b", 5, 0)),
              (Json{{"path", "/a b"}, {"offset", 5}, {"length", 1}}));
    EXPECT_EQ(Json::parse(FileRangeClient::parameters("/a", 0, -5))["length"], 1);
    EXPECT_EQ(Json::parse(FileRangeClient::parameters("/a", 0, 10000000))["length"], 262144);
    EXPECT_EQ(FileRangeClient::parameters(std::string("/\xFF"), 0, 1), "{}");

    ScriptedRangeFile file{patternBytes(10)};
    platform::MainQueue queue;
    auto client = file.client();
    std::optional<FileRangeError::Code> code;
    platform::runToCompletion(queue, [&]() -> platform::Async<void> {
        try {
            // The negative offset is refused before the callback runs, so the list of requests
            // stays empty.
            co_await client.readChunk("/f", -1, 1);
        } catch (const FileRangeError& e) {
            code = e.code;
        }
    });
    EXPECT_EQ(code, FileRangeError::Code::malformedResponse);
    EXPECT_TRUE(file.requests.empty());
}

TEST(FileRangeClientTest, AWholeReadGathersChunksWithinTheLimit) {
    // An empty file still reports progress once, with 0 of 0.
    ScriptedRangeFile empty{Bytes{}};
    auto none = readWhole(empty, std::nullopt, 1048576, false);
    EXPECT_EQ(none.data, Bytes{});
    EXPECT_EQ(none.progress, (decltype(none.progress){{0, 0}}));

    // 600000 bytes are two full chunks of 262144 and a last one of 75712, hence the offsets 262144
    // and 524288.
    ScriptedRangeFile file{patternBytes(600000)};
    auto read = readWhole(file, 600000, 1048576, false);
    EXPECT_EQ(read.data, file.content);
    ASSERT_EQ(file.requests.size(), 3u);
    EXPECT_EQ(file.requests[1]["offset"], 262144);
    EXPECT_EQ(file.requests[2]["offset"], 524288);
    EXPECT_EQ(read.progress, (decltype(read.progress){{262144, 600000}, {524288, 600000}, {600000, 600000}}));

    // The file has only 10 bytes, but the known size of 2000000 is over the limit, so the read
    // stops before any request.
    ScriptedRangeFile large{patternBytes(10)};
    auto refused = readWhole(large, 2000000, 1048576, false);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(*refused.error, FileRangeError::tooLarge(2000000, 1048576));
    EXPECT_TRUE(large.requests.empty());
    EXPECT_EQ(KitResources::tr(domain::ZVLanguage::zhHans,
                               "文件有 %@ MB，超过了 %@ MB 的上限，暂时只能在电脑上查看。",
                               {TextArgument("1.9"), TextArgument("1.0")}),
              "文件有 1.9 MB，超过了 1.0 MB 的上限，暂时只能在电脑上查看。");
    // 2000000 / 1048576 is about 1.9 and the limit is exactly 1.0. Only the numbers are searched
    // for, because the sentence around them depends on the language.
    EXPECT_NE(refused.error->userMessage().find("1.9"), std::string::npos);
    EXPECT_NE(refused.error->userMessage().find("1.0"), std::string::npos);

    // The reported size decides when nothing was known before.
    ScriptedRangeFile unknown{patternBytes(300000)};
    auto over = readWhole(unknown, std::nullopt, 100000, false);
    ASSERT_TRUE(over.error);
    EXPECT_EQ(*over.error, FileRangeError::tooLarge(300000, 100000));
}

TEST(FileRangeClientTest, AFileThatChangesBetweenChunksFailsUnlessChangesAreTolerated) {
    // Request 1 is the second one, so the first chunk reports 600000 and the next 700000.
    auto growing = [](std::size_t request, ScriptedRangeFile& f) {
        if (request == 1)
            f.content = patternBytes(700000);
    };
    ScriptedRangeFile strict{patternBytes(600000), growing};
    auto failed = readWhole(strict, std::nullopt, 1048576, false);
    ASSERT_TRUE(failed.error);
    EXPECT_EQ(*failed.error, FileRangeError::changedWhileReading());

    ScriptedRangeFile tolerant{patternBytes(600000), growing};
    // The read goes on to the new size. The result equals the longer pattern because the first
    // chunk is the same in both.
    auto grown = readWhole(tolerant, std::nullopt, 1048576, true);
    EXPECT_EQ(grown.data, patternBytes(700000));

    auto shrinking = [](std::size_t request, ScriptedRangeFile& f) {
        if (request == 1)
            f.content.resize(100000);
    };
    ScriptedRangeFile shrunk{patternBytes(600000), shrinking};
    // The second request asks for offset 262144 of a file now 100000 long and is refused. With
    // changes tolerated, the read keeps the first chunk as its result.
    auto cut = readWhole(shrunk, std::nullopt, 1048576, true);
    const auto original = patternBytes(600000);
    EXPECT_EQ(cut.data, Bytes(original.begin(), original.begin() + 262144));
    ScriptedRangeFile shrunkStrict{patternBytes(600000), shrinking};
    auto beyond = readWhole(shrunkStrict, std::nullopt, 1048576, false);
    ASSERT_TRUE(beyond.error);
    // In the strict read the refusal itself comes out as the error: it carries no size that could
    // show a change.
    EXPECT_EQ(beyond.error->code, FileRangeError::Code::remote);

    // A whole-file answer starts at 0 and can't be joined to the chunk already held, so the read
    // fails even when changes are tolerated.
    for (bool tolerate : {false, true}) {
        ScriptedRangeFile whole{patternBytes(600000)};
        whole.wholeFileOnSecond = true;
        auto second = readWhole(whole, std::nullopt, 1048576, tolerate);
        ASSERT_TRUE(second.error);
        EXPECT_EQ(*second.error, FileRangeError::changedWhileReading());
    }
}

} // namespace
} // namespace zentrova::kit
