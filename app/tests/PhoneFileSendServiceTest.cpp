// The phone-file send service over an in-memory relay and a scripted notification centre: the checks
// before and at sending, the order of the four steps and what each failure leaves, the error texts.

#include "app/Localization/AppResources.hpp"
#include "app/MCP/McpServiceError.hpp"
#include "app/Transfers/DaemonPhoneInboxPoster.hpp"
#include "app/Transfers/PhoneFileMime.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "app/tests/TransfersTestSupport.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Files/IncomingFileError.hpp"
#include "kit/Files/IncomingFileTransfer.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "platform/http/URLError.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace zentrova;
using namespace zentrova::app;
using namespace zentrova::app::transferstest;
using Code = PhoneFileSendError::Code;
using Rejection = kit::TerminalAttachmentRejection;
using domain::ZVLanguage;

namespace {

// Most tests here set up a ServiceRig, change its account, files, scripted replies or errors, run
// a send to its end and then look at what the inbox, the session store and the attachment store
// received. Those three records show how far a send got, since uploading, registering and
// appending happen in that order. The static parts, such as prepare, readCapped, inboxTitle and
// mapping, are called directly, mostly with tables of cases. Expected errors are compared as whole
// values, built by the helpers here or by PhoneFileSendError's own factories.
PhoneFileSendError rejected(Rejection::Code code) {
    return PhoneFileSendError::rejected(Rejection{code});
}

/// A network failure with the text of `key` in the process's language, as the mapping words it.
PhoneFileSendError networkText(std::string_view key) {
    // A fixed Chinese or English text here would tie the expectations to the language the tests
    // happen to run in.
    return PhoneFileSendError::network(AppResources::tr(key));
}

// Each call reuses the name f.bin, so an earlier result keeps the size noted at its time while the
// file on disk has moved on. Such a result serves checks on the noted metadata, not a send.
PhoneFileSendService::Prepared prepareSized(const zentrova::testing::TempDir& dir, std::int64_t size) {
    return PhoneFileSendService::prepare(PhoneFileSendService::fileURL(makeFile(dir.path(), "f.bin", size)));
}

} // namespace

TEST(PhoneFileSendServiceTest, PrepareChecksTheFileOnItsMetadata) {
    zentrova::testing::TempDir dir("pp");
    std::filesystem::create_directory(dir / "Folder");
    struct Case {
        const char* label;
        PhoneFileSendService::Prepared got;
        // Empty means that prepare() must accept the file; otherwise it must return exactly this
        // error.
        std::optional<PhoneFileSendError> error;
    };
    // The limit is inclusive: 26214400 bytes, which is 25 × 1024 × 1024, passes, and one byte more
    // is tooBig. A braced list is evaluated from left to right, so the calls that rewrite f.bin
    // follow one another in the order shown.
    const std::vector<Case> cases = {
        {"0 bytes", prepareSized(dir, 0), rejected(Rejection::Code::empty)},
        {"26214400 bytes", prepareSized(dir, 26214400), std::nullopt},
        {"26214401 bytes", prepareSized(dir, 26214401), rejected(Rejection::Code::tooBig)},
        {"a folder", PhoneFileSendService::prepare(PhoneFileSendService::fileURL(dir / "Folder")),
         PhoneFileSendError(Code::notRegularFile)},
        {"a missing path", PhoneFileSendService::prepare(PhoneFileSendService::fileURL(dir / "gone.txt")),
         PhoneFileSendError(Code::unreadable)},
        {"a web URL", PhoneFileSendService::prepare(*platform::Url::parse("https://127.0.0.1/a.pdf")),
         PhoneFileSendError(Code::unreadable)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.error) {
            // The ASSERT guards the std::get below, which would throw on the wrong alternative and
            // hide which case failed.
            ASSERT_TRUE(std::holds_alternative<PhoneFileSendError>(c.got));
            EXPECT_EQ(std::get<PhoneFileSendError>(c.got), *c.error);
        } else {
            ASSERT_TRUE(std::holds_alternative<PreparedPhoneFile>(c.got));
        }
    }
    // Index 1 is the accepted file of exactly the limit; keep this in step when cases are added to
    // or moved in the table.
    const auto& file = std::get<PreparedPhoneFile>(cases[1].got);
    EXPECT_EQ(file.name, "f.bin");
    EXPECT_EQ(file.size, 26214400);
    EXPECT_EQ(file.id.size(), 36u);
    // The id equals its lower-cased copy only when it holds no upper-case letter.
    EXPECT_EQ(file.id, [&] {
        auto lower = file.id;
        // std::tolower is undefined for negative values other than EOF, and char may be signed,
        // hence the cast to unsigned char first.
        for (auto& ch : lower)
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return lower;
    }());
    // The id belongs to one preparation, not to the file: preparing the same path and size twice
    // gives two ids. A retry keeps its id only by sending the same PreparedPhoneFile again.
    EXPECT_NE(std::get<PreparedPhoneFile>(prepareSized(dir, 5)).id,
              std::get<PreparedPhoneFile>(prepareSized(dir, 5)).id);
}

// Each missing part is refused at construction, before a send could come to wait on a null clock
// or sleeper. The null session argument is accepted, as the last case shows, so the exceptions
// above it come from the timing and the sleeper alone.
TEST(PhoneFileSendServiceTest, ASenderWithoutTheClockOrSleeperOfItsUploadsIsNotBuilt) {
    platform::ManualClock clock;
    platform::ManualSleeper sleeper(clock);
    const auto context = [] { return std::optional<UsageAccountContext>(); };
    const auto inbox = std::make_shared<ScriptedInbox>();
    const auto relaySleeper = testsupport::lentSleeper(sleeper);
    for (const auto& timing :
         {kit::AttachmentTiming{nullptr, &sleeper}, kit::AttachmentTiming{&clock, nullptr}})
        EXPECT_THROW(PhoneFileSendService(context, inbox, nullptr, relaySleeper, timing),
                     std::invalid_argument);
    // Nor without the sleeper its relay clients' retries wait on.
    EXPECT_THROW(
        PhoneFileSendService(context, inbox, nullptr, nullptr, kit::AttachmentTiming{&clock, &sleeper}),
        std::invalid_argument);
    EXPECT_NO_THROW(
        PhoneFileSendService(context, inbox, nullptr, relaySleeper, kit::AttachmentTiming{&clock, &sleeper}));
}

// None of these files exists, so the content can't play a part. The extension is matched without
// regard to case; a name with no extension, a name whose only dot comes first and an unknown
// extension fall back to application/octet-stream.
TEST(PhoneFileSendServiceTest, MimeTypeComesFromTheNameAlone) {
    EXPECT_EQ(PhoneFileMime::mimeType("Report.PDF"), "application/pdf");
    EXPECT_EQ(PhoneFileMime::mimeType("photo.png"), "image/png");
    EXPECT_EQ(PhoneFileMime::mimeType("README"), "application/octet-stream");
    EXPECT_EQ(PhoneFileMime::mimeType(".zshrc"), "application/octet-stream");
    EXPECT_EQ(PhoneFileMime::mimeType("data.zzqqunknown"), "application/octet-stream");
}

// Trimming has to come before the suffix test: "  Office-Mac.LOCAL \n" ends in a newline, and
// ".LOCAL" stands at the end only once that is gone. The suffix is matched in any case but only at
// the very end, so "a.localhost" stays whole. When nothing is left, as with ".local", a word for
// computer takes its place.
TEST(PhoneFileSendServiceTest, InboxTitleTrimsAndDropsTheLocalSuffix) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  Office-Mac.LOCAL \n", "Office-Mac"},
        {"studio.local", "studio"},
        {"desk", "desk"},
        {"   ", "电脑"},
        {".local", "电脑"},
        {"a.localhost", "a.localhost"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(PhoneFileSendService::inboxTitle(ZVLanguage::zhHans, input), expected) << input;
    // The fallback word follows the language passed in.
    EXPECT_EQ(PhoneFileSendService::inboxTitle(ZVLanguage::en, " "), "Computer");
}

// One byte past the limit is enough to tell a file that is too big from one of exactly 26214400
// bytes, so the rest of a huge file need not be held in memory.
TEST(PhoneFileSendServiceTest, CappedReadStopsOneBytePastTheWindow) {
    zentrova::testing::TempDir dir("pr");
    // 3 GiB is 3221225472, more than a 32-bit int holds, so the shift has to be done in 64 bits.
    const auto big = makeFile(dir.path(), "big.bin", std::int64_t(3) << 30);
    EXPECT_EQ(PhoneFileSendService::readCapped(big).size(), 26214401u);
    const auto small = makeFile(dir.path(), "small.bin", 11);
    EXPECT_EQ(PhoneFileSendService::readCapped(small),
              platform::Bytes({'h', 'e', 'l', 'l', 'o', ' ', 'p', 'h', 'o', 'n', 'e'}));
    EXPECT_THROW(PhoneFileSendService::readCapped(dir / "missing"), std::system_error);
    EXPECT_THROW(PhoneFileSendService::readCapped(dir.path()), std::system_error);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Opening a fifo for reading normally blocks until a writer appears, and none does here. The
    // test gets past this line only if the read refuses the fifo instead of waiting on it.
    EXPECT_THROW(PhoneFileSendService::readCapped(dir / "fifo"), std::system_error);
}

// Follows one accepted send through each place it leaves something: the receipt, the session, the
// posted message, the stored chunks and the appended record. File id and session id must agree in
// all of them, because a reader finds the chunks and the record through these ids.
TEST(PhoneFileSendServiceTest, SendUploadsRegistersAndAppendsTheRecord) {
    ServiceRig rig;
    auto file = rig.prepared("notes.txt", 11);
    std::vector<std::pair<std::int64_t, std::int64_t>> reports;
    auto receipt = awaitResult<PhoneFileSendReceipt>([&] {
        return rig.service.send(
            file, [&reports](std::int64_t done, std::int64_t total) { reports.emplace_back(done, total); });
    });
    EXPECT_TRUE(receipt.pushed);
    ASSERT_EQ(rig.sessions->sessionIds(), std::vector<std::string>{receipt.sessionId});
    // The tag is made from the machine id and the key id, with nothing of the file in it, so it
    // doesn't vary with the file that is sent.
    EXPECT_EQ(rig.sessions->session(receipt.sessionId)->tag,
              kit::MirrorSessionWriter::tag("machine-1", "zentrova-file-inbox"));
    // Only the fact that progress was reported is checked; the number of reports and their values
    // are left open.
    EXPECT_FALSE(reports.empty());

    ASSERT_EQ(rig.inbox->posted.size(), 1u);
    const auto& message = rig.inbox->posted[0];
    EXPECT_EQ(message.id, "file-" + file.id);
    EXPECT_EQ(message.title, "Office-PC");
    EXPECT_EQ(message.attachmentId, file.id);
    EXPECT_EQ(message.sessionId, receipt.sessionId);
    EXPECT_EQ(message.name, "notes.txt");
    EXPECT_EQ(message.size, 11);
    EXPECT_EQ(message.mimeType, "text/plain");
    ASSERT_EQ(message.refs.size(), 1u);

    // The chunks open with the file-inbox session's derived key to the file's bytes.
    kit::IncomingFile announced{file.id, file.name, 11, file.mimeType, message.refs, std::nullopt};
    // Bytes(32, 9) has to be the secret behind the rig's identity: the key derived here must equal
    // the one the service sealed the chunks with, or the download can't open them.
    kit::SessionCrypto crypto(std::make_shared<kit::DataKeySessionEncryptor>(
        kit::MirrorSessionWriter::dataKey(platform::Bytes(32, 9), "machine-1", "zentrova-file-inbox")));
    // The download works from the posted refs and the stored chunks, so it shows that the
    // registered message together with the session key is enough to get the file back.
    auto opened = awaitResult<platform::Bytes>([&] {
        return kit::IncomingFileTransfer::download(announced, receipt.sessionId, crypto, *rig.attachments);
    });
    EXPECT_EQ(std::string(opened.begin(), opened.end()), "hello phone");

    const auto appended = rig.sessions->messages(receipt.sessionId);
    ASSERT_EQ(appended.size(), 1u);
    EXPECT_EQ(appended[0].localId, "kx-send-" + file.id);
}

TEST(PhoneFileSendServiceTest, RetryReusesSessionAndIdsAndUploadsAnew) {
    ServiceRig rig;
    auto file = rig.prepared("a.txt", 11);
    // The fields are duplicate, synced, pushed and the attachment count. The first reply is a
    // fresh registration; the second is a duplicate that was pushed to no device, and it still
    // counts as a successful send.
    rig.inbox->replies = {{false, true, true, 1}, {true, false, false, 1}};
    auto first = awaitResult<PhoneFileSendReceipt>([&] { return rig.service.send(file, {}); });
    auto second = awaitResult<PhoneFileSendReceipt>([&] { return rig.service.send(file, {}); });
    EXPECT_EQ(first.sessionId, second.sessionId);
    EXPECT_FALSE(second.pushed);
    ASSERT_EQ(rig.inbox->posted.size(), 2u);
    EXPECT_EQ(rig.inbox->posted[0].id, rig.inbox->posted[1].id);
    // The chunks are uploaded anew on a retry, so the second registration points to other objects
    // than the first.
    EXPECT_NE(rig.inbox->posted[0].refs, rig.inbox->posted[1].refs);
    // The in-memory session store keeps both records. Their equal local ids are what allows a
    // relay that merges by local id to keep just one.
    const auto appended = rig.sessions->messages(first.sessionId);
    ASSERT_EQ(appended.size(), 2u);
    EXPECT_EQ(appended[0].localId, appended[1].localId);
}

// The size noted by prepare() may be out of date when the send starts, so the send applies the
// limits again to the bytes it reads. A size that is merely different is no error.
TEST(PhoneFileSendServiceTest, FileThatChangedAfterPreparationIsCheckedOnTheBytesRead) {
    ServiceRig rig;
    auto grown = rig.prepared("grow.bin", 100);
    // truncate can also lengthen a file; 2 GiB doesn't fit a 32-bit int, hence the 64-bit shift.
    ASSERT_EQ(::truncate(grown.url.path.c_str(), std::int64_t(2) << 30), 0);
    EXPECT_EQ(sendError(rig.service, grown), rejected(Rejection::Code::tooBig));
    // This has to be checked before the shrunken file is sent, because that send succeeds and
    // creates a session.
    EXPECT_EQ(rig.sessions->creates(), 0) << "nothing reaches the relay";

    auto shrunk = rig.prepared("shrink.bin", 100);
    ASSERT_EQ(::truncate(shrunk.url.path.c_str(), 40), 0);
    awaitResult<PhoneFileSendReceipt>([&] { return rig.service.send(shrunk, {}); });
    // The registration carries the 40 bytes that were read, not the 100 noted at preparation.
    EXPECT_EQ(rig.inbox->posted.back().size, 40);

    auto emptied = rig.prepared("empty.bin", 100);
    ASSERT_EQ(::truncate(emptied.url.path.c_str(), 0), 0);
    EXPECT_EQ(sendError(rig.service, emptied), rejected(Rejection::Code::empty));

    auto removed = rig.prepared("gone.bin", 100);
    std::filesystem::remove(removed.url.path);
    // A file that disappears between preparation and sending gives the same error as a path that
    // was missing from the start.
    EXPECT_EQ(sendError(rig.service, removed), PhoneFileSendError(Code::unreadable));
}

TEST(PhoneFileSendServiceTest, IdentityMustBeBoundAndKnowItsMachine) {
    ServiceRig rig;
    auto file = rig.prepared("a.txt", 11);
    // The account is asked for at each send, so changing it in the rig takes effect without
    // building a new service.
    rig.account.reset();
    EXPECT_EQ(sendError(rig.service, file), PhoneFileSendError(Code::notBound));
    rig.account = identity();
    rig.account->machineKey.reset();
    EXPECT_EQ(sendError(rig.service, file), PhoneFileSendError(Code::notBound));
    // With a master secret in place the account counts as bound even without a machineKey, so the
    // empty machine id is now what stops the send.
    rig.account->masterSecret = platform::Bytes(32, 3);
    rig.account->machineId.clear();
    EXPECT_EQ(sendError(rig.service, file), PhoneFileSendError(Code::machineUnknown));
    // All three refusals come before any session is created.
    EXPECT_EQ(rig.sessions->creates(), 0);
}

TEST(PhoneFileSendServiceTest, DaemonAnswersDecideTheOutcome) {
    struct Case {
        const char* label;
        PhoneInboxDelivery reply;
        std::optional<PhoneFileSendError> error;
    };
    // The attachment count is looked at first: the first reply is synced and still fails, because
    // its count is 0. After that, either duplicate or synced is enough. The pushed field has no
    // say, since the pending reply has it true and both accepted replies have it false.
    const std::vector<Case> cases = {
        {"no attachment count, though synced", {false, true, true, 0}, PhoneFileSendError::inboxOutdated()},
        {"neither duplicate nor synced", {false, false, true, 1}, PhoneFileSendError::inboxPending()},
        {"duplicate, not synced", {true, false, false, 1}, std::nullopt},
        {"synced", {false, true, false, 1}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new rig for each case keeps the message counts from adding up across the table.
        ServiceRig rig;
        auto file = rig.prepared("a.txt", 11);
        rig.inbox->replies = {c.reply};
        if (c.error) {
            EXPECT_EQ(sendError(rig.service, file), *c.error);
            EXPECT_EQ(rig.sessions->messageCount(), 0u) << "no record without a registration";
        } else {
            awaitResult<PhoneFileSendReceipt>([&] { return rig.service.send(file, {}); });
            EXPECT_EQ(rig.sessions->messageCount(), 1u);
        }
    }
}

TEST(PhoneFileSendServiceTest, FailuresOfEachStepEndTheSendMapped) {
    ServiceRig rig;
    auto file = rig.prepared("a.txt", 11);
    // The scripted error serves one post; the last send below registers again without anything
    // being reset here.
    rig.inbox->errors = {std::make_exception_ptr(mcp::McpServiceError::unavailable("daemon down"))};
    EXPECT_EQ(sendError(rig.service, file), PhoneFileSendError::inbox("daemon down"));
    // The upload comes before the registration, and a failed registration doesn't take the chunk
    // back.
    EXPECT_EQ(rig.attachments->objects.size(), 1u) << "the uploaded chunk stays";

    // The send asks for its session again although the first send already created one, so a
    // failing create stops this retry too. The failure stays in force until it is cleared with
    // nullptr.
    rig.sessions->failCreates(std::make_exception_ptr(kit::PeltoAPIError::http(429)));
    EXPECT_EQ(sendError(rig.service, file).value().code, Code::network);
    rig.sessions->failCreates(nullptr);

    // A failed append is dropped: the file is registered already.
    rig.sessions->answerSends(500);
    auto receipt = awaitResult<PhoneFileSendReceipt>([&] { return rig.service.send(file, {}); });
    // The receipt's pushed flag comes from the inbox's reply, so it still holds when the append
    // fails.
    EXPECT_TRUE(receipt.pushed);
}

TEST(PhoneFileSendServiceTest, MappingOfForeignErrors) {
    // The generic parameter keeps each error's own type inside the exception_ptr, which mapping()
    // needs to tell the errors apart.
    auto map = [](auto error) { return PhoneFileSendError::mapping(std::make_exception_ptr(error)); };
    using U = platform::URLError::Code;
    EXPECT_EQ(map(platform::CancellationError()), PhoneFileSendError(Code::cancelled));
    EXPECT_EQ(map(mcp::McpServiceError::rejected("no")), PhoneFileSendError::inbox("no"));
    EXPECT_EQ(map(kit::IncomingFileError(kit::IncomingFileError::Code::tooBig)),
              rejected(Rejection::Code::tooBig));
    EXPECT_EQ(map(kit::IncomingFileError(kit::IncomingFileError::Code::empty)),
              rejected(Rejection::Code::empty));
    EXPECT_EQ(map(kit::IncomingFileError(kit::IncomingFileError::Code::invalidRef)),
              networkText("上传出错，请重试"));
    // The same failure can arrive as a URLError or as a PeltoAPIError that carries the code as an
    // int; both forms must lead to the same offline text.
    for (auto code : {U::notConnectedToInternet, U::networkConnectionLost, U::timedOut, U::cannotFindHost,
                      U::cannotConnectToHost, U::dnsLookupFailed}) {
        EXPECT_EQ(map(platform::URLError(code)), networkText("电脑当前无法联网，网络恢复后重试"));
        EXPECT_EQ(map(kit::PeltoAPIError::network(static_cast<int>(code))),
                  networkText("电脑当前无法联网，网络恢复后重试"));
    }
    // A cancelled request is reported as a cancellation, like CancellationError above, and not as
    // a network failure.
    EXPECT_EQ(map(platform::URLError(U::cancelled)), PhoneFileSendError(Code::cancelled));
    // URL errors outside the offline codes above get the general network text.
    EXPECT_EQ(map(platform::URLError(U::secureConnectionFailed)), networkText("网络出错，请重试"));
    const std::string signIn = "账号登录已失效，请在 Zentrova 里重新绑定";
    EXPECT_EQ(map(kit::PeltoAPIError::http(401)), networkText(signIn));
    EXPECT_EQ(map(kit::PeltoAPIError::http(403)), networkText(signIn));
    EXPECT_EQ(map(kit::PeltoAPIError(kit::PeltoAPIError::Code::unauthorized)), networkText(signIn));
    EXPECT_EQ(map(kit::PeltoAPIError::http(429)), networkText("发送太频繁，稍等一分钟再试"));
    // The status is put into the text in place of %lld, so this message names 500.
    EXPECT_EQ(map(kit::PeltoAPIError::http(500)),
              PhoneFileSendError::network(AppResources::tr("服务器暂时不可用（%lld），请稍后重试", {500})));
    EXPECT_EQ(map(kit::PeltoAPIError(kit::PeltoAPIError::Code::invalidResponse)),
              networkText("发送失败，请稍后重试"));
    // An unknown exception gets the general text; its own what() string, "x", is not shown to the
    // user.
    EXPECT_EQ(map(std::runtime_error("x")), networkText("发送失败，请稍后重试"));
    // An error that is already mapped passes through unchanged, so mapping it a second time loses
    // nothing.
    EXPECT_EQ(map(PhoneFileSendError(Code::machineUnknown)), PhoneFileSendError(Code::machineUnknown));
}

TEST(PhoneFileSendServiceTest, MessagesInBothLanguages) {
    struct Case {
        PhoneFileSendError error;
        const char* zh;
        const char* en;
    };
    // Errors of the network and inbox kinds carry a text of their own, which is never translated:
    // "x" reads the same in both languages, and "daemon down" follows a prefix that is.
    const std::vector<Case> cases = {
        {rejected(Rejection::Code::tooBig), "文件不能超过 25 MB", "Files can't be larger than 25 MB"},
        {rejected(Rejection::Code::empty), "文件是空的", "The file is empty"},
        {PhoneFileSendError::network("x"), "x", "x"},
        {PhoneFileSendError::inbox("daemon down"), "没能送到手机的通知中心：daemon down",
         "Couldn't reach the phone's notification center: daemon down"},
        {PhoneFileSendError(Code::notBound), "还没有绑定手机", "No phone is paired yet"},
        {PhoneFileSendError(Code::machineUnknown), "后台服务还没有登记这台电脑，稍等几秒再试",
         "The background service hasn't registered this computer yet; try again in a few seconds"},
        {PhoneFileSendError(Code::unreadable), "无法读取这个文件（没有权限，或文件已被移动）",
         "Can't read this file (no permission, or it was moved)"},
        {PhoneFileSendError(Code::notRegularFile), "只能发送文件，不能发送文件夹",
         "Only files can be sent, not folders"},
        {PhoneFileSendError(Code::tooMany), "一次最多选 10 个文件", "Choose at most 10 files at a time"},
        {PhoneFileSendError(Code::cancelled), "已取消", "Cancelled"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.message(ZVLanguage::zhHans), c.zh);
        EXPECT_EQ(c.error.message(ZVLanguage::en), c.en);
    }
    // The two fixed inbox failures take their text in the process's language when first used.
    EXPECT_EQ(PhoneFileSendError::inboxOutdated(), PhoneFileSendError::inbox(AppResources::tr(
                                                       "电脑上的后台服务版本较旧，请更新 Zentrova 后重试")));
    // The prefix follows the language argument, while the text after it stays as it was first
    // taken.
    EXPECT_EQ(PhoneFileSendError::inboxOutdated().message(ZVLanguage::zhHans),
              "没能送到手机的通知中心：" + PhoneFileSendError::inboxOutdated().text);
}

TEST(PhoneFileSendServiceTest, DaemonReplyIsReadLeniently) {
    auto read = [](const char* text) {
        // The result of tryParse is dereferenced unchecked, so each case must be valid JSON, even
        // where its shape is not that of a reply.
        return DaemonPhoneInboxPoster::delivery(*mcp::JSONValue::tryParse(text));
    };
    struct Case {
        const char* reply;
        PhoneInboxDelivery expected;
    };
    // A present pushed decides by itself, so false with 3 devices stays false. Without it the
    // device count decides: 2 gives true and 0 gives false. Values of the wrong type count as
    // absent, so "yes", 1 and "1" give false, false and 0, whereas the number 2.0 is read as 2. A
    // reply that is no object gives the defaults throughout.
    const std::vector<Case> cases = {
        {R"({"duplicate":true,"synced":true,"pushed":true,"attachments":1})", {true, true, true, 1}},
        {R"({"pushed":false,"devices":3,"attachments":1})", {false, false, false, 1}},
        {R"({"devices":2})", {false, false, true, 0}},
        {R"({"devices":0,"attachments":2.0})", {false, false, false, 2}},
        {R"({"synced":"yes","duplicate":1,"attachments":"1"})", {false, false, false, 0}},
        {R"([1,2])", {false, false, false, 0}},
        {R"("text")", {false, false, false, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read(c.reply), c.expected) << c.reply;
}

TEST(PhoneFileSendServiceTest, PosterBodyAndRaisedTimeout) {
    PhoneInboxFileMessage message{"file-1", "Desk", "1", "relay-1", {"r1", "r2"}, "a.txt", 11, "text/plain"};
    // The text is compared whole, so the alphabetical order of the keys is part of the
    // expectation. The message id stands at the top level and the attachment's own id inside the
    // attachment.
    EXPECT_EQ(
        DaemonPhoneInboxPoster::body(message).serialized(),
        R"({"attachments":[{"id":"1","mimeType":"text/plain","name":"a.txt","refs":["r1","r2"],"sessionId":"relay-1","size":11}],"id":"file-1","title":"Desk"})");
    mcp::McpDaemonControlClient client;
    client.timeout = std::chrono::seconds(3);
    // The poster sets a lower bound for the timeout, not a fixed value: 3 seconds are raised to
    // 20, while the 45 below stay.
    EXPECT_EQ(DaemonPhoneInboxPoster(client).callingClient().timeout, std::chrono::seconds(20));
    client.timeout = std::chrono::seconds(45);
    EXPECT_EQ(DaemonPhoneInboxPoster(client).callingClient().timeout, std::chrono::seconds(45));
}
