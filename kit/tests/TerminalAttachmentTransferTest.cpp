#include "kit/Files/TerminalAttachmentTransfer.hpp"

#include "kit/Crypto/SecretBox.hpp"
#include "kit/Files/AttachmentChunk.hpp"
#include "kit/Files/TerminalAttachmentRules.hpp"
#include "kit/Files/TerminalAttachmentTransferError.hpp"
#include "kit/Localization/KitResources.hpp"
#include "kit/tests/ScriptedAttachmentTransport.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "testing/ThrownCode.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using zentrova::platform::Async;
using zentrova::platform::Bytes;
using Call = ScriptedAttachmentTransport::Call;
using Rejection = TerminalAttachmentRejection::Code;
using TransferCode = TerminalAttachmentTransferError::Code;

namespace {

std::optional<Rejection> rejectionOf(std::string_view name, std::int64_t size) {
    auto r = TerminalAttachmentRules::check(name, size);
    return r ? std::optional<Rejection>(r->code) : std::nullopt;
}

} // namespace

TEST(TerminalAttachmentRulesTest, CheckTypeFirstThenSize) {
    struct Row {
        const char* name;
        std::int64_t size;
        std::optional<Rejection> expected;
    };
    const Row rows[] = {
        {"Photo.JPG", 1, std::nullopt},
        {"archive.tar.gz", 10, Rejection::unsupportedType},
        {"README", 10, Rejection::unsupportedType},
        {".zshrc", 10, Rejection::unsupportedType}, // a leading dot alone is no extension
        {"trailing.", 10, Rejection::unsupportedType},
        {"empty.txt", 0, Rejection::empty},
        {"negative.txt", -1, Rejection::empty},
        {"big.pdf", 26214400, std::nullopt},
        {"big.pdf", 26214401, Rejection::tooBig},
        {"x.exe", 0, Rejection::unsupportedType},
        {"dir.png/notes.md", 5, std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(rejectionOf(row.name, row.size), row.expected) << row.name << " " << row.size;
    EXPECT_EQ(TerminalAttachmentRules::allowedExtensions().size(), 59u);
    EXPECT_EQ(TerminalAttachmentRules::fileExtension("a/b.TaR.Gz"), "gz");
}

TEST(TerminalAttachmentRulesTest, RejectionsTravelAsCodesAndReadInBothLanguages) {
    EXPECT_EQ(TerminalAttachmentRejection::fromRawValue("attachment-type")->code, Rejection::unsupportedType);
    EXPECT_EQ(TerminalAttachmentRejection::fromRawValue("attachment-decrypt"), std::nullopt);
    for (auto code : {Rejection::tooBig, Rejection::unsupportedType, Rejection::tooMany, Rejection::empty}) {
        const TerminalAttachmentRejection r{code};
        EXPECT_EQ(TerminalAttachmentRejection::fromRawValue(r.rawValue()), r);
    }
    using zentrova::domain::ZVLanguage;
    EXPECT_EQ(KitResources::tr(ZVLanguage::zhHans, "文件不能超过 %lld MB", {std::int64_t{25}}),
              "文件不能超过 25 MB");
    EXPECT_EQ(KitResources::tr(ZVLanguage::zhHans, "一条消息最多带 %lld 个文件", {std::int64_t{10}}),
              "一条消息最多带 10 个文件");
    EXPECT_EQ(TerminalAttachmentRejection{Rejection::tooBig}.message(),
              KitResources::tr("文件不能超过 %lld MB", {std::int64_t{25}}));
    EXPECT_EQ(KitResources::tr(ZVLanguage::en, "文件不能超过 %lld MB", {std::int64_t{25}}),
              "Files can't be larger than 25 MB");
}

TEST(TerminalAttachmentRulesTest, InboxAndSafeNames) {
    struct Row {
        const char* name;
        const char* inbox;
        const char* safe;
    };
    const Row rows[] = {
        {"../../etc/passwd", "passwd", "passwd"},
        {"R\u00e9sum\u00e9 (final).PDF", "R\u00e9sum\u00e9__final.pdf", "R_sum___final.pdf"},
        // A decomposed name is composed first for the inbox.
        {"Re\u0301sume\u0301.txt", "R\u00e9sum\u00e9.txt", "Re_sume.txt"},
        {"报告 2024.docx", "报告_2024.docx", "2024.docx"},
        {"a.b.c.txt", "a_b_c.txt", "a_b_c.txt"},
        {"---", "file", "---"},
        {"-a-.txt", "a.txt", "-a-.txt"},
        {"___.txt", "file.txt", "file.txt"},
        {"x.ABCDEFGHIJKL", "x.abcdefghij", "x.abcdefghijkl"},
        {".zshrc", "zshrc", "zshrc"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(TerminalAttachmentRules::inboxName(row.name), row.inbox) << row.name;
        EXPECT_EQ(TerminalAttachmentRules::safeName(row.name), row.safe) << row.name;
    }
    const std::string longBase(100, 'a');
    EXPECT_EQ(TerminalAttachmentRules::inboxName(longBase + ".txt"), std::string(60, 'a') + ".txt");
    EXPECT_EQ(TerminalAttachmentRules::safeName(longBase + ".txt"), std::string(60, 'a') + ".txt");
    EXPECT_EQ(TerminalAttachmentRules::inboxName(std::string(70, 'x') + "\u00e9.md").size(), 60u + 3u);
}

namespace {

class TerminalAttachmentTransferTest : public ::testing::Test {
protected:
    /// Stores sealed chunks as the phone would and returns their refs.
    std::vector<std::string> store(const std::vector<Bytes>& plains, const Bytes& key,
                                   const std::string& session = "s1") {
        std::vector<std::string> refs;
        for (const auto& plain : plains) {
            const auto ref =
                "sessions/" + session + "/attachments/c" + std::to_string(transport.objects.size());
            transport.objects[ref] = SecretBox::encrypt(plain, key);
            refs.push_back(ref);
        }
        return refs;
    }
    Bytes download(const TerminalInjectAttachment& attachment) {
        Bytes out;
        zentrova::platform::runToCompletion(queue, [&]() -> Async<void> {
            out = co_await TerminalAttachmentTransfer::download(attachment, "s1", crypto, transport);
        });
        return out;
    }
    std::exception_ptr failure(const TerminalInjectAttachment& a) {
        try {
            download(a);
        } catch (...) {
            return std::current_exception();
        }
        ADD_FAILURE() << "the download succeeded";
        return nullptr;
    }
    std::optional<TransferCode> transferCode(const TerminalInjectAttachment& a) {
        auto error = failure(a);
        try {
            std::rethrow_exception(error);
        } catch (const TerminalAttachmentTransferError& e) {
            return e.code;
        } catch (...) {
            return std::nullopt;
        }
    }

    zentrova::platform::MainQueue queue;
    ScriptedAttachmentTransport transport;
    SessionCrypto crypto = cryptoOf(0x44);
};

} // namespace

TEST_F(TerminalAttachmentTransferTest, ChunksOpenUnderEitherBlobKeyAndJoinInOrder) {
    const auto first = patterned(AttachmentChunk::plainBytes, 1);
    const auto second = patterned(17, 2);
    auto refs = store({first}, crypto.blobKey());
    auto older = store({second}, *crypto.previousBlobKey());
    refs.insert(refs.end(), older.begin(), older.end());
    auto joined = first;
    joined.insert(joined.end(), second.begin(), second.end());
    EXPECT_EQ(download({"a.png", "image/png", static_cast<std::int64_t>(joined.size()), refs}), joined);
    // Every fetch is bounded by one sealed chunk.
    for (auto limit : transport.downloadLimits)
        EXPECT_EQ(limit, AttachmentChunk::sealedBytes);
}

TEST_F(TerminalAttachmentTransferTest, RecordsThatBreakARuleFailBeforeAnyRequest) {
    const auto ref = store({patterned(4)}, crypto.blobKey())[0];
    struct Case {
        const char* what;
        TerminalInjectAttachment attachment;
        TransferCode code;
    };
    const Case cases[] = {
        {"type", {"x.exe", "", 4, {ref}}, TransferCode::rejected},
        {"empty", {"x.txt", "", 0, {ref}}, TransferCode::rejected},
        {"no refs", {"x.txt", "", 4, {}}, TransferCode::invalidRef},
        {"five refs", {"x.txt", "", 4, {ref, ref, ref, ref, ref}}, TransferCode::invalidRef},
        {"another session", {"x.txt", "", 4, {"sessions/other/attachments/x"}}, TransferCode::invalidRef},
        {"climbing", {"x.txt", "", 4, {"sessions/s1/attachments/../x"}}, TransferCode::invalidRef},
    };
    for (const auto& c : cases) {
        transport.calls.clear();
        EXPECT_EQ(transferCode(c.attachment), c.code) << c.what;
        EXPECT_TRUE(transport.calls.empty()) << c.what;
    }
}

TEST_F(TerminalAttachmentTransferTest, SizesAreCheckedAsTheChunksArrive) {
    auto refs = store({patterned(10), patterned(9)}, crypto.blobKey());
    EXPECT_EQ(transferCode({"x.txt", "", 20, refs}), TransferCode::sizeMismatch);

    // Four full chunks and one byte more than the limit: refused as soon as the sum passes it.
    transport = ScriptedAttachmentTransport();
    const auto full = patterned(AttachmentChunk::plainBytes);
    auto big = store({full, full, full, patterned(AttachmentChunk::plainBytes / 8 + 1)}, crypto.blobKey());
    auto error = failure({"x.txt", "", 26214400, big});
    try {
        std::rethrow_exception(error);
    } catch (const TerminalAttachmentTransferError& e) {
        EXPECT_EQ(e.code, TransferCode::rejected);
        EXPECT_EQ(e.rejection->code, Rejection::tooBig);
    }
    EXPECT_EQ(transport.count(Call::download), 4u);

    // A bad second ref fails after the first chunk was fetched.
    transport = ScriptedAttachmentTransport();
    auto mixed = store({patterned(5)}, crypto.blobKey());
    mixed.push_back("sessions/other/attachments/x");
    EXPECT_EQ(transferCode({"x.txt", "", 10, mixed}), TransferCode::invalidRef);
    EXPECT_EQ(transport.count(Call::download), 1u);
}

TEST_F(TerminalAttachmentTransferTest, AChunkUnderAnotherKeyFailsWithTheCurrentKeysError) {
    auto refs = store({patterned(5)}, cryptoOf(0x55).blobKey());
    auto error = failure({"x.txt", "", 5, refs});
    EXPECT_EQ(zentrova::testing::thrownCode<SecretBoxError>([&] { std::rethrow_exception(error); }),
              SecretBoxError::Code::authenticationFailed);
}

TEST_F(TerminalAttachmentTransferTest, UploadChecksTheNameAndRecordsTheChunks) {
    zentrova::platform::ManualClock clock;
    zentrova::platform::ManualSleeper sleeper(clock, std::chrono::seconds(5));
    const auto data = patterned(300);
    TerminalInjectAttachment attachment;
    zentrova::platform::runToCompletion(queue, [&]() -> Async<void> {
        attachment = co_await TerminalAttachmentTransfer::upload(
            data, "notes.md", "text/markdown", "s1", crypto, transport,
            std::make_shared<AttachmentUploadCheckpoint>(), std::nullopt, {&clock, &sleeper});
    });
    EXPECT_EQ(attachment.name, "notes.md");
    EXPECT_EQ(attachment.mime, "text/markdown");
    EXPECT_EQ(attachment.size, 300);
    EXPECT_EQ(download(attachment), data);

    transport.calls.clear();
    try {
        zentrova::platform::runToCompletion(queue, [&]() -> Async<void> {
            co_await TerminalAttachmentTransfer::upload(data, "tool.exe", "", "s1", crypto, transport,
                                                        std::make_shared<AttachmentUploadCheckpoint>(),
                                                        std::nullopt, {&clock, &sleeper});
        });
        ADD_FAILURE() << "an executable was uploaded";
    } catch (const TerminalAttachmentTransferError& e) {
        EXPECT_EQ(e.rejection, TerminalAttachmentRejection{Rejection::unsupportedType});
    }
    EXPECT_TRUE(transport.calls.empty());
}
