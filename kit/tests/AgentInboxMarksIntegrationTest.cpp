// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The writing side of the inbox against the local relay: read and deleted marks, their
// compare-and-set writes, and the pending file that keeps unwritten marks across a restart.

#include "kit/Crypto/Box.hpp"
#include "kit/Inbox/AgentInboxAccount.hpp"
#include "kit/Inbox/AgentInboxCodecError.hpp"
#include "kit/tests/AgentInboxFixture.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "testing/ThrownCode.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace zentrova::kit;
using namespace zentrova::kit::testing;
using zentrova::platform::Async;
namespace json = zentrova::platform::json;

namespace {

// Owned std::string copies of the two state keys, so the rival hook can compare them directly with
// the key the transport passes in.
const std::string readKey(AgentInboxReadState::key);
const std::string deletedKey(AgentInboxDeletedState::key);

// Tests check two things after each operation: the document stored under readKey or deletedKey,
// and what writes() reports, which is the version each put expected. In that list -1 means the
// writer expected no entry to exist.
class AgentInboxMarksIntegrationTest : public AgentInboxFixture {
protected:
    // Leaves the inbox scoped to one machine and already refreshed, because marks take effect on
    // shown messages only. Each id repeats its createdAt, so a mark for m900 is expected to carry
    // 900. A second call with the same directory gives a new inbox over the same pending file,
    // which is how the tests act out a restart.
    std::shared_ptr<AgentInbox> shownInbox(std::optional<std::filesystem::path> pending = std::nullopt) {
        storeRing("mac", {message("m1000", 1000), message("m900", 900), message("m300", 300)});
        auto inbox = makeInbox(std::move(pending));
        scope(inbox, Scope{"mac"});
        refresh(inbox);
        return inbox;
    }
    // An entry must exist under the key, since the optional is dereferenced directly. Decoding
    // throws when the document was sealed for another key, so a result also tells which account
    // can read it.
    AgentInboxReadState storedRead(const AccountKeys* with = nullptr) {
        return AgentInboxCodec::decodeReadState(stored(readKey)->value,
                                                (with ? *with : keys).contentKeyPair().secretKey);
    }
    AgentInboxDeletedState storedDeleted() {
        return AgentInboxCodec::decodeDeletedState(stored(deletedKey)->value,
                                                   keys.contentKeyPair().secretKey);
    }
    /// Another device writes `value` under `key` just before each of our next `times` writes of it.
    void rivalWrites(const std::string& key, std::function<std::string()> value, int times) {
        // The transport copies the hook before each run, so the count is shared through a pointer;
        // a count held by value would belong to the copy and the rival would not stop after
        // `times` writes.
        auto remaining = std::make_shared<int>(times);
        transport->rival = [this, key, value, remaining](std::string written) -> Async<void> {
            if (written != key || *remaining <= 0)
                co_return;
            --*remaining;
            // The rival uses a client of its own rather than the transport, so its put does not
            // run this hook again. It reads the current version first, which lets its write
            // succeed and leaves the version our waiting write expects out of date.
            auto writer = api("t");
            const auto current = co_await writer.get(key);
            co_await writer.put(key, value(), current ? current->version : -1);
        };
    }
    std::exception_ptr failureOf(std::function<Async<void>()> operation) {
        return failure(std::move(operation));
    }
    template <typename E>
    std::optional<typename E::Code> codeOf(std::function<Async<void>()> operation) {
        return zentrova::testing::thrownCode<E>([&] { run(std::move(operation)); });
    }
    /// The JSON of the pending file, opened with our key.
    zentrova::platform::Json pendingJSON(const std::filesystem::path& file) {
        // The pending file is sealed like the stored documents, so it has to be opened before it
        // can be parsed. A missing file is reported with its path, and value_or keeps the empty
        // optional from being dereferenced.
        const auto text = zentrova::platform::Files::read(file);
        EXPECT_TRUE(text) << file;
        return json::parse(zentrova::platform::textOf(
            AgentInboxCodec::open(text.value_or(""), keys.contentKeyPair().secretKey)));
    }
    static unsigned mode(const std::filesystem::path& path) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        // Drops the file type bits and keeps the nine permission bits: 0100600 for a regular file
        // becomes 0600.
        return info.st_mode & 0777;
    }
};

} // namespace

TEST_F(AgentInboxMarksIntegrationTest, MarkingReadWritesOnlyWhatChangesTheMarks) {
    auto inbox = shownInbox();
    // Ids are compared whole, so m900x does not count as m900. With nothing matched there is no
    // mark, no write and nothing left unsynced.
    run([&] { return inbox->markRead({"nobody", "m900x"}); });
    EXPECT_TRUE(writes(readKey).empty());
    EXPECT_FALSE(flag([&] { return inbox->hasUnsyncedChanges(); }));

    // The id given twice makes one mark and one write, which expects -1 because no read marks are
    // stored yet.
    run([&] { return inbox->markRead({"m900", "m900"}); });
    EXPECT_EQ(writes(readKey), std::vector<std::int64_t>{-1});
    EXPECT_EQ(storedRead(), (AgentInboxReadState{0, {{"m900", 900}}}));
    // With true the list leaves out read messages, so m900 is gone from it.
    EXPECT_EQ(shownIds(inbox, true), (std::vector<std::string>{"m1000", "m300"}));

    // The watermark moves to the newest shown message and covers the single mark.
    run([&] { return inbox->markAllRead(); });
    // The second write expects version 1, the one the first write created. The mark m900 at 900
    // lies under the new watermark of 1000 and is dropped from the stored ids.
    EXPECT_EQ(writes(readKey), (std::vector<std::int64_t>{-1, 1}));
    EXPECT_EQ(storedRead(), (AgentInboxReadState{1000, {}}));
    EXPECT_EQ(run<long long>([&] { return inbox->unreadCount(false); }), 0);

    // Nothing above the watermark: neither call writes.
    run([&] { return inbox->markAllRead(); });
    run([&] { return inbox->markRead({"m300"}); });
    EXPECT_EQ(writes(readKey).size(), 2u);
    EXPECT_FALSE(flag([&] { return inbox->hasUnsyncedChanges(); }));

    // The stored ids are empty by now, so isRead can come only from the watermark, which includes
    // messages created exactly at it.
    const auto items = run<std::vector<AgentInboxItem>>([&] { return inbox->itemsWithReadState(); });
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[0].isRead);
}

TEST_F(AgentInboxMarksIntegrationTest, AConflictIsReadAgainAndMergedInBothEncodings) {
    // The relay can report a version conflict in two forms, and both must lead to the same retry.
    // The reset gives each round an empty relay, so the expected versions start at -1 again.
    for (const std::string encoding : {"409", "success-false"}) {
        relay.reset();
        relay.request("POST", "/__kv/conflict-encoding", R"({"encoding":")" + encoding + R"("})");
        auto inbox = shownInbox();
        // The rival stores an older mark for m900 (800) and one for an id we do not show. The
        // merge keeps the union and the larger timestamp for each id: m900 ends at 900 and
        // elsewhere stays at 950. Writing our marks without merging would lose elsewhere.
        rivalWrites(
            readKey,
            [&] {
                return AgentInboxCodec::encodeReadState({0, {{"elsewhere", 950}, {"m900", 800}}},
                                                        keys.contentKeyPair().publicKey);
            },
            1);
        run([&] { return inbox->markRead({"m900"}); });
        // Our first write expected no entry; the second one the rival's version.
        EXPECT_EQ(writes(readKey), (std::vector<std::int64_t>{-1, -1, 1})) << encoding;
        EXPECT_EQ(storedRead(), (AgentInboxReadState{0, {{"elsewhere", 950}, {"m900", 900}}})) << encoding;
        EXPECT_FALSE(flag([&] { return inbox->hasUnsyncedReadMarks(); })) << encoding;
        transport->rival = nullptr;
    }
}

TEST_F(AgentInboxMarksIntegrationTest, ThreeConflictsEndInTheFieldsErrorWithThePendingFileKept) {
    const zentrova::testing::TempDir dir;
    auto inbox = shownInbox(dir.path());
    const auto file = *inbox->pendingURL();
    // The rival gets in before each of three attempts, so each one carries an outdated version and
    // markRead gives up after the third. One rival write, as in the test above, is still absorbed
    // by the retry.
    rivalWrites(
        readKey,
        [&] {
            return AgentInboxCodec::encodeReadState({0, {}}, keys.contentKeyPair().publicKey);
        },
        3);
    EXPECT_EQ(codeOf<AgentInboxError>([&] { return inbox->markRead({"m900"}); }),
              AgentInboxError::Code::readStateConflict);
    // The error does not discard the mark: it stays unsynced in memory and in the pending file,
    // from which a later retry can write it.
    EXPECT_TRUE(flag([&] { return inbox->hasUnsyncedReadMarks(); }));
    EXPECT_TRUE(pendingJSON(file).contains("read"));

    // This hook replaces the used-up one and watches the other key. Deleted marks go through the
    // same three attempts but end in an error code of their own.
    rivalWrites(
        deletedKey, [&] { return AgentInboxCodec::encodeDeletedState({}, keys.contentKeyPair().publicKey); },
        3);
    EXPECT_EQ(codeOf<AgentInboxError>([&] { return inbox->deleteMessages({"m300"}); }),
              AgentInboxError::Code::deletedStateConflict);
    EXPECT_TRUE(pendingJSON(file).contains("deleted"));
    EXPECT_EQ(writes(deletedKey).size(), 6u); // the rival's three and ours
}

TEST_F(AgentInboxMarksIntegrationTest, StoredMarksThatDoNotOpenAreLeftUntouched) {
    auto inbox = shownInbox();
    // Sealed for a stranger's public key, the document opens with neither of this account's
    // content keys.
    store(readKey, AgentInboxCodec::encodeReadState({0, {}}, stranger.contentKeyPair().publicKey));
    const auto before = stored(readKey);
    // Marks that cannot be opened cannot be merged, and writing anyway would replace whatever
    // another device stored there. So markRead fails before its put and keeps the mark as
    // unsynced.
    EXPECT_EQ(codeOf<AgentInboxError>([&] { return inbox->markRead({"m900"}); }),
              AgentInboxError::Code::unreadableState);
    EXPECT_EQ(stored(readKey), before);
    EXPECT_TRUE(writes(readKey).size() == 1u); // the one write above, ours never went out
    EXPECT_TRUE(flag([&] { return inbox->hasUnsyncedReadMarks(); }));
}

TEST_F(AgentInboxMarksIntegrationTest, MarksSealedForTheUpstreamKeyAreWrittenBackForIt) {
    auto inbox = shownInbox();
    // An account has two content key pairs, and stored marks may be sealed for either. The write
    // has to keep to the key the document was found under. The mark x belongs to no shown message
    // and must survive the merge all the same.
    store(readKey,
          AgentInboxCodec::encodeReadState({0, {{"x", 1}}}, keys.upstreamContentKeyPair().publicKey));
    run([&] { return inbox->markRead({"m900"}); });
    const std::string value = stored(readKey)->value;
    EXPECT_EQ(AgentInboxCodec::decodeReadState(value, keys.upstreamContentKeyPair().secretKey),
              (AgentInboxReadState{0, {{"m900", 900}, {"x", 1}}}));
    // The same value must not open with the other content key, which shows that the document was
    // not sealed anew for that one.
    EXPECT_EQ(zentrova::testing::thrownCode<BoxError>(
                  [&] { AgentInboxCodec::decodeReadState(value, keys.contentKeyPair().secretKey); }),
              BoxError::Code::authenticationFailed);
}

TEST_F(AgentInboxMarksIntegrationTest, DeletingMarksShownMessagesOnce) {
    Scope machines;
    // Eight rings of 200 messages give createdAt values 1 to 1600 without gaps or ties: m7-199
    // gets 7 * 200 + 199 + 1 = 1600, m2-198 gets 599.
    for (int ring = 0; ring < 8; ++ring) {
        const std::string machine = "m" + std::to_string(ring);
        std::vector<AgentInboxMessage> messages;
        for (int i = 0; i < 200; ++i)
            messages.push_back(message(machine + "-" + std::to_string(i), ring * 200 + i + 1, machine));
        storeRing(machine, std::move(messages));
        machines.insert(machine);
    }
    // At 5000 this message is newer than all the others, so it would be among the first that
    // deleteAll takes if the scope were ignored.
    storeRing("off-scope", {message("hidden", 5000, "off-scope")});
    auto inbox = makeInbox();
    refresh(inbox);

    // Without a scope nothing is found and nothing written.
    run([&] { return inbox->deleteAll(); });
    run([&] { return inbox->markAllRead(); });
    run([&] { return inbox->markRead({"m0-1"}); });
    run([&] { return inbox->deleteMessages({"m0-1"}); });
    EXPECT_EQ(requests("POST", "/v1/kv").size(), 9u); // the rings stored above only

    scope(inbox, machines);
    // Only these two are read, so deleteAllRead must enter exactly them, each with its createdAt.
    run([&] { return inbox->markRead({"m7-199", "m7-198"}); });
    run([&] { return inbox->deleteAllRead(); });
    EXPECT_EQ(storedDeleted(), (AgentInboxDeletedState{{{"m7-198", 1599}, {"m7-199", 1600}}}));
    // Hidden because deleted already: not entered again, so nothing is written.
    run([&] { return inbox->deleteMessages({"m7-199", "off-scope"}); });
    // Still the single write of deleteAllRead. The other argument, off-scope, is a machine id and
    // matches no message.
    EXPECT_EQ(writes(deletedKey).size(), 1u);

    // One call deletes at most the 1000 newest shown messages. Of the 1598 still shown, those
    // created from 1598 down to 599 go, which makes 1002 ids with the two from before and leaves
    // the 598 oldest on display.
    run([&] { return inbox->deleteAll(); });
    const auto deleted = storedDeleted();
    EXPECT_EQ(deleted.ids.size(), 1002u);
    EXPECT_TRUE(deleted.ids.contains("m2-198")); // created at 599: the 1000th after the two above
    EXPECT_FALSE(deleted.ids.contains("m2-197"));
    EXPECT_EQ(shownIds(inbox).size(), 598u);
}

TEST_F(AgentInboxMarksIntegrationTest, ThePendingFileLivesOnlyWhileMarksAreUnwritten) {
    const zentrova::testing::TempDir dir;
    // The test does not create the server directory, so the mode checked further down is the one
    // the inbox gives it.
    auto inbox = shownInbox(dir.path() / "server");
    const auto file = *inbox->pendingURL();
    EXPECT_EQ(file.filename(), inbox->accountFingerprint() + ".pending");
    EXPECT_FALSE(std::filesystem::exists(file));

    // From here put throws before it reaches the relay, so the mark can survive only in memory and
    // in the pending file.
    transport->failWrites = true;
    EXPECT_TRUE(failureOf([&] { return inbox->markRead({"m900"}); }));
    const auto pending = pendingJSON(file);
    EXPECT_TRUE(pending.contains("read"));
    // A side appears in the file only while it has unwritten marks. File and directory are open to
    // their owner alone.
    EXPECT_FALSE(pending.contains("deleted"));
    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(mode(file.parent_path()), 0700u);
    EXPECT_TRUE(failureOf([&] { return inbox->deleteMessages({"m300"}); }));
    EXPECT_TRUE(pendingJSON(file).contains("deleted"));

    // A restart finds both sides in the file; the stored read marks cannot be opened, so only the
    // deleted marks get written and the file keeps "read" alone.
    transport->failWrites = false;
    store(readKey, "garbage");
    auto restarted = shownInbox(dir.path() / "server");
    EXPECT_TRUE(flag([&] { return restarted->hasUnsyncedReadMarks(); }));
    EXPECT_TRUE(flag([&] { return restarted->hasUnsyncedDeletedIds(); }));
    // The call returns without an error although the read marks cannot be merged: trouble on one
    // side does not hold back the other.
    run([&] { return restarted->retryPendingChanges(); });
    EXPECT_EQ(storedDeleted(), (AgentInboxDeletedState{{{"m300", 300}}}));
    const auto left = pendingJSON(file);
    EXPECT_TRUE(left.contains("read"));
    EXPECT_FALSE(left.contains("deleted"));

    // The read marks can be written once the stored document is gone: the file goes with them.
    erase(readKey);
    // No mark is set and no retry is requested here; the refresh itself writes what is still
    // pending.
    refresh(restarted, 100, true);
    EXPECT_EQ(storedRead(), (AgentInboxReadState{0, {{"m900", 900}}}));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(flag([&] { return restarted->hasUnsyncedChanges(); }));
}

TEST_F(AgentInboxMarksIntegrationTest, AnotherAccountsPendingFileIsIgnored) {
    const zentrova::testing::TempDir dir;
    const auto file =
        dir.path() / (AgentInboxAccount::fingerprint(keys.contentKeyPair().publicKey) + ".pending");
    // The file name carries our fingerprint but the contents are sealed for the stranger, so only
    // opening it shows that it is not ours. Had it been taken in, the watermark would be 5 instead
    // of 0.
    zentrova::platform::Files::writeAtomically(
        file, AgentInboxCodec::seal(AgentInboxFixture::bytesOf(R"({"read":{"upTo":5,"ids":{}}})"),
                                    stranger.contentKeyPair().publicKey));
    auto inbox = makeInbox(dir.path());
    EXPECT_FALSE(flag([&] { return inbox->hasUnsyncedChanges(); }));
    EXPECT_EQ(run<AgentInboxReadState>([&] { return inbox->readState(); }).upTo, 0);
}

TEST_F(AgentInboxMarksIntegrationTest, APendingFileThatCannotBeReadYetIsKeptAndTakenInLater) {
    const zentrova::testing::TempDir dir;
    std::string unwritten;
    {
        auto first = shownInbox(dir.path());
        transport->failWrites = true;
        EXPECT_TRUE(failureOf([&] { return first->markRead({"m900"}); }));
        // The sealed text is kept so the same file can be put back after the restart.
        unwritten = *zentrova::platform::Files::read(*first->pendingURL());
        transport->failWrites = false;
    }
    const auto file =
        dir.path() / (AgentInboxAccount::fingerprint(keys.contentKeyPair().publicKey) + ".pending");

    // At the restart the file is there but does not read (a directory stands in for an I/O error).
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    auto inbox = shownInbox(dir.path());
    // The unreadable file adds no marks for now, but the inbox must not take it for a missing one,
    // as the next save depends on the difference.
    EXPECT_FALSE(flag([&] { return inbox->hasUnsyncedChanges(); }));

    // It reads again before the next save: its marks are merged, written, and only then removed.
    std::filesystem::remove(file);
    zentrova::platform::Files::writeAtomically(file, unwritten);
    // Saving without reading the file again would lose m900, which exists nowhere else by now. The
    // stored document must hold the old mark and the new one.
    run([&] { return inbox->markRead({"m1000"}); });
    EXPECT_EQ(storedRead(), (AgentInboxReadState{0, {{"m1000", 1000}, {"m900", 900}}}));
    EXPECT_FALSE(std::filesystem::exists(file));

    // While it stays unreadable, a clean save leaves it alone.
    std::filesystem::create_directory(file);
    auto third = shownInbox(dir.path());
    // The reset leaves no unwritten marks, the state in which a readable pending file is removed.
    // This one may hold marks nobody has seen yet, so it has to stay.
    run([&] { return third->reset(); });
    EXPECT_TRUE(std::filesystem::is_directory(file));
}

TEST_F(AgentInboxMarksIntegrationTest, EachServerHasItsOwnPendingDirectory) {
    // The directory name is derived from the server URL. It must come out the same on each start,
    // or pending marks would not be found again, and differ between servers, or marks of one could
    // be written to the other. The name is 24 lowercase hex digits, so no character of the URL
    // ends up in the path.
    const auto a = AgentInbox::pendingDirectory(*zentrova::platform::Url::parse("https://relay.example/api"));
    const auto again =
        AgentInbox::pendingDirectory(*zentrova::platform::Url::parse("https://relay.example/api"));
    const auto b = AgentInbox::pendingDirectory(*zentrova::platform::Url::parse("https://other.example/api"));
    EXPECT_EQ(a, again);
    EXPECT_NE(a, b);
    EXPECT_EQ(a.filename().string().size(), 24u);
    EXPECT_EQ(a.filename().string().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(a.parent_path().filename(), "Inbox");
    EXPECT_EQ(a.parent_path().parent_path().filename(), "Sync");
}
