/*
 * Exercises the transfer of files as encrypted chunks, in both directions, against a scripted
 * transport that keeps the stored objects in memory and records its calls. The fixture drives the
 * coroutines to completion on its own queue and turns a transfer error into its code, so limits,
 * references and keys can be checked as tables. The remaining tests need no transport: they cover
 * the message record that announces a file, the push notice and the texts shown for failures.
 */
#include "kit/Files/IncomingFileTransfer.hpp"

#include "kit/Crypto/SecretBox.hpp"
#include "kit/Files/AttachmentChunk.hpp"
#include "kit/Files/IncomingFileError.hpp"
#include "kit/Files/IncomingFileFailure.hpp"
#include "kit/Files/IncomingFileRules.hpp"
#include "kit/Localization/KitResources.hpp"
#include "kit/Wire/PeltoAPIError.hpp"
#include "kit/tests/ScriptedAttachmentTransport.hpp"
#include "platform/Json.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/MainQueue.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using zentrova::platform::Async;
using zentrova::platform::Bytes;
using zentrova::platform::URLError;
using IncomingFileCode = IncomingFileError::Code;
using Call = ScriptedAttachmentTransport::Call;
using namespace std::chrono_literals;

namespace {

class IncomingFileTransferTest : public ::testing::Test {
protected:
    AttachmentTiming timing() { return {&clock, &sleeper}; }

    // Returns the error code, or nothing when the upload succeeds. Exceptions of other types pass
    // through and fail the test. Each call uses a new checkpoint, so no progress carries over
    // between calls.
    std::optional<IncomingFileCode> uploadCode(const Bytes& data) {
        try {
            zentrova::platform::runToCompletion(queue, [&]() -> Async<void> {
                co_await IncomingFileTransfer::upload(data, "s1", crypto, transport, {},
                                                      std::make_shared<AttachmentUploadCheckpoint>(),
                                                      std::nullopt, timing());
            });
        } catch (const IncomingFileError& e) {
            return e.code;
        }
        return std::nullopt;
    }
    Bytes download(const IncomingFile& file) {
        Bytes out;
        zentrova::platform::runToCompletion(queue, [&]() -> Async<void> {
            out = co_await IncomingFileTransfer::download(file, "s1", crypto, transport);
        });
        return out;
    }
    std::optional<IncomingFileCode> downloadCode(const IncomingFile& file) {
        try {
            download(file);
        } catch (const IncomingFileError& e) {
            return e.code;
        }
        return std::nullopt;
    }
    // Stores a chunk sealed under the given key and returns its reference. The number of stored
    // objects goes into the name, so successive chunks do not overwrite each other, and the path
    // lies under session s1, which download() requires.
    std::string put(const Bytes& plain, const Bytes& key) {
        const auto ref = "sessions/s1/attachments/p" + std::to_string(transport.objects.size());
        transport.objects[ref] = SecretBox::encrypt(plain, key);
        return ref;
    }
    static IncomingFile file(std::int64_t size, std::vector<std::string> refs) {
        return IncomingFile{"f1", "a.pdf", size, std::nullopt, std::move(refs), std::nullopt};
    }

    zentrova::platform::MainQueue queue;
    zentrova::platform::ManualClock clock;
    zentrova::platform::ManualSleeper sleeper{clock, 5s};
    ScriptedAttachmentTransport transport;
    SessionCrypto crypto = cryptoOf(0x66);
};

} // namespace

TEST_F(IncomingFileTransferTest, UploadChecksTheLimitsBindsAndReadsBack) {
    // Empty data and one byte over the limit are both refused before the transport is touched, as
    // the empty call list confirms.
    EXPECT_EQ(uploadCode({}), IncomingFileCode::empty);
    EXPECT_EQ(uploadCode(Bytes(IncomingFileRules::maxBytes + 1)), IncomingFileCode::tooBig);
    EXPECT_TRUE(transport.calls.empty());

    // Exactly the limit is still allowed, and it is large enough to need several chunks.
    const auto data = patterned(IncomingFileRules::maxBytes);
    // A checkpoint of another session's upload is dropped before anything is sent.
    auto checkpoint = std::make_shared<AttachmentUploadCheckpoint>(
        std::vector<std::string>{"sessions/other/attachments/x"},
        SecretBox::encrypt(AttachmentUploadCheckpoint::marker("other"), crypto.blobKey()));
    std::vector<std::string> refs;
    zentrova::platform::runToCompletion(queue, [&]() -> Async<void> {
        refs = co_await IncomingFileTransfer::upload(data, "s1", crypto, transport, {}, checkpoint,
                                                     std::nullopt, timing());
    });
    // The 25 MiB are cut into three chunks of 8 MiB (8388608 bytes) and one of 1 MiB (1048576).
    // Each reserved size is 40 bytes larger, because encryption adds a nonce and an authentication
    // tag.
    EXPECT_EQ(transport.reservedSizes, (std::vector<std::int64_t>{8388648, 8388648, 8388648, 1048616}));
    ASSERT_EQ(refs.size(), 4u);
    // The upload has rebound the checkpoint to s1, so a later attempt for this session could
    // recognise it.
    EXPECT_TRUE(AttachmentUploadCheckpoint::matches(checkpoint->uploadContext(), "s1", crypto));
    // Reading the four references back in order must restore the same bytes, which checks chunk
    // order as well as encryption.
    EXPECT_EQ(download(file(IncomingFileRules::maxBytes, refs)), data);
}

TEST_F(IncomingFileTransferTest, DownloadChecksEveryRuleAndKey) {
    const auto ok = put(patterned(10), crypto.blobKey());
    // A chunk sealed under the previous blob key still opens, so files stored before the key
    // changed remain readable.
    EXPECT_EQ(download(file(10, {put(patterned(10), *crypto.previousBlobKey())})), patterned(10));
    struct Case {
        const char* what;
        IncomingFile file;
        IncomingFileCode code;
        // How many chunks are fetched before the error. Zero means that the declared data alone
        // was enough to refuse the file.
        std::size_t downloads;
    };
    // A declared size of 0 reports tooBig, not empty. Five references are refused because a file
    // of the largest size needs only four. In the last row the first chunk is fetched before the
    // second reference is refused, so references are checked as they are reached. A wrong key or
    // size shows only after a download.
    const Case cases[] = {
        {"declared size 0", file(0, {ok}), IncomingFileCode::tooBig, 0},
        {"declared too big", file(IncomingFileRules::maxBytes + 1, {ok}), IncomingFileCode::tooBig, 0},
        {"no refs", file(10, {}), IncomingFileCode::invalidRef, 0},
        {"five refs", file(10, {ok, ok, ok, ok, ok}), IncomingFileCode::invalidRef, 0},
        {"another session", file(10, {"sessions/s2/attachments/x"}), IncomingFileCode::invalidRef, 0},
        {"climbing", file(10, {"sessions/s1/attachments/../../s2/attachments/x"}),
         IncomingFileCode::invalidRef, 0},
        {"unrelated key", file(10, {put(patterned(10), cryptoOf(0x01).blobKey())}),
         IncomingFileCode::decryptFailed, 1},
        {"one byte short", file(11, {ok}), IncomingFileCode::sizeMismatch, 1},
        {"bad second ref", file(20, {ok, "sessions/s2/attachments/x"}), IncomingFileCode::invalidRef, 1},
    };
    for (const auto& c : cases) {
        // Clears the call log for the count below; the stored objects stay, since the references
        // in the table point to them.
        transport.calls.clear();
        EXPECT_EQ(downloadCode(c.file), c.code) << c.what;
        EXPECT_EQ(transport.count(Call::download), c.downloads) << c.what;
    }
}

TEST(IncomingFileRecordTest, MessageRecordIsSortedEscapedAndCutsTheNote) {
    IncomingFile file{
        "f1", "a/b.pdf", 5, "application/pdf", {"sessions/s1/attachments/x"}, std::string(600, 'n')};
    // Ends in 123 milliseconds and 999 microseconds, so the expected time of 1700000000123 proves
    // truncation; rounding would give 124.
    const auto time = std::chrono::system_clock::time_point(std::chrono::microseconds(1'700'000'000'123'999));
    const auto record = IncomingFileTransfer::messageRecord(file, time, "agent");
    // Compared as text, not as parsed JSON, because key order and the escaped slashes are part of
    // what is checked. The first reference appears twice, alone as "ref" and in the list "refs",
    // and the note of 600 letters is cut to 500.
    EXPECT_EQ(
        record,
        R"({"content":{"ev":{"from":"agent","mimeType":"application\/pdf","name":"a\/b.pdf","note":")" +
            std::string(500, 'n') +
            R"(","ref":"sessions\/s1\/attachments\/x","refs":["sessions\/s1\/attachments\/x"],"size":5,"t":"file"},"id":"f1","role":"agent","time":1700000000123},"meta":{"sentFrom":"cli"},"role":"session"})");

    // Graphemes, not bytes or code points, are counted.
    file.note = "";
    // Each unit is an "e" with a combining accent: one visible character, two code points, three
    // bytes. Of 501 units 500 remain, hence 1500 bytes below. Counting code points would have left
    // 750.
    for (int i = 0; i < 501; ++i)
        *file.note += "e\u0301";
    file.refs.clear();
    file.mimeType.reset();
    const auto parsed =
        zentrova::platform::json::parse(IncomingFileTransfer::messageRecord(file, time, "agent"));
    const auto& ev = parsed["content"]["ev"];
    // With no references both fields stay in the record, as an empty string and an empty list,
    // while a missing MIME type is left out altogether.
    EXPECT_EQ(ev["ref"], "");
    EXPECT_EQ(ev["refs"], zentrova::platform::Json::array());
    EXPECT_FALSE(ev.contains("mimeType"));
    EXPECT_EQ(ev["note"].get<std::string>().size(), 500u * 3u);
    // A missing note and an empty one are treated alike: the key is omitted.
    for (const std::optional<std::string>& none :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        file.note = none;
        EXPECT_FALSE(zentrova::platform::json::parse(
                         IncomingFileTransfer::messageRecord(file, time, "agent"))["content"]["ev"]
                         .contains("note"));
    }
}

TEST(IncomingFileRecordTest, NoticeAndFailureTexts) {
    const auto computer = KitResources::tr("电脑");
    struct Row {
        std::optional<std::string> name;
        std::string title;
    };
    // The device name is trimmed and loses a ".local" ending in any letter case. If nothing
    // remains, as with ".local" alone, the general word for a computer is used, just as for a
    // missing name.
    for (const auto& row :
         {Row{"  Anna's Mac.LoCaL \n", "Anna's Mac · Claude"}, Row{std::nullopt, computer + " · Claude"},
          Row{".local", computer + " · Claude"}, Row{"box", "box · Claude"}}) {
        const auto [title, body] = IncomingFileTransfer::pushCopy(row.name, "Claude", "a.pdf");
        EXPECT_EQ(title, row.title);
        EXPECT_EQ(body, KitResources::trv({"发来文件 %@", {"a.pdf"}}));
    }
    EXPECT_TRUE(IncomingFileRules::isDropboxTitle("文件收件箱 · Mac"));
    // The inbox name alone is not enough; the title that matches also has a device part after the
    // separator.
    EXPECT_FALSE(IncomingFileRules::isDropboxTitle("文件收件箱"));

    struct Failure {
        std::exception_ptr error;
        std::string text;
    };
    const auto tr = [](const char* key) { return KitResources::tr(key); };
    const auto e = [](auto error) { return std::make_exception_ptr(error); };
    // Status 403 reads like an expired login, 404 has its own text, and 500 shows its number.
    // Being offline is named only when it arrives as a PeltoAPIError network code; a bare URLError
    // with the same code gives the general network text. An unknown exception falls through to the
    // last row.
    const Failure rows[] = {
        {e(IncomingFileError(IncomingFileCode::tooBig)), tr("文件超过 25 MB")},
        {e(IncomingFileError(IncomingFileCode::empty)), tr("文件是空的")},
        {e(IncomingFileError(IncomingFileCode::invalidRef)), tr("文件引用无效")},
        {e(IncomingFileError(IncomingFileCode::sizeMismatch)), tr("收到的大小与电脑发送的不一致")},
        {e(IncomingFileError(IncomingFileCode::decryptFailed)), tr("解密失败（这条会话的文件密钥不匹配）")},
        {e(PeltoAPIError(PeltoAPIError::Code::unauthorized)), tr("登录已过期，请重新登录")},
        {e(PeltoAPIError::http(403)), tr("登录已过期，请重新登录")},
        {e(PeltoAPIError::http(404)), tr("文件已不在服务器上（可能已过期）")},
        {e(PeltoAPIError::http(500)), KitResources::trv({"服务器返回 %lld", {500}})},
        {e(PeltoAPIError::network(static_cast<int>(URLError::Code::notConnectedToInternet))), tr("没有网络")},
        {e(PeltoAPIError::network(static_cast<int>(URLError::Code::timedOut))), tr("网络连接失败")},
        {e(PeltoAPIError(PeltoAPIError::Code::invalidResponse)), tr("服务器响应无效")},
        {e(URLError(URLError::Code::notConnectedToInternet)), tr("网络连接失败")},
        {e(zentrova::platform::CancellationError()), tr("已取消")},
        {e(std::runtime_error("x")), tr("下载出错")},
    };
    // The expected texts come from the same lookup as the messages, so the comparison holds in
    // whatever language is current.
    for (const auto& row : rows)
        EXPECT_EQ(IncomingFileFailure::message(row.error), row.text) << row.text;
    using zentrova::domain::ZVLanguage;
    // Names the language explicitly and compares with a literal, which proves that the translation
    // exists and that the number replaces its placeholder.
    EXPECT_EQ(KitResources::tr(ZVLanguage::en, "服务器返回 %lld", {std::int64_t{500}}),
              "The server returned 500");
}
