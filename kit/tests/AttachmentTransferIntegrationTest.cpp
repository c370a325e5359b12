// The encrypted file transfer against the local relay's chunk storage (testing/relay/routes/
// attachment-chunks.js), and against the test phone (testing/relay/phone-files.js, written apart from
// this code with Node's crypto and tweetnacl) in both directions.

#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Crypto/SecretBox.hpp"
#include "kit/Files/AttachmentChunk.hpp"
#include "kit/Files/IncomingFileError.hpp"
#include "kit/Files/IncomingFileTransfer.hpp"
#include "kit/Files/TerminalAttachmentTransfer.hpp"
#include "kit/Files/TerminalAttachmentTransferError.hpp"
#include "kit/Files/TerminalFileTransfer.hpp"
#include "kit/Wire/PeltoTransferStats.hpp"
#include "kit/tests/CryptoTestSupport.hpp"
#include "kit/tests/RelayEndpointFixture.hpp"
#include "kit/tests/ScriptedAttachmentTransport.hpp"
#include "platform/Files.hpp"
#include "platform/http/URLError.hpp"
#include "platform/runtime/Runtime.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace zentrova::kit;
using namespace zentrova::kit::testing;
using zentrova::kit::testsupport::patterned;
using zentrova::platform::Async;
using zentrova::platform::Bytes;
using zentrova::platform::Json;
using zentrova::platform::URLError;
namespace fs = std::filesystem;

namespace {

// Quotes a path for the shell that std::system starts. Inside single quotes nothing is special
// except the single quote itself, so each one closes the quoting, adds an escaped quote and opens
// it again: it's becomes 'it'\''s'.
std::string attachmentQuoted(const fs::path& path) {
    std::string out = "'";
    for (char c : path.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs real uploads and downloads against the local relay. A test first sets faults through the
// relay's control route, then runs a transfer on the fixture's queue, and finally reads the
// relay's journal to see which requests were made. The phone helper uses the same session, token
// and data key, so both sides can open each other's chunks.
class AttachmentTransferIntegrationTest : public RelayEndpointFixture {
protected:
    void SetUp() override {
        chunks(R"({"enable":true})");
        // The statistics are shared by the whole process, and the resume test expects exactly 2
        // retries, so counts from earlier tests have to be cleared.
        PeltoTransferStats::shared().reset();
    }

    Json chunks(const std::string& body) {
        auto answer = relay.request("POST", "/__relay/chunks", body);
        EXPECT_EQ(answer.status, 200) << answer.body;
        return Json::parse(answer.body);
    }
    void fault(const Json& rule) { chunks(Json{{"fault", rule}}.dump()); }
    // Despite the parameter's name the text may occur anywhere in the path, which
    // "/attachments/chunk-" needs because the chunk's own name follows it. The number covers every
    // matching journal entry so far, so a second phase within a test has to allow for the first.
    std::size_t count(const std::string& method, const std::string& suffix) {
        std::size_t n = 0;
        for (const auto& r : journal())
            if (r["method"] == method && r["path"].get<std::string>().find(suffix) != std::string::npos)
                ++n;
        return n;
    }
    // Hands the upload the fixture's clock and sleeper by address, so both must outlive the
    // transfer. The stall test uses this to let a deadline of 30 seconds pass by moving the
    // sleeper.
    AttachmentTiming timing() { return {&clock, &sleeper}; }

    std::vector<std::string> uploadIncoming(const Bytes& data,
                                            std::shared_ptr<AttachmentUploadCheckpoint> checkpoint) {
        return run<std::vector<std::string>>([&] {
            return IncomingFileTransfer::upload(data, "s1", crypto, client, {}, checkpoint, std::nullopt,
                                                timing());
        });
    }
    // Returns the exception instead of throwing it, so that a test can look at the checkpoint and
    // the journal as well. Callers assert that it is set before rethrowing, because rethrowing a
    // null exception pointer is undefined.
    std::exception_ptr uploadFailure(const Bytes& data,
                                     std::shared_ptr<AttachmentUploadCheckpoint> checkpoint) {
        return failure([&]() -> Async<void> {
            co_await IncomingFileTransfer::upload(data, "s1", crypto, client, {}, checkpoint, std::nullopt,
                                                  timing());
        });
    }
    Bytes downloadIncoming(const IncomingFile& file) {
        return run<Bytes>([&] { return IncomingFileTransfer::download(file, "s1", crypto, client); });
    }

    // Runs the phone script once as a separate Node process. The request is taken by value because
    // the connection data is added to it, and it travels through a file, so the command line holds
    // nothing but quoted paths.
    Json runPhone(Json request) {
        request["relay"] = relay.baseURL();
        request["token"] = "tok";
        request["sessionId"] = "s1";
        request["dataKey"] = zentrova::platform::Hex::encode(dataKey);
        zentrova::testing::TempDir dir{"files-phone"};
        const auto script = zentrova::testing::TestEnvironment::sourceDir() / "testing/relay/phone.js";
        zentrova::platform::Files::writeAtomically(dir / "request.json", request.dump());
        const std::string command = "node " + attachmentQuoted(script) + " --files " +
                                    attachmentQuoted(dir / "request.json") + " " +
                                    attachmentQuoted(dir / "response.json");
        const int status = std::system(command.c_str());
        // A missing answer is read as "{}" so that parsing does not throw before the exit status
        // is checked, and the answer is read first so that it can be printed if the status is
        // wrong.
        auto answer = Json::parse(zentrova::platform::Files::read(dir / "response.json").value_or("{}"));
        EXPECT_EQ(status, 0) << answer.dump();
        return answer;
    }

    // Must stay declared before crypto: members are initialised in the order of their declaration,
    // and crypto is built from this key.
    const Bytes dataKey = Bytes(32, 0x3c);
    SessionCrypto crypto{std::make_shared<DataKeySessionEncryptor>(dataKey)};
    PeltoAPI client = api("tok");
};

} // namespace

TEST_F(AttachmentTransferIntegrationTest, TheLargestFileTravelsAsFourSealedChunks) {
    // 26,214,400 bytes are three full chunks of 8,388,608 and a rest of 1,048,576. Sealing adds 40
    // bytes to each, which gives the sizes 8,388,648 and 1,048,616 requested below.
    const auto data = patterned(26'214'400);
    const auto refs = uploadIncoming(data, std::make_shared<AttachmentUploadCheckpoint>());
    ASSERT_EQ(refs.size(), 4u);
    std::vector<std::int64_t> sizes;
    for (const auto& r : requests("POST", "/v1/sessions/s1/attachments/request-upload"))
        sizes.push_back(Json::parse(r["body"].get<std::string>())["size"].get<std::int64_t>());
    EXPECT_EQ(sizes, (std::vector<std::int64_t>{8'388'648, 8'388'648, 8'388'648, 1'048'616}));
    for (const auto& ref : refs)
        EXPECT_TRUE(ref.starts_with("sessions/s1/attachments/")) << ref;
    // The download gets nothing but the refs and the size, so equal data proves that the chunks
    // were stored whole and joined in the right order.
    EXPECT_EQ(downloadIncoming({"f", "big.bin", 26'214'400, std::nullopt, refs, std::nullopt}), data);
}

TEST_F(AttachmentTransferIntegrationTest, ADroppedUploadResumesFromItsCheckpoint) {
    // Two full chunks and 10 bytes make three chunks, so the fault below hits exactly the last
    // one.
    const auto data = patterned(2 * AttachmentChunk::plainBytes + 10);
    // Every body after the second is dropped, on every attempt.
    fault({{"stage", "body"}, {"skip", 2}, {"drop", true}, {"times", 100}});
    auto checkpoint = std::make_shared<AttachmentUploadCheckpoint>();
    auto error = uploadFailure(data, checkpoint);
    ASSERT_TRUE(error);
    EXPECT_EQ(zentrova::testing::thrownCode<URLError>([&] { std::rethrow_exception(error); }),
              URLError::Code::networkConnectionLost);
    // The checkpoint keeps the refs of the stored chunks even though the upload as a whole threw.
    // The second upload relies on that.
    EXPECT_EQ(checkpoint->refCount(), 2u);
    EXPECT_EQ(count("POST", "/request-upload"), 5u); // two stored chunks, three attempts at the third
    EXPECT_EQ(PeltoTransferStats::shared().snapshot().retries, 2);

    chunks(R"({"clearFaults":true})");
    // Taken after the failure, since the journal may already hold bodies that were dropped. The
    // resumed upload is measured against this number.
    const auto puts = count("PUT", "/attachments/chunk-");
    // It has to be the same checkpoint and the same data; the checkpoint supplies the first two
    // refs and the upload adds the third.
    const auto refs = uploadIncoming(data, checkpoint);
    EXPECT_EQ(refs.size(), 3u);
    EXPECT_EQ(count("PUT", "/attachments/chunk-"), puts + 1); // only the missing chunk
    EXPECT_EQ(downloadIncoming(
                  {"f", "a.bin", static_cast<std::int64_t>(data.size()), std::nullopt, refs, std::nullopt}),
              data);
}

TEST_F(AttachmentTransferIntegrationTest, AStalledBodyEndsAtTheUploadsDeadline) {
    fault({{"stage", "body"}, {"skip", 1}, {"stall", true}});
    const auto data = patterned(AttachmentChunk::plainBytes + 5);
    auto checkpoint = std::make_shared<AttachmentUploadCheckpoint>();
    std::exception_ptr error;
    bool done = false;
    // Spawned rather than run to its end, because the test has to act while the upload hangs. The
    // callbacks write to local variables, so the test waits for done before it reads the error.
    zentrova::platform::Runtime::spawn(
        queue.executor(),
        [&]() -> Async<void> {
            co_await AttachmentUpload::chunks(
                data, "s1", crypto, client, checkpoint,
                AttachmentUploadPolicy(1, std::chrono::seconds(30), std::chrono::seconds(1)), {}, timing());
        },
        [&](std::exception_ptr e) {
            error = e;
            done = true;
        });
    // The second body hangs at the relay: its answer never comes.
    ASSERT_TRUE(queue.runUntil(
        [&] { return checkpoint->refCount() == 1 && count("PUT", "/attachments/chunk-") == 2; },
        std::chrono::seconds(30)));
    // Time is moved only after the relay has seen the second body. Moving it earlier could happen
    // before that chunk's deadline had started, and the upload would then go on waiting. The 30
    // seconds equal the limit given in the policy.
    sleeper.advance(std::chrono::seconds(30));
    ASSERT_TRUE(queue.runUntil([&] { return done; }));
    EXPECT_EQ(zentrova::testing::thrownCode<URLError>([&] { std::rethrow_exception(error); }),
              URLError::Code::timedOut);
    // The chunk stored before the timeout remains in the checkpoint, so a later upload could go on
    // from there.
    EXPECT_EQ(checkpoint->refCount(), 1u);
}

TEST_F(AttachmentTransferIntegrationTest, RefusalsThatRetriesCannotHelp) {
    fault({{"stage", "reserve"}, {"status", 404}});
    auto error = uploadFailure(patterned(10), std::make_shared<AttachmentUploadCheckpoint>());
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const PeltoAPIError& e) {
        EXPECT_EQ(e.status, 404);
    }
    // A single request shows that 404 is final and is not tried again.
    EXPECT_EQ(count("POST", "/request-upload"), 1u);

    // A slot with a method the client does not speak fails (501, retryable) on every attempt.
    fault({{"stage", "reserve"}, {"method", "PATCH"}, {"times", 3}});
    error = uploadFailure(patterned(10), std::make_shared<AttachmentUploadCheckpoint>());
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const PeltoAPIError& e) {
        EXPECT_EQ(e.status, 501);
    }
    // The count includes the 404 attempt above: 1 and then 3 attempts make 4. The fault is set for
    // three times so that no attempt meets a normal answer.
    EXPECT_EQ(count("POST", "/request-upload"), 4u);
}

TEST_F(AttachmentTransferIntegrationTest, DownloadsCheckRefsKeysAndBodies) {
    const auto refs = uploadIncoming(patterned(100), std::make_shared<AttachmentUploadCheckpoint>());
    const IncomingFile file{"f", "a.bin", 100, std::nullopt, refs, std::nullopt};
    // Gives the code of an IncomingFileError and an empty value for any other exception, so a
    // failure of the wrong kind does not match the expected code.
    auto code = [&](const IncomingFile& f) -> std::optional<IncomingFileError::Code> {
        auto error = failure(
            [&]() -> Async<void> { co_await IncomingFileTransfer::download(f, "s1", crypto, client); });
        try {
            std::rethrow_exception(error);
        } catch (const IncomingFileError& e) {
            return e.code;
        } catch (...) {
            return std::nullopt;
        }
    };
    auto other = file;
    other.refs = {"sessions/s2/attachments/chunk-1"};
    EXPECT_EQ(code(other), IncomingFileError::Code::invalidRef);
    // This ref begins with the right session's prefix but climbs out of it with "..", so comparing
    // the prefix alone would let it through.
    other.refs = {"sessions/s1/attachments/../../s2/attachments/chunk-1"};
    EXPECT_EQ(code(other), IncomingFileError::Code::invalidRef);

    // The phone seals under the session's previous blob key: still read.
    const auto older = runPhone({{"action", "upload"},
                                 {"dataBase64", Base64Coding::encode(patterned(50))},
                                 {"name", "a.txt"},
                                 {"mime", "text/plain"},
                                 {"previousKey", true}});
    auto previous = older["attachment"].get<TerminalInjectAttachment>();
    EXPECT_EQ(
        run<Bytes>([&] { return TerminalAttachmentTransfer::download(previous, "s1", crypto, client); }),
        patterned(50));

    // A chunk replaced on the relay by one sealed under another key.
    chunks(Json{{"replace",
                 {{"ref", refs[0]},
                  {"dataBase64", Base64Coding::encode(SecretBox::encrypt(patterned(100), Bytes(32, 1)))}}}}
               .dump());
    // From here on the stored chunk is replaced, so checks that need the original bytes have to
    // come earlier. The ref is still valid, and what fails is opening the box.
    EXPECT_EQ(code(file), IncomingFileError::Code::decryptFailed);
    TerminalInjectAttachment asAttachment{"a.txt", "text/plain", 100, refs};
    // The same damaged chunk surfaces differently here: the terminal transfer lets the
    // SecretBoxError through, while the incoming transfer turns it into its own decryptFailed.
    EXPECT_THROW(
        run<Bytes>([&] { return TerminalAttachmentTransfer::download(asAttachment, "s1", crypto, client); }),
        SecretBoxError);

    // A chunk body longer than one sealed chunk is refused as it arrives.
    chunks(Json{{"replace",
                 {{"ref", refs[0]},
                  {"dataBase64", Base64Coding::encode(Bytes(AttachmentChunk::sealedBytes + 1, 7))}}}}
               .dump());
    EXPECT_EQ(apiError([&]() -> Async<void> {
                  co_await IncomingFileTransfer::download(file, "s1", crypto, client);
              }),
              PeltoAPIError(PeltoAPIError::Code::invalidResponse));
}

TEST_F(AttachmentTransferIntegrationTest, ThePhoneAndTheComputerReadEachOthersFiles) {
    // The phone's terminal attachment, downloaded here.
    const auto photo = patterned(AttachmentChunk::plainBytes + 1000, 3);
    // One full chunk and 1000 bytes need two chunks, so this also checks that both sides split and
    // join a file in the same way.
    const auto sent = runPhone({{"action", "upload"},
                                {"dataBase64", Base64Coding::encode(photo)},
                                {"name", "photo.png"},
                                {"mime", "image/png"}});
    const auto attachment = sent["attachment"].get<TerminalInjectAttachment>();
    EXPECT_EQ(attachment.refs.size(), 2u);
    EXPECT_EQ(
        run<Bytes>([&] { return TerminalAttachmentTransfer::download(attachment, "s1", crypto, client); }),
        photo);

    // A file announced here, opened by the phone from the record alone.
    const auto report = patterned(3000, 5);
    const auto refs = uploadIncoming(report, std::make_shared<AttachmentUploadCheckpoint>());
    // The note is 520 characters of two UTF-8 bytes each. The record keeps 500 characters, so the
    // phone sees 1000 bytes; a cut made by bytes would leave half as many characters.
    std::string note;
    for (int i = 0; i < 520; ++i)
        note += "\u00e9";
    const IncomingFile file{"f-1", "docs/report.pdf", 3000, "application/pdf", refs, note};
    const auto record = IncomingFileTransfer::messageRecord(file, std::chrono::system_clock::now(), "agent");
    // The record writes slashes as "\/", which JSON allows. The phone gets plain slashes back when
    // it parses the record, or it could not fetch the refs.
    EXPECT_NE(record.find("sessions\\/s1\\/attachments\\/"), std::string::npos);
    const auto opened = runPhone({{"action", "openRecord"}, {"record", record}});
    EXPECT_EQ(Base64Coding::decode(opened["dataBase64"].get<std::string>()), report);
    EXPECT_EQ(opened["name"], "docs/report.pdf");
    EXPECT_EQ(opened["mimeType"], "application/pdf");
    EXPECT_EQ(opened["note"].get<std::string>().size(), 500u * 2u);

    // A file-channel content both ways, the empty one included.
    for (const auto& content : {Bytes(), patterned(77)}) {
        const auto up = run<TerminalInjectAttachment>([&] {
            return TerminalFileTransfer::upload(content, "notes.txt", "s1", crypto, client, timing());
        });
        // The phone gets just the refs and the size, so for the empty content these must be enough
        // to give back zero bytes instead of an error.
        const auto back = runPhone({{"action", "open"}, {"refs", up.refs}, {"size", up.size}});
        EXPECT_EQ(Base64Coding::decode(back["dataBase64"].get<std::string>()), content);
        const auto fromPhone = runPhone({{"action", "upload"},
                                         {"dataBase64", Base64Coding::encode(content)},
                                         {"name", "notes.txt"},
                                         {"mime", "application/octet-stream"}});
        const auto received = fromPhone["attachment"].get<TerminalInjectAttachment>();
        EXPECT_EQ(run<Bytes>([&] { return TerminalFileTransfer::download(received, "s1", crypto, client); }),
                  content);
    }
}
