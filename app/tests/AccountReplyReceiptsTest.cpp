// Receipt files of replies: the file name of a conversation, owner-only folder and file, one entry per
// text, the limit of 32 entries, deletion with the last entry, and confirmation by the transcript.

#include "app/SessionsWindow/AccountReplyReceipts.hpp"

#include "app/SessionsWindow/SessionWindowTranscript.hpp"
#include "app/tests/SelectedAccountTranscriptFixture.hpp"
#include "platform/Files.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zentrova::app {
namespace {

using platform::Async;
namespace fs = std::filesystem;

// Checks how pending replies are kept on disk and when they count as delivered. Most tests take a
// signed-in account from ReceiptsFixture, select its session, and pass the selected version and
// crypto into the store. An entry is made by prepare, read back by entries, matched against the
// transcript by confirmedIDs and dropped by finish. The naming test builds its version by hand,
// since a file name needs no account.
unsigned receiptModeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// The receipts folder lies two levels below the temporary one, and nothing here creates it, so the
// store has to. dir must stay declared before receipts, whose initialiser reads its path.
struct ReceiptsFixture : test::AccountFixture {
    zentrova::testing::TempDir dir{"receipts"};
    AccountReplyReceipts receipts{dir.path() / "data" / "pending-mac-receipts"};
    // Selects session s1, added with sequence 9; that 9 comes back as the `after` of the receipts
    // prepared here. The coroutine has to finish inside test::run, because the result is
    // dereferenced right after it.
    SelectedAccountAccess access() {
        addSession("s1", 9);
        auto channel = this->channel();
        std::optional<SelectedAccountAccess> selected;
        test::run([&]() -> Async<void> { selected = co_await channel.select("s1", std::nullopt); });
        return std::move(*selected);
    }
};

TEST(AccountReplyReceiptsTest, NamesTheFileByTheDigestOfTheEscapedKey) {
    AccountTranscriptVersion version{*platform::Url::parse("https://relay.test/api"),
                                     platform::Bytes(4, 0xff),
                                     "mac-1",
                                     "s1",
                                     5,
                                     1,
                                     2,
                                     true,
                                     std::nullopt};
    // Four 0xff bytes are 32 bits: five full groups of six ones give five slashes, and the two
    // bits left over, padded with zeros, give w and two equals signs. Each slash is then escaped,
    // in the URL too.
    EXPECT_EQ(AccountReplyReceipts::key(version),
              R"(["https:\/\/relay.test\/api","\/\/\/\/\/w==","mac-1","s1"])");
    AccountReplyReceipts receipts{"/r"};
    // The literal pins the digest. A change in the order of the key's parts or in its escaping
    // would give another name, and receipts already on disk would no longer be found.
    EXPECT_EQ(receipts.file(version),
              fs::path("/r/eedc81441839ee4751889a9cb4e204c047f981aff2eb9742a5299f407036980b.json"));
    // The sequence does not name the conversation; the session id does.
    auto later = version;
    later.sequence = 99;
    EXPECT_EQ(receipts.file(later), receipts.file(version));
    auto other = version;
    other.id = "s2";
    EXPECT_NE(receipts.file(other), receipts.file(version));
}

TEST(AccountReplyReceiptsTest, KeepsOneEntryPerTextInAPrivateFileUntilFinished) {
    ReceiptsFixture f;
    auto access = f.access();
    auto first = f.receipts.prepare("hello", access);
    EXPECT_TRUE(AccountReplyReceipts::isUUID(first.id));
    // Uppercasing must change nothing, so the id has to be in capitals already. The cast to
    // unsigned char is needed because toupper is undefined for negative values.
    EXPECT_EQ(first.id, [&] {
        auto upper = first.id;
        for (auto& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper;
    }());
    EXPECT_EQ(first.after, 9);
    auto path = f.receipts.file(access.version);
    EXPECT_EQ(receiptModeOf(f.receipts.folder), 0700u);
    EXPECT_EQ(receiptModeOf(path), 0600u);

    // The same text again is the same message: no new id, no new ciphertext, no second entry.
    EXPECT_EQ(f.receipts.prepare("hello", access), first);
    auto second = f.receipts.prepare("hello again", access);
    EXPECT_NE(second.id, first.id);
    // Entries come back in the order they were prepared.
    EXPECT_EQ(f.receipts.entries(access.version),
              (std::vector<AccountReplyReceipts::Pending>{first, second}));
    EXPECT_TRUE(first.matches("hello", access.crypto));
    // Matching is exact: one trailing space makes it another text.
    EXPECT_FALSE(first.matches("hello ", access.crypto));

    f.receipts.finish({first.id}, access.version);
    EXPECT_EQ(f.receipts.entries(access.version), (std::vector<AccountReplyReceipts::Pending>{second}));
    // An id without an entry is passed over. With the last entry gone the file is deleted, not
    // left behind holding an empty list.
    f.receipts.finish({second.id, "unknown"}, access.version);
    EXPECT_FALSE(fs::exists(path));
}

TEST(AccountReplyReceiptsTest, HoldsAtMost32EntriesAndRefusesAnUnreadableFile) {
    ReceiptsFixture f;
    auto access = f.access();
    for (int i = 0; i < 32; ++i)
        (void)f.receipts.prepare("text " + std::to_string(i), access);
    EXPECT_THROW((void)f.receipts.prepare("text 32", access), kit::PeltoAPIError);
    // A full file still answers for a text it holds, because a repeat adds nothing. The size of 32
    // below shows that neither this call nor the refused one left an entry.
    EXPECT_EQ(f.receipts.prepare("text 7", access).after, 9);
    EXPECT_EQ(f.receipts.entries(access.version).size(), 32u);

    auto path = f.receipts.file(access.version);
    // The JSON itself parses, but the entry is no usable receipt: its id is not a UUID and its
    // envelope has a single field. Both calls must throw; taking the file for an empty one would
    // lose track of pending replies.
    platform::Files::writeAtomically(path, R"([{"id":"A","envelope":{"t":"encrypted"},"after":1}])");
    EXPECT_THROW((void)f.receipts.prepare("text", access), std::exception);
    EXPECT_THROW((void)f.receipts.entries(access.version), std::exception);
}

TEST(AccountReplyReceiptsTest, ConfirmsOnlyWhatTheTranscriptShowsAboveItsSequence) {
    ReceiptsFixture f;
    auto access = f.access();
    auto entry = f.receipts.prepare("hello", access);
    // This record meets every condition at once: sequence 10 is above the receipt's 9, and the
    // local id and envelope are the receipt's own. The variants below each copy the confirmed
    // transcript and spoil one thing.
    kit::SessionMessage record;
    record.id = "m10";
    record.seq = 10;
    record.localId = entry.id;
    record.content = entry.envelope;
    SessionWindowTranscript transcript;
    transcript.accountVersion = access.version;
    transcript.messages = {{0, SessionWindowMessage::Kind::user, "hello", entry.id, "m10"}};
    AccountPageWindow window;
    window.records = {record};
    EXPECT_TRUE(f.receipts.confirmedIDs(transcript).empty()) << "no page window";
    transcript.accountPages = window;
    EXPECT_EQ(f.receipts.confirmedIDs(transcript), std::set<std::string>{entry.id});

    auto atAfter = transcript;
    // The bound is strict: 10 confirms, 9 does not.
    atAfter.accountPages->records[0].seq = 9;
    EXPECT_TRUE(f.receipts.confirmedIDs(atAfter).empty());
    auto otherCipher = transcript;
    // The same local id is not enough; the envelope must be equal too.
    otherCipher.accountPages->records[0].content.c += "x";
    EXPECT_TRUE(f.receipts.confirmedIDs(otherCipher).empty());
    auto notShown = transcript;
    // The record is still in the page, but no user message shows it any more.
    notShown.messages[0].kind = SessionWindowMessage::Kind::agent;
    EXPECT_TRUE(f.receipts.confirmedIDs(notShown).empty());
}

} // namespace
} // namespace zentrova::app
