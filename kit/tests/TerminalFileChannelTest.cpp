#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Crypto/SecretBox.hpp"
#include "kit/Files/AttachmentChunk.hpp"
#include "kit/Files/TerminalFileRequest.hpp"
#include "kit/Files/TerminalFileResult.hpp"
#include "kit/Files/TerminalFileRules.hpp"
#include "kit/Files/TerminalFileTransfer.hpp"
#include "kit/Files/TerminalFileTransferError.hpp"
#include "kit/Inject/TerminalInject.hpp"
#include "kit/Inject/TerminalInjectClient.hpp"
#include "kit/Inject/TerminalInjectCodec.hpp"
#include "kit/tests/ScriptedAttachmentTransport.hpp"
#include "platform/Json.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/text/Text.hpp"
#include "testing/MemoryKeyValueStore.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace zentrova::kit;
using namespace zentrova::kit::testsupport;
using zentrova::platform::Async;
using zentrova::platform::Bytes;
using zentrova::platform::Json;
using FileTransferCode = TerminalFileTransferError::Code;
using Call = ScriptedAttachmentTransport::Call;
using namespace std::chrono_literals;

TEST(TerminalFileRecordsTest, RecordsWriteOnlyWhatIsPresentAndDecodeStrictly) {
    const TerminalFileStamp missing{"src/a.c", false, 0, 0, std::nullopt};
    EXPECT_EQ(zentrova::platform::json::writeCompact(Json(missing)),
              R"({"exists":false,"modified":0,"path":"src/a.c","size":0})");
    const TerminalFileStamp present{"a", true, 3, 1700000000000,
                                    TerminalFileRules::sha256Hex(zentrova::platform::bytesOf("abc"))};
    EXPECT_EQ(present.hash, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Json(present).get<TerminalFileStamp>(), present);

    const TerminalFileRequest request{
        "a.txt", "h", TerminalInjectAttachment{"a.txt", "application/octet-stream", 1, {"r"}}};
    EXPECT_EQ(Json(request).get<TerminalFileRequest>(), request);
    EXPECT_EQ(zentrova::platform::json::writeCompact(Json(TerminalFileRequest{"p", {}, {}})),
              R"({"path":"p"})");
    const TerminalFileResult result{present, std::nullopt};
    EXPECT_EQ(Json(result).get<TerminalFileResult>(), result);
    EXPECT_FALSE(Json(result).contains("content"));

    for (const char* bad :
         {R"({"exists":true,"size":1,"modified":1})", R"({"path":"a","exists":1,"size":1,"modified":1})",
          R"({"path":"a","exists":true,"size":1,"modified":1,"hash":5})"})
        EXPECT_THROW(Json::parse(bad).get<TerminalFileStamp>(), std::exception) << bad;
    EXPECT_THROW(Json::parse(R"({"expectedHash":"h"})").get<TerminalFileRequest>(), std::exception);
    EXPECT_THROW(Json::parse(R"({"content":null})").get<TerminalFileResult>(), std::exception);
}

TEST(TerminalFileRecordsTest, FactoriesBuildFileRequests) {
    const auto now = std::chrono::system_clock::time_point(std::chrono::microseconds(1'700'000'000'999'900));
    const auto read = TerminalInjectRequest::fileRead("a.txt", now);
    EXPECT_EQ(read.kind, TerminalInjectRequest::Kind::fileRead);
    EXPECT_EQ(read.createdAt, 1'700'000'000'999);
    EXPECT_EQ(read.id.size(), 36u);
    EXPECT_EQ(read.id, zentrova::platform::text::lowercased(read.id));
    EXPECT_EQ(read.file->object().get<TerminalFileRequest>(), (TerminalFileRequest{"a.txt", {}, {}}));
    EXPECT_FALSE(read.text || read.attachments || read.digit);

    const TerminalInjectAttachment content{"a.txt", "application/octet-stream", 0, {"r"}};
    const auto write = TerminalInjectRequest::fileWrite("a.txt", "abc", content, now);
    EXPECT_EQ(write.kind, TerminalInjectRequest::Kind::fileWrite);
    EXPECT_EQ(write.file->object().get<TerminalFileRequest>(),
              (TerminalFileRequest{"a.txt", "abc", content}));
    EXPECT_NE(write.id, read.id);
}

namespace {

class TerminalFileTransferTest : public ::testing::Test {
protected:
    TerminalInjectAttachment upload(const Bytes& data, const std::string& name = "notes.txt") {
        TerminalInjectAttachment out;
        zentrova::platform::runToCompletion(queue, [&]() -> Async<void> {
            out = co_await TerminalFileTransfer::upload(data, name, "s1", crypto, transport,
                                                        {&clock, &sleeper});
        });
        return out;
    }
    Bytes download(const TerminalInjectAttachment& a) {
        Bytes out;
        zentrova::platform::runToCompletion(queue, [&]() -> Async<void> {
            out = co_await TerminalFileTransfer::download(a, "s1", crypto, transport);
        });
        return out;
    }
    template <typename Body>
    std::optional<FileTransferCode> codeOf(Body body) {
        try {
            body();
        } catch (const TerminalFileTransferError& e) {
            return e.code;
        }
        return std::nullopt;
    }

    zentrova::platform::MainQueue queue;
    zentrova::platform::ManualClock clock;
    zentrova::platform::ManualSleeper sleeper{clock, 5s};
    ScriptedAttachmentTransport transport;
    SessionCrypto crypto = cryptoOf(0x77);
};

} // namespace

TEST_F(TerminalFileTransferTest, ContentsTravelAsChunksAndTheEmptyOneAsOneSealedChunk) {
    const auto full = patterned(TerminalFileRules::maxBytes);
    const auto big = upload(full, "Résumé (final).TXT");
    EXPECT_EQ(big.name, "R_sum___final.txt");
    EXPECT_EQ(big.mime, "application/octet-stream");
    EXPECT_EQ(big.refs.size(), 4u);
    EXPECT_EQ(transport.reservedSizes, (std::vector<std::int64_t>{8388648, 8388648, 8388648, 1048616}));
    EXPECT_EQ(download(big), full);

    transport = ScriptedAttachmentTransport();
    const auto empty = upload({});
    EXPECT_EQ(empty.size, 0);
    ASSERT_EQ(empty.refs.size(), 1u);
    EXPECT_EQ(transport.reservedSizes, (std::vector<std::int64_t>{40}));
    EXPECT_EQ(download(empty), Bytes());

    transport = ScriptedAttachmentTransport();
    EXPECT_EQ(codeOf([&] { upload(Bytes(TerminalFileRules::maxBytes + 1)); }), FileTransferCode::tooBig);
    EXPECT_TRUE(transport.calls.empty());
}

TEST_F(TerminalFileTransferTest, TheEmptyContentIsRetriedLikeAnyUpload) {
    transport.fail(Call::upload, std::make_exception_ptr(zentrova::platform::URLError(
                                     zentrova::platform::URLError::Code::timedOut)));
    const auto empty = upload({});
    EXPECT_EQ(empty.refs.size(), 1u);
    EXPECT_EQ(transport.count(Call::reserve), 2u);
}

TEST_F(TerminalFileTransferTest, DownloadsCheckBeforeAndDuringTheFetch) {
    auto put = [&](const Bytes& plain, const Bytes& key) {
        const auto ref = "sessions/s1/attachments/c" + std::to_string(transport.objects.size());
        transport.objects[ref] = SecretBox::encrypt(plain, key);
        return ref;
    };
    const auto ok = put(patterned(5), crypto.blobKey());
    EXPECT_EQ(download({"a", "application/octet-stream", 5, {put(patterned(5), *crypto.previousBlobKey())}}),
              patterned(5));
    struct Case {
        const char* what;
        TerminalInjectAttachment a;
        FileTransferCode code;
        std::size_t downloads;
    };
    const Case cases[] = {
        {"too big", {"a", "", TerminalFileRules::maxBytes + 1, {ok}}, FileTransferCode::tooBig, 0},
        {"negative", {"a", "", -1, {ok}}, FileTransferCode::tooBig, 0},
        {"no refs", {"a", "", 5, {}}, FileTransferCode::invalidRef, 0},
        {"five refs", {"a", "", 5, {ok, ok, ok, ok, ok}}, FileTransferCode::invalidRef, 0},
        {"first ref elsewhere", {"a", "", 5, {"sessions/s2/attachments/x"}}, FileTransferCode::invalidRef, 0},
        {"second ref climbs",
         {"a", "", 10, {ok, "sessions/s1/attachments/../x"}},
         FileTransferCode::invalidRef,
         1},
        {"total differs", {"a", "", 6, {ok}}, FileTransferCode::sizeMismatch, 1},
    };
    for (const auto& c : cases) {
        transport.calls.clear();
        EXPECT_EQ(codeOf([&] { download(c.a); }), c.code) << c.what;
        EXPECT_EQ(transport.count(Call::download), c.downloads) << c.what;
    }
    const auto foreign = put(patterned(5), cryptoOf(1).blobKey());
    EXPECT_THROW(download({"a", "", 5, {foreign}}), SecretBoxError);
}

namespace {

/// A key-value store of one status document whose n-th read finds `values[n]` (the last one from then
/// on; an absent value: no document).
std::shared_ptr<zentrova::testing::MemoryKeyValueStore>
statusScript(const std::vector<std::optional<std::string>>& values) {
    auto store = std::make_shared<zentrova::testing::MemoryKeyValueStore>();
    auto* self = store.get();
    store->before = [self, &values](const zentrova::testing::MemoryKeyValueStore::Call& call) -> Async<void> {
        if (call.op != "get" || values.empty())
            co_return;
        const auto read = static_cast<std::size_t>(self->count("get") - 1);
        const auto& value = values[std::min(read, values.size() - 1)];
        if (value)
            self->set(call.key, *value, 1);
        else
            self->erase(call.key);
    };
    return store;
}

} // namespace

TEST(TerminalInjectClientAckTest, WaitsPastHeldAcksAndGivesUpAtItsDeadline) {
    zentrova::platform::MainQueue queue;
    zentrova::platform::ManualClock clock;
    zentrova::platform::ManualSleeper sleeper(clock, 5s);
    auto encryptor = std::make_shared<DataKeySessionEncryptor>(Bytes(32, 9));
    std::vector<std::optional<std::string>> values;
    auto store = statusScript(values);
    TerminalInjectClient client{store, encryptor, {}, "s1", "m1"};

    auto statusWith = [&](TerminalInjectAck::Result result) {
        TerminalInjectStatus status;
        TerminalInjectAck ack;
        ack.id = "r1";
        ack.result = result;
        ack.reason = "x";
        ack.at = 5;
        status.acks.push_back(ack);
        return std::optional<std::string>(TerminalInjectCodec::seal(status, *encryptor));
    };
    values = {std::nullopt, std::string("not base64!"), statusWith(TerminalInjectAck::Result::held),
              statusWith(TerminalInjectAck::Result::sent)};
    std::optional<TerminalInjectAck> ack;
    zentrova::platform::runToCompletion(
        queue, [&]() -> Async<void> { ack = co_await client.waitForAck("r1", 25s, 1s, clock, sleeper); });
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->result, TerminalInjectAck::Result::sent);
    EXPECT_EQ(store->count("get"), 4);

    store->clearCalls();
    zentrova::platform::runToCompletion(
        queue, [&]() -> Async<void> { ack = co_await client.waitForAck("r1", 0s, 1s, clock, sleeper); });
    EXPECT_EQ(ack, std::nullopt);
    EXPECT_EQ(store->count("get"), 0);

    values = {statusWith(TerminalInjectAck::Result::held)};
    zentrova::platform::runToCompletion(
        queue, [&]() -> Async<void> { ack = co_await client.waitForAck("r1", 3s, 1s, clock, sleeper); });
    EXPECT_EQ(ack, std::nullopt);
    EXPECT_EQ(store->count("get"), 3); // at 0, 1 and 2 s of the 3 s wait
}
