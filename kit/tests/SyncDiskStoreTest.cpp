/*
 * Exercises a store that keeps sync state in one folder: a sealed outbox and list cache, further
 * JSON files beside them, and session keys held in a separate keys store or, without one, in a
 * file. Most tests use a fixture with a temporary folder and a settable clock, and open one or
 * more store instances over it to play a restart, another account or a competing writer. Helpers
 * plant and read raw bytes, so a file can be judged apart from the store's own loading. An
 * instance remembers the sealed file it last read or wrote and refuses to save over a different
 * one, so the order of loads and saves matters in these tests.
 */
#include "kit/Sync/SyncDiskStore.hpp"

#include "domain/Security/FileLocationGuard.hpp"
#include "kit/Auth/CredentialStoreError.hpp"
#include "kit/Crypto/AESGCMEnvelope.hpp"
#include "kit/Sync/InMemorySessionKeysStore.hpp"
#include "kit/Sync/RelayCursorPersisting.hpp"
#include "kit/Sync/SessionSummaryCodec.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
using zentrova::testing::fileMode;
using zentrova::testing::fileText;
using zentrova::testing::TempDir;
namespace json = zentrova::platform::json;
namespace fs = std::filesystem;

namespace {

// Calls without arguments describe the same account, so stores opened with them can read each
// other's files. The parsed address is dereferenced unchecked, so server must be a valid URL.
Credentials syncDiskCredentials(const std::string& secret = "account-secret",
                                const std::string& server = "https://relay.example") {
    Credentials credentials;
    credentials.token = "token";
    credentials.secret = secret;
    credentials.serverURL = *zentrova::platform::Url::parse(server);
    return credentials;
}

// Sets no optional member. In the file such an entry has five members: the four set here and
// attempt, which is 0.
PersistedOutboxMessage syncOutboxEntry(const std::string& localId, const std::string& text = "hello") {
    PersistedOutboxMessage m;
    m.localId = localId;
    m.encryptedContent = "c2VhbGVk";
    m.plaintext = text;
    m.createdAt = 1'700'000'000'000;
    return m;
}

SessionSummary syncCachedSession(const std::string& id) {
    SessionSummary s;
    s.id = id;
    s.title = "title " + id;
    s.agent = SyncAgent::claude;
    return s;
}

// Overwrites the file directly, with no temporary and no rename, to plant content the store did
// not write. The stream closes on return, so the bytes are in place for the next call.
void writeDiskStoreFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The JSON a sealed file holds, opened with the key the store derives.
Json openSyncSealedFile(const fs::path& path, std::string_view header, std::string_view label) {
    const std::string bytes = fileText(path);
    EXPECT_TRUE(bytes.starts_with(header));
    const auto key = SyncDiskStore::scopeKey(syncDiskCredentials(), label);
    // Skips the header; the envelope behind it is what gets decrypted. The view points into bytes,
    // which must stay alive until then. The header check above only records a failure, and substr
    // throws if the file is shorter than the header.
    const auto view = std::string_view(bytes).substr(header.size());
    const auto plain =
        AESGCMEnvelope::decrypt({reinterpret_cast<const std::uint8_t*>(view.data()), view.size()}, key);
    return json::parse(std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
}

// Stands in for the cursor store that receives imported legacy state. Loads answer empty and the
// other writes do nothing; importLegacy alone leaves a trace.
class SyncDiskRecordingCursors final : public RelayCursorPersisting {
public:
    std::map<std::string, std::int64_t> loadAckHighWater() override { return {}; }
    void saveAck(const std::string&, std::int64_t) override {}
    PersistedRelayHistoryState loadHistoryState() override { return {}; }
    void saveHistoryState(const PersistedRelayHistoryState&) override {}
    void deleteSession(const std::string&) override {}
    void wipe() override {}
    void importLegacy(const std::map<std::string, std::int64_t>& highWater,
                      const PersistedRelayHistoryState& history) override {
        imports.push_back({highWater, history});
    }

    // One entry for each importLegacy call, in call order, so the size tells how many imports took
    // place.
    std::vector<std::pair<std::map<std::string, std::int64_t>, PersistedRelayHistoryState>> imports;
};

// GoogleTest builds a new fixture for each test, so the folder and the clock start fresh. Stores
// opened here call back into the fixture for the time and must not outlive it.
struct SyncDiskStoreFixture : ::testing::Test {
    TempDir dir{"sync-store"};
    // Read through the lambda at the moment the store asks, so a test can move the time while a
    // store is open. It shows up in the names of files moved aside.
    std::int64_t clockMs = 1'700'000'000'000;

    // Every call gives a separate instance over the same folder, with its own memory of the files.
    // Passing nullopt as credentials plays a signed-out user; leaving keys null makes the store
    // fall back to the keys file.
    std::unique_ptr<SyncDiskStore> open(std::optional<Credentials> credentials = syncDiskCredentials(),
                                        std::shared_ptr<SessionKeysStore> keys = nullptr) {
        return std::make_unique<SyncDiskStore>(dir.path(), std::move(keys), credentials,
                                               [this] { return clockMs; });
    }
    fs::path at(const std::string& name) const { return dir / name; }
};

} // namespace

TEST_F(SyncDiskStoreFixture, KeysFollowTheSecretAndTheServerWithoutItsSlashes) {
    const auto key = SyncDiskStore::scopeKey(syncDiskCredentials(), SyncDiskStore::outboxKeyLabel);
    // 32 bytes is the key length of AES-256.
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(SyncDiskStore::scopeKey(syncDiskCredentials("account-secret", "https://relay.example/"),
                                      SyncDiskStore::outboxKeyLabel),
              key);
    // From here one input changes at a time: the label, the secret, then the path of the server.
    // Each must give another key; "/v2" counts, although a bare trailing slash does not.
    EXPECT_NE(SyncDiskStore::scopeKey(syncDiskCredentials(), SyncDiskStore::listKeyLabel), key);
    EXPECT_NE(SyncDiskStore::scopeKey(syncDiskCredentials("other"), SyncDiskStore::outboxKeyLabel), key);
    EXPECT_NE(SyncDiskStore::scopeKey(syncDiskCredentials("account-secret", "https://relay.example/v2"),
                                      SyncDiskStore::outboxKeyLabel),
              key);

    // What one instance seals, another with the same account opens; without credentials nothing is
    // written or opened.
    ASSERT_TRUE(open()->saveOutbox({{"s1", {syncOutboxEntry("m1")}}}));
    // The instance that saved is already gone, since it was a temporary of the statement above.
    // What this one loads can only come from the disk.
    auto again = open(syncDiskCredentials("account-secret", "https://relay.example/"));
    EXPECT_EQ(again->loadOutbox().at("s1").front().localId, "m1");
    auto signedOut = open(std::nullopt);
    EXPECT_TRUE(signedOut->loadOutbox().empty());
    // An empty result alone could also mean that there is no outbox; the flag tells the two apart.
    EXPECT_TRUE(signedOut->outboxUnavailable());
    EXPECT_FALSE(signedOut->saveOutbox({{"s2", {syncOutboxEntry("m2")}}}));
    signedOut->saveListCache({{syncCachedSession("s1")}, {}});
    // No list cache was saved in this folder before, so the missing file shows that the signed-out
    // save was dropped.
    EXPECT_FALSE(fs::exists(at("ListCache.json")));
}

TEST_F(SyncDiskStoreFixture, SealedFilesHaveTheirLayoutAndOwnerOnlyModes) {
    auto store = open();
    ASSERT_TRUE(store->saveOutbox({{"s1", {syncOutboxEntry("m1")}}}));
    store->saveListCache({{syncCachedSession("s1")}, {}});
    // The modes are octal: 0700 lets only the owner list or enter the folder, and 0600 lets only
    // the owner read or write a file.
    EXPECT_EQ(fileMode(dir.path()), 0700u);
    for (const auto& [name, header, label] :
         {std::tuple{"Outbox.json", SyncDiskStore::outboxHeader, SyncDiskStore::outboxKeyLabel},
          std::tuple{"ListCache.json", SyncDiskStore::listHeader, SyncDiskStore::listKeyLabel}}) {
        EXPECT_EQ(fileMode(at(name)), 0600u) << name;
        const std::string bytes = fileText(at(name));
        // 33 is the size of everything but the ciphertext: 4 + 1 + 12 + 16. A two-byte document
        // such as {} would make 35. This is an assertion that stops the test, because the lines
        // below index into the bytes.
        ASSERT_GT(bytes.size(), 33u);
        EXPECT_EQ(bytes.substr(0, 4), header);
        EXPECT_EQ(bytes[4], '\0') << "envelope version at offset 4";
        const Json document = openSyncSealedFile(at(name), header, label);
        // 4 magic, 1 version, 12 nonce, the ciphertext as long as the compact JSON, 16 tag.
        EXPECT_EQ(bytes.size(), 4 + 1 + 12 + json::writeCompact(document).size() + 16) << name;
    }
    // The attempt count is written even when it is 0, while an unset delivery state leaves no
    // member behind.
    EXPECT_EQ(openSyncSealedFile(at("Outbox.json"), "ZVQ1", SyncDiskStore::outboxKeyLabel),
              json::parse(R"({"s1":{"messages":[{"localId":"m1","encryptedContent":"c2VhbGVk",
                  "plaintext":"hello","createdAt":1700000000000,"attempt":0}]}})"));
}

TEST_F(SyncDiskStoreFixture, TheDefaultRootIsTheSyncFolderAndWipingEmptiesAllOfIt) {
    // This test works in the default folder, not in the fixture's temporary one, and therefore
    // ends by wiping it again.
    const fs::path expected =
        zentrova::domain::FileLocationGuard::applicationSupportForDefaults() / "Zentrova" / "Sync";
    auto keys = std::make_shared<InMemorySessionKeysStore>(std::map<std::string, std::string>{{"s1", "k1"}});
    SyncDiskStore store(std::nullopt, keys, syncDiskCredentials());
    EXPECT_EQ(store.root(), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    // The inject queue and the inbox's pending files share this folder and go with it.
    writeDiskStoreFile(expected / "TerminalQueue.json", "{}");
    fs::create_directories(expected / "Inbox" / "abc");
    writeDiskStoreFile(expected / "Inbox" / "abc" / "f.pending", "x");
    ASSERT_TRUE(store.saveOutbox({{"s1", {syncOutboxEntry("m1")}}}));
    // While the keys store throws, the update leaves "s2" pending. The failure is lifted before
    // the wipe, so that the wipe can reach the keys store and has a pending entry to forget.
    keys->setFailure(std::make_exception_ptr(CredentialStoreError::unavailable(-1)));
    store.updateSessionKeys({{"s2", "k2"}}, {"s2"});
    keys->setFailure(nullptr);
    EXPECT_EQ(store.pendingKeyWrites(), std::set<std::string>{"s2"});

    store.wipeAll();
    // The folder itself stays; its contents go, nested folders included.
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_TRUE(fs::is_empty(expected));
    EXPECT_TRUE(keys->loadSessionKeys().empty());
    EXPECT_TRUE(store.pendingKeyWrites().empty());
    EXPECT_FALSE(store.outboxUnavailable());
    // A save normally fails when the file this instance wrote has vanished. That it works here
    // shows that wiping also resets what the instance remembers about the outbox.
    EXPECT_TRUE(store.saveOutbox({{"s1", {syncOutboxEntry("m2")}}})) << "a wiped outbox is written afresh";
    store.wipeAll();
}

TEST_F(SyncDiskStoreFixture, TheOutboxIsNeverOverwrittenWhenItCannotBeUsed) {
    // Saving nothing with no file creates nothing; after a load, saving nothing removes the file.
    auto store = open();
    // Succeeds without touching the disk, because an absent file already stands for an empty
    // outbox.
    EXPECT_TRUE(store->saveOutbox({}));
    EXPECT_FALSE(fs::exists(at("Outbox.json")));
    ASSERT_TRUE(store->saveOutbox({{"s1", {syncOutboxEntry("m1")}}}));
    EXPECT_EQ(store->loadOutbox().size(), 1u);
    EXPECT_TRUE(store->saveOutbox({}));
    EXPECT_FALSE(fs::exists(at("Outbox.json")));

    // A way to leave an Outbox.json that the default account cannot use, with a name for the
    // failure messages.
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    // The first two cases hold intact files sealed for a different scope. The two with unknown
    // words are valid JSON that must be refused whole, since reading the word as unset and saving
    // would lose it. The damaged seal has 44 bytes, more than the 33 of an empty one, so it is not
    // merely too short; its version byte is 'x' instead of 0.
    const Case cases[] = {
        {"another account",
         [&] {
             open(syncDiskCredentials("someone else"))->saveOutbox({{"s", {syncOutboxEntry("x")}}});
         }},
        {"another server",
         [&] {
             open(syncDiskCredentials("account-secret", "https://other.example"))
                 ->saveOutbox({{"s", {syncOutboxEntry("x")}}});
         }},
        {"unknown state word",
         [&] {
             writeDiskStoreFile(at("Outbox.json"), R"({"s":{"messages":[{"localId":"x","encryptedContent":"e",
                 "plaintext":"p","createdAt":1,"attempt":0,"deliveryState":"delivered"}]}})");
         }},
        {"unknown review word",
         [&] {
             writeDiskStoreFile(at("Outbox.json"), R"({"s":{"messages":[{"localId":"x","encryptedContent":"e",
                 "plaintext":"p","createdAt":1,"attempt":0,"review":"later"}]}})");
         }},
        {"damaged seal",
         [&] { writeDiskStoreFile(at("Outbox.json"), std::string("ZVQ1") + std::string(40, 'x')); }},
        {"not JSON", [&] { writeDiskStoreFile(at("Outbox.json"), "{"); }},
    };
    for (const auto& c : cases) {
        // Lets each case start without the file of the case before, so that the first two seal a
        // new one. Removing a file that is not there is no error.
        fs::remove(at("Outbox.json"));
        c.prepare();
        const std::string before = fileText(at("Outbox.json"));
        auto reader = open();
        EXPECT_TRUE(reader->loadOutbox().empty()) << c.name;
        EXPECT_TRUE(reader->outboxUnavailable()) << c.name;
        EXPECT_FALSE(reader->saveOutbox({{"s1", {syncOutboxEntry("m1")}}})) << c.name;
        // Saving nothing would normally delete the file, so it has to be refused just like a save
        // with entries.
        EXPECT_FALSE(reader->saveOutbox({})) << c.name;
        EXPECT_EQ(fileText(at("Outbox.json")), before) << c.name;
    }
}

TEST_F(SyncDiskStoreFixture, APlainLegacyOutboxIsResealedOnItsFirstRead) {
    writeDiskStoreFile(at("Outbox.json"), R"({"s1":{"messages":[{"localId":"m1","encryptedContent":"e",
        "plaintext":"p","createdAt":5,"attempt":2,"deliveryState":"failed","review":"unconfirmed",
        "resumeIssue":"resume-login-required","isAttachment":false,"resumeMachineID":"mac"}]}})");
    // Without a key the plain file is read but stays plain, and saves are refused.
    auto signedOut = open(std::nullopt);
    // A file without the sealed header is taken as plain JSON, which needs no key to read.
    EXPECT_EQ(signedOut->loadOutbox().at("s1").front().attempt, 2);
    // Even an empty save is refused, although it would need no key to delete the file.
    EXPECT_FALSE(signedOut->saveOutbox({}));
    EXPECT_FALSE(fileText(at("Outbox.json")).starts_with("ZVQ1"));

    // The load itself rewrites the file in sealed form; no save is called.
    const auto entries = open()->loadOutbox();
    EXPECT_TRUE(fileText(at("Outbox.json")).starts_with("ZVQ1"));
    // A new instance reads the sealed copy. Its equality with the first load shows that resealing
    // lost nothing.
    EXPECT_EQ(open()->loadOutbox(), entries);
    const auto& m = entries.at("s1").front();
    EXPECT_EQ(m.deliveryState, OutboxDeliveryState::failed);
    EXPECT_EQ(m.review, PersistedOutboxMessage::Review::unconfirmed);
    ASSERT_TRUE(m.resumeIssue);
    EXPECT_EQ(m.resumeIssue->issue, ComputerResumeIssueCase::loginRequired);
    EXPECT_EQ(m.resumeMachineID, "mac");
    // Members absent from the legacy JSON load as nullopt, not as empty values.
    EXPECT_EQ(m.meta, std::nullopt);
    EXPECT_EQ(m.parentLocalId, std::nullopt);
}

TEST_F(SyncDiskStoreFixture, AnOutboxEntryWithoutOptionalMembersWritesNone) {
    auto store = open();
    ASSERT_TRUE(store->saveOutbox({{"s1", {syncOutboxEntry("m1")}}}));
    const Json message =
        openSyncSealedFile(at("Outbox.json"), "ZVQ1", SyncDiskStore::outboxKeyLabel)["s1"]["messages"][0];
    // The five are localId, encryptedContent, plaintext, createdAt and attempt. An unset member
    // written as null would be counted here too.
    EXPECT_EQ(message.size(), 5u);
    EXPECT_EQ(store->loadOutbox().at("s1").front(), syncOutboxEntry("m1"));
}

TEST(SyncOutboxSendGroupTest, AttachmentEntriesGroupUnderTheirParent) {
    // Input members of one outbox entry and the group expected from them.
    struct Case {
        const char* localId;
        std::optional<bool> isAttachment;
        std::optional<std::string> parent;
        const char* group;
    };
    // An explicit parent wins over the form of the id. Otherwise an entry marked as an attachment
    // loses its last "-attachment-N", where N is a plain decimal: 0 and 2 count, while 02, +2, x
    // and nothing do not, and the id then stays whole. One level is removed, so
    // a-attachment-1-attachment-3 gives a-attachment-1. With the mark false or unset, the id is
    // its own group.
    const Case cases[] = {
        {"m1-attachment-2", true, std::nullopt, "m1"},
        {"m1-attachment-0", true, std::nullopt, "m1"},
        {"m1-attachment-02", true, std::nullopt, "m1-attachment-02"},
        {"m1-attachment-", true, std::nullopt, "m1-attachment-"},
        {"m1-attachment-x", true, std::nullopt, "m1-attachment-x"},
        {"m1-attachment-+2", true, std::nullopt, "m1-attachment-+2"},
        {"m1-attachment-2", std::nullopt, std::nullopt, "m1-attachment-2"},
        {"m1-attachment-2", false, std::nullopt, "m1-attachment-2"},
        {"a-attachment-1-attachment-3", true, std::nullopt, "a-attachment-1"},
        {"anything", true, "parent", "parent"},
    };
    for (const auto& c : cases) {
        PersistedOutboxMessage m;
        m.localId = c.localId;
        m.isAttachment = c.isAttachment;
        m.parentLocalId = c.parent;
        EXPECT_EQ(m.sendGroup(), c.group) << c.localId;
    }
}

TEST(SyncOutboxDocumentTest, TheDirectTextIsTheDocumentWritersByteForByte) {
    // The text mixes what a JSON writer has to treat specially: a non-ASCII letter, quotes, a
    // backslash, a tab, a line break and the control character 1.
    auto full = syncOutboxEntry("L-attachment-01", "caf\u00e9 \"quoted\" \\ tab\t line\n \x01");
    full.attempt = 3;
    full.createdAt = -5;
    // The optional meta has to hold a value before its members can be set through the arrow.
    full.meta = UserMessageMeta{};
    full.meta->sentFrom = "ios";
    full.meta->submissionId = "L";
    full.deliveryState = OutboxDeliveryState::failed;
    full.permanentFailure = true;
    full.isAttachment = false;
    full.parentLocalId = "L/\u00fc";
    full.resentCandidate = true;
    full.resumeMachineID = "machine-1";
    full.review = PersistedOutboxMessage::Review::unconfirmed;
    full.resumeIssue = ComputerResumeIssue(ComputerResumeIssueCase::loginRequired);
    // The counterpart with little set: an empty text, and content with "+", "/" and "=", which
    // both writers have to treat alike.
    auto sending = syncOutboxEntry("m2", "");
    sending.deliveryState = OutboxDeliveryState::sending;
    sending.encryptedContent = "ab+/cd==";
    // From no session at all, through a session with an empty message list that must not be
    // dropped, to several sessions whose ids themselves need escaping or are not ASCII.
    const std::vector<PersistedOutboxDocument::Messages> documents = {
        {},
        {{"s1", {}}},
        {{"s1", {syncOutboxEntry("m1")}}},
        {{"s\"2", {full, sending}}, {"s1", {syncOutboxEntry("m1"), full}}, {"\u00e9", {sending}}},
    };
    for (const auto& document : documents) {
        // Two routes to the same JSON are compared: text(), and encode() followed by the compact
        // writer. Decoding afterwards also catches a mistake that both routes share.
        const auto text = PersistedOutboxDocument::text(document);
        EXPECT_EQ(text, json::writeCompact(PersistedOutboxDocument::encode(document)));
        EXPECT_EQ(PersistedOutboxDocument::decode(json::parse(text)), document);
    }
    // The bytes 0xff and 0xfe occur nowhere in valid UTF-8. Both routes have to throw, so neither
    // can quietly write a file with altered text.
    const PersistedOutboxDocument::Messages broken = {{"s1", {syncOutboxEntry("m1", "\xff\xfe")}}};
    EXPECT_ANY_THROW(PersistedOutboxDocument::text(broken)) << "text that is not UTF-8, as the writer";
    EXPECT_ANY_THROW(json::writeCompact(PersistedOutboxDocument::encode(broken)));
}

TEST_F(SyncDiskStoreFixture, AnUnchangedOutboxIsNotWrittenAgainAndEditsInPlaceAreStillSeen) {
    auto store = open();
    const SyncDiskStore::Outbox one = {{"s1", {syncOutboxEntry("m1")}}};
    const SyncDiskStore::Outbox two = {{"s1", {syncOutboxEntry("m1"), syncOutboxEntry("m2")}}};
    ASSERT_TRUE(store->saveOutbox(one));
    // Equal bytes after the second save point to a skipped write as long as each seal takes a
    // fresh nonce, since resealing the same outbox would then change the file.
    const std::string first = fileText(at("Outbox.json"));
    ASSERT_TRUE(store->saveOutbox(one));
    EXPECT_EQ(fileText(at("Outbox.json")), first) << "the same outbox writes nothing";
    ASSERT_TRUE(store->saveOutbox(two));
    const std::string second = fileText(at("Outbox.json"));
    EXPECT_NE(second, first);

    // The same bytes written back in place: the file is read and its digest still matches.
    writeDiskStoreFile(at("Outbox.json"), second);
    ASSERT_TRUE(store->saveOutbox(two));
    // The outbox saved first counts as a change again: a save is skipped only against the latest
    // state, not against an earlier one.
    ASSERT_TRUE(store->saveOutbox(one));
    EXPECT_EQ(store->loadOutbox(), one);

    // Other bytes written in place, even of the same length, make the outbox unusable.
    std::string edited = fileText(at("Outbox.json"));
    // Flips the lowest bit of the last byte, which belongs to the 16-byte tag. The length stays
    // the same, so comparing sizes would miss it.
    edited.back() = static_cast<char>(edited.back() ^ 1);
    writeDiskStoreFile(at("Outbox.json"), edited);
    // The instance itself last saved this very outbox. The file on disk must still be looked at
    // before the save may count as unchanged.
    EXPECT_FALSE(store->saveOutbox(one));
    // The refused save sets the flag by itself; no load comes in between.
    EXPECT_TRUE(store->outboxUnavailable());
    EXPECT_EQ(fileText(at("Outbox.json")), edited);
}

TEST_F(SyncDiskStoreFixture, ASecondWriterIsDetectedByTheDigest) {
    auto a = open();
    auto b = open();
    ASSERT_TRUE(a->saveOutbox({{"s1", {syncOutboxEntry("m1")}}}));
    // This read fixes what b takes to be on disk. The next save by a makes it stale, so b's save
    // is refused and a's two messages survive.
    EXPECT_EQ(b->loadOutbox().size(), 1u);
    ASSERT_TRUE(a->saveOutbox({{"s1", {syncOutboxEntry("m1"), syncOutboxEntry("m2")}}}));
    EXPECT_FALSE(b->saveOutbox({{"s1", {}}}));
    EXPECT_TRUE(b->outboxUnavailable());
    EXPECT_EQ(a->loadOutbox().at("s1").size(), 2u);
    EXPECT_EQ(b->loadOutbox().at("s1").size(), 2u) << "a successful read makes the outbox usable again";
    EXPECT_FALSE(b->outboxUnavailable());

    // Another process rewrites the file between this instance's read and its write.
    const std::string rewritten = fileText(at("Outbox.json"));
    // A child process shares no live memory with b, so b can notice the change only through the
    // file.
    const pid_t child = fork();
    if (child == 0) {
        auto other = std::make_unique<SyncDiskStore>(dir.path(), nullptr, syncDiskCredentials());
        other->loadOutbox();
        // _exit ends the child at once. Returning would run the rest of the test and the fixture's
        // teardown a second time, and a plain exit would flush output buffers copied from the
        // parent.
        _exit(other->saveOutbox({{"s9", {syncOutboxEntry("m9")}}}) ? 0 : 1);
    }
    int status = 0;
    // Waiting until the child has ended makes sure that the bytes read below are its finished
    // write.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code is meaningful only for a child that ended normally and was not killed by a
    // signal.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(fileText(at("Outbox.json")), rewritten);
    const std::string childBytes = fileText(at("Outbox.json"));
    EXPECT_FALSE(b->saveOutbox({{"s1", {syncOutboxEntry("m3")}}}));
    EXPECT_EQ(fileText(at("Outbox.json")), childBytes);

    // A file removed behind the instance's back is not recreated from stale state.
    auto c = open();
    // Having read the file is what makes its later absence a conflict; an instance that never saw
    // one may create it, as the first save of this test does.
    c->loadOutbox();
    fs::remove(at("Outbox.json"));
    EXPECT_FALSE(c->saveOutbox({{"s1", {syncOutboxEntry("m4")}}}));
    EXPECT_FALSE(fs::exists(at("Outbox.json")));
}

TEST_F(SyncDiskStoreFixture, TheListCacheIsSealedAndGuarded) {
    // A plain legacy cache loads as empty lists and is replaced by the next save.
    PersistedListCache legacy{{syncCachedSession("old")}, {}};
    writeDiskStoreFile(at("ListCache.json"), legacy.encode().dump());
    auto store = open();
    // Unlike a plain outbox, which is read and resealed, a plain list cache is not taken over.
    EXPECT_EQ(store->loadListCache(), PersistedListCache{});
    MachineSummary machine("m1", "host", std::nullopt, "linux", true, 5, true, std::nullopt, true,
                           std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 3, false,
                           std::nullopt, std::nullopt);
    // Three sessions, so that removing the middle one shows whether the other two keep their
    // order.
    const PersistedListCache cache{{syncCachedSession("a"), syncCachedSession("b"), syncCachedSession("c")},
                                   {machine}};
    store->saveListCache(cache);
    EXPECT_TRUE(fileText(at("ListCache.json")).starts_with("ZVL1"));
    EXPECT_EQ(open()->loadListCache(), cache);

    // Removals keep the order of the rest and every machine; ids not there touch nothing.
    const std::string before = fileText(at("ListCache.json"));
    store->removeFromListCache({"zz"});
    // Identical bytes mean that the file was not even resealed for an unknown id.
    EXPECT_EQ(fileText(at("ListCache.json")), before);
    store->removeFromListCache({"b"});
    const auto after = open()->loadListCache();
    ASSERT_EQ(after.sessions.size(), 2u);
    EXPECT_EQ(after.sessions[0].id, "a");
    EXPECT_EQ(after.sessions[1].id, "c");
    EXPECT_EQ(after.machines, cache.machines);

    // Two empty lists are still a sealed file.
    store->saveListCache({});
    // Here the list cache differs from the outbox, where saving nothing removes the file.
    EXPECT_TRUE(fileText(at("ListCache.json")).starts_with("ZVL1"));
    EXPECT_EQ(store->loadListCache(), PersistedListCache{});

    // Another account's cache loads empty and stays until the cache is cleared.
    auto stranger = open(syncDiskCredentials("someone else"));
    EXPECT_EQ(stranger->loadListCache(), PersistedListCache{});
    const std::string theirs = fileText(at("ListCache.json"));
    // The refusal is silent, as is that of the removal after it; comparing the bytes is how the
    // test sees it.
    stranger->saveListCache(cache);
    stranger->removeFromListCache({"a"});
    EXPECT_EQ(fileText(at("ListCache.json")), theirs);
    // Clearing removes the foreign file and lifts the block, so from here on the cache belongs to
    // the stranger's account.
    stranger->clearCache();
    stranger->saveListCache(cache);
    EXPECT_EQ(stranger->loadListCache(), cache);

    // A cache written by another instance since this one's last read is not overwritten.
    store->saveListCache({});
    // The first store last wrote two empty lists, while the file now holds the stranger's cache,
    // so its save is dropped. The check opens the file as the stranger because the first account
    // could not.
    EXPECT_EQ(open(syncDiskCredentials("someone else"))->loadListCache(), cache);
}

TEST_F(SyncDiskStoreFixture, OpeningTheFolderRemovesTheTemporariesOfKilledWrites) {
    // A sealed outbox a killed process never renamed, and one an instance is writing now.
    const auto stranded = zentrova::platform::Files::temporaryPathFor(at("Outbox.json"));
    // The names come from the function that makes temporary paths, so the test does not rely on a
    // spelling of its own.
    const auto underWay = zentrova::platform::Files::temporaryPathFor(at("ListCache.json"));
    writeDiskStoreFile(stranded, std::string(400, 'o'));
    writeDiskStoreFile(underWay, std::string(100, 'l'));
    // Five minutes of age mark this one as abandoned. The other was written just now, and its
    // writer may still be about to rename it, so opening the store must leave it alone.
    fs::last_write_time(stranded, fs::file_time_type::clock::now() - std::chrono::minutes(5));
    auto store = open();
    EXPECT_FALSE(fs::exists(stranded));
    EXPECT_TRUE(fs::exists(underWay));
}

TEST_F(SyncDiskStoreFixture, ClearingTheCacheCountsTheListCacheOnly) {
    auto store = open();
    EXPECT_EQ(store->cacheUsage(), 0);
    writeDiskStoreFile(at("ListCache.json"), std::string(300, 'l'));
    writeDiskStoreFile(at("SessionRecords.json"), std::string(200, 'r'));
    // The usage adds up both files, 300 + 200. Clearing removes both as well but returns just the
    // 300 of the list cache.
    EXPECT_EQ(store->cacheUsage(), 500);
    EXPECT_EQ(store->clearCache(), 300);
    EXPECT_EQ(store->cacheUsage(), 0);
    EXPECT_FALSE(fs::exists(at("SessionRecords.json")));

    // A list cache that cannot be removed keeps the cache refusing writes until a read succeeds.
    fs::create_directories(at("ListCache.json") / "held");
    // The list cache is now a folder with something in it, which a plain file removal cannot
    // delete.
    store->clearCache();
    store->saveListCache({{syncCachedSession("s1")}, {}});
    EXPECT_TRUE(fs::is_directory(at("ListCache.json")));
    fs::remove_all(at("ListCache.json"));
    // Finding no file counts as a successful read. This load is what lifts the block, so the save
    // after it goes through.
    EXPECT_EQ(store->loadListCache(), PersistedListCache{});
    store->saveListCache({{syncCachedSession("s1")}, {}});
    EXPECT_EQ(store->loadListCache().sessions.size(), 1u);
}

TEST_F(SyncDiskStoreFixture, SessionRecordsAndMarkersThatDoNotDecodeAreMovedAside) {
    auto store = open();
    writeDiskStoreFile(at("SessionRecords.json"), "not json");
    EXPECT_EQ(store->loadSessionRecords(), std::nullopt);
    EXPECT_FALSE(fs::exists(at("SessionRecords.json")));
    EXPECT_TRUE(fs::exists(at("SessionRecords.corrupt-1700000000000.json")));

    // The two cursors may be missing, but records and complete are required; the loop below leaves
    // out one of them at a time.
    writeDiskStoreFile(at("SessionRecords.json"), R"({"records":[],"complete":true})");
    const auto records = store->loadSessionRecords();
    ASSERT_TRUE(records);
    EXPECT_EQ(records->cursor, std::nullopt);
    EXPECT_EQ(records->nextPageCursor, std::nullopt);
    for (const char* bad : {R"({"complete":true})", R"({"records":[]})"}) {
        writeDiskStoreFile(at("SessionRecords.json"), bad);
        EXPECT_EQ(store->loadSessionRecords(), std::nullopt) << bad;
    }
    Session record;
    record.id = "s1";
    record.seq = 4;
    PersistedSessionRecords saved{{record}, 9, false, "next"};
    store->saveSessionRecords(saved);
    EXPECT_EQ(store->loadSessionRecords(), saved);

    // Markers tell a missing file from a corrupt one, whereas records answer nullopt for a file
    // that does not decode.
    EXPECT_EQ(store->loadSessionMarkers(), SessionMarkersLoad::missing());
    // The clock moves while the store is open, so the name below shows that the time is taken when
    // the file is moved aside, not when the store was opened.
    clockMs = 1'700'000'000'123;
    // Valid JSON, but an array where an object is expected, which counts as corrupt too.
    writeDiskStoreFile(at("SessionMarkers.json"), "[]");
    EXPECT_EQ(store->loadSessionMarkers(), SessionMarkersLoad::corrupt());
    EXPECT_TRUE(fs::exists(at("SessionMarkers.corrupt-1700000000123.json")));
    EXPECT_FALSE(fs::exists(at("SessionMarkers.json")));
    const PersistedSessionMarkers markers{{"p1"}, {"g1", "g2"}};
    EXPECT_TRUE(store->saveSessionMarkers(markers));
    EXPECT_EQ(store->loadSessionMarkers(), SessionMarkersLoad::loaded(markers));
    EXPECT_EQ(fileMode(at("SessionMarkers.json")), 0600u);
}

TEST_F(SyncDiskStoreFixture, SessionKeysGoThroughTheStoreAndStayPendingWhenItFails) {
    auto keys = std::make_shared<InMemorySessionKeysStore>();
    auto store = open(syncDiskCredentials(), keys);
    const auto failure = std::make_exception_ptr(CredentialStoreError::unavailable(-25308));

    store->updateSessionKeys({}, {});
    EXPECT_TRUE(keys->loadSessionKeys().empty());

    keys->setFailure(failure);
    // The first argument is the whole map of keys, the second the ids that changed. The store's
    // exception does not reach the caller; the id is kept as pending instead.
    store->updateSessionKeys({{"a", "ka"}}, {"a"});
    EXPECT_EQ(store->pendingKeyWrites(), std::set<std::string>{"a"});
    keys->setFailure(nullptr);
    // The retry takes the values of the later call.
    store->updateSessionKeys({{"a", "ka2"}, {"b", "kb"}}, {"b"});
    // The call named only "b" as changed. "a" is written along with it because it was pending, and
    // with ka2 because values come from the map just passed.
    EXPECT_EQ(keys->loadSessionKeys(), (std::map<std::string, std::string>{{"a", "ka2"}, {"b", "kb"}}));
    EXPECT_TRUE(store->pendingKeyWrites().empty());

    // A key absent from the given map is removed from the store and from the legacy file.
    writeDiskStoreFile(at("SessionKeys.json"), R"({"a":"legacy-a","c":"legacy-c"})");
    // "a" is named as changed but has no value in the map, which means deletion. "c" is not named,
    // so its legacy entry stays in the file.
    store->updateSessionKeys({{"b", "kb"}}, {"a"});
    EXPECT_EQ(keys->loadSessionKeys(), (std::map<std::string, std::string>{{"b", "kb"}}));
    EXPECT_EQ(json::parse(fileText(at("SessionKeys.json"))), json::parse(R"({"c":"legacy-c"})"));

    // Loading lays the store's keys over the file's; a failing store leaves the file's.
    writeDiskStoreFile(at("SessionKeys.json"), R"({"b":"file-b","c":"file-c"})");
    // "b" is in both places and the keys store wins with kb; "c" is known to the file alone.
    EXPECT_EQ(store->loadSessionKeys(), (std::map<std::string, std::string>{{"b", "kb"}, {"c", "file-c"}}));
    keys->setFailure(failure);
    EXPECT_EQ(store->loadSessionKeys(),
              (std::map<std::string, std::string>{{"b", "file-b"}, {"c", "file-c"}}));
}

TEST_F(SyncDiskStoreFixture, WithoutAStoreTheKeysFileHoldsTheWholeMapAndIsNeverLost) {
    auto store = open();
    // The map has a key, but the set of changed ids is empty, and that set decides whether
    // anything is written.
    store->updateSessionKeys({{"a", "ka"}}, {});
    EXPECT_FALSE(fs::exists(at("SessionKeys.json"))) << "nothing changed, nothing pending";
    // Only "b" is named as changed, yet "a" is stored too: without a keys store the file is
    // written from the whole map.
    store->updateSessionKeys({{"a", "ka"}, {"b", "kb"}}, {"b"});
    EXPECT_EQ(store->loadSessionKeys(), (std::map<std::string, std::string>{{"a", "ka"}, {"b", "kb"}}));

    // A file that does not decode is kept aside before the next write replaces it.
    writeDiskStoreFile(at("SessionKeys.json"), R"({"a":"ka","old":)");
    EXPECT_TRUE(store->loadSessionKeys().empty());
    store->updateSessionKeys({{"c", "kc"}}, {"c"});
    EXPECT_EQ(fileText(at("SessionKeys.corrupt-1700000000000.json")), R"({"a":"ka","old":)");
    // The keys of the unreadable file are not merged in; they survive in the copy kept aside.
    EXPECT_EQ(store->loadSessionKeys(), (std::map<std::string, std::string>{{"c", "kc"}}));

    // A file that cannot be read is not written over, and the change stays pending.
    fs::remove(at("SessionKeys.json"));
    // A folder in place of the file makes reading itself fail, which is a different case from
    // content that does not decode: nothing is moved aside here.
    fs::create_directory(at("SessionKeys.json"));
    store->updateSessionKeys({{"d", "kd"}}, {"d"});
    EXPECT_TRUE(fs::is_directory(at("SessionKeys.json")));
    EXPECT_EQ(store->pendingKeyWrites(), std::set<std::string>{"d"});
    // Works because the folder is empty. The next update can write again and takes the pending "d"
    // along.
    fs::remove(at("SessionKeys.json"));
    store->updateSessionKeys({{"d", "kd"}, {"e", "ke"}}, {"e"});
    EXPECT_TRUE(store->pendingKeyWrites().empty());
    EXPECT_EQ(store->loadSessionKeys(), (std::map<std::string, std::string>{{"d", "kd"}, {"e", "ke"}}));
}

TEST_F(SyncDiskStoreFixture, OpeningWithAStoreMovesTheLegacyKeysFileIntoIt) {
    writeDiskStoreFile(at("SessionKeys.json"), R"({"a":"ka","b":"kb"})");
    auto keys = std::make_shared<InMemorySessionKeysStore>(std::map<std::string, std::string>{{"b", "kept"}});
    // The instance is dropped at once, since constructing it is what performs the move. Where both
    // sides know an id, the keys store wins: "b" stays "kept" and only "a" is added.
    open(syncDiskCredentials(), keys);
    EXPECT_FALSE(fs::exists(at("SessionKeys.json")));
    EXPECT_EQ(keys->loadSessionKeys(), (std::map<std::string, std::string>{{"a", "ka"}, {"b", "kept"}}));
}

TEST_F(SyncDiskStoreFixture, ResentIdsAndMachineNames) {
    auto store = open();
    EXPECT_TRUE(store->loadResentLocalIds().empty());
    // An empty map still writes a file here, whereas saving no machine names, further down,
    // removes theirs.
    store->saveResentLocalIds({});
    EXPECT_EQ(json::parse(fileText(at("Resent.json"))), json::parse(R"({"localIds":{}})"));
    store->saveResentLocalIds({{"s1", {"l1", "l2"}}});
    EXPECT_EQ(store->loadResentLocalIds().at("s1"), (std::vector<std::string>{"l1", "l2"}));
    // One id of the wrong type makes the whole file load as empty, not just that session.
    writeDiskStoreFile(at("Resent.json"), R"({"localIds":{"s1":[1]}})");
    EXPECT_TRUE(store->loadResentLocalIds().empty());

    store->savePendingMachineNames({{"m1", "Desk"}});
    EXPECT_EQ(store->loadPendingMachineNames(), (std::map<std::string, std::string>{{"m1", "Desk"}}));
    store->savePendingMachineNames({});
    EXPECT_FALSE(fs::exists(at("PendingMachineNames.json")));
    EXPECT_TRUE(store->loadPendingMachineNames().empty());
}

TEST_F(SyncDiskStoreFixture, LegacyRelayCursorsAreImportedOnceAndRenamed) {
    auto store = open();
    SyncDiskRecordingCursors cursors;
    store->importLegacyRelayCursors(cursors);
    EXPECT_TRUE(cursors.imports.empty()) << "no legacy file, no import";

    // A single legacy file is enough to start an import. The parts it does not supply are handed
    // over empty.
    writeDiskStoreFile(at("RelayBackfill.json"), "{}");
    store->importLegacyRelayCursors(cursors);
    ASSERT_EQ(cursors.imports.size(), 1u);
    EXPECT_TRUE(cursors.imports[0].first.empty());
    EXPECT_EQ(cursors.imports[0].second, PersistedRelayHistoryState{});
    EXPECT_TRUE(fs::exists(at("RelayBackfill.json.migrated")));
    EXPECT_FALSE(fs::exists(at("RelayBackfill.json")));

    // Both files go into one call, the acknowledged positions as the map and the history as the
    // state. The negative floor has to survive the conversion.
    writeDiskStoreFile(at("RelayAck.json"), R"({"highWater":{"s1":12}})");
    writeDiskStoreFile(
        at("RelayHistory.json"),
        R"({"sessions":{"s1":{"hasMore":true,"exhausted":false,"seqFloor":-4,"recordIds":["r1"]}}})");
    store->importLegacyRelayCursors(cursors);
    ASSERT_EQ(cursors.imports.size(), 2u);
    EXPECT_EQ(cursors.imports[1].first, (std::map<std::string, std::int64_t>{{"s1", 12}}));
    EXPECT_EQ(cursors.imports[1].second.sessions.at("s1").seqFloor, -4);
    EXPECT_TRUE(fs::exists(at("RelayAck.json.migrated")));
    EXPECT_TRUE(fs::exists(at("RelayHistory.json.migrated")));
    // The files now carry their .migrated names, so this call finds nothing to import and the
    // count stays at 2.
    store->importLegacyRelayCursors(cursors);
    EXPECT_EQ(cursors.imports.size(), 2u);
}

TEST_F(SyncDiskStoreFixture, DeletingASessionForgetsItsEntriesKeysAndResentIds) {
    auto keys = std::make_shared<InMemorySessionKeysStore>(
        std::map<std::string, std::string>{{"s1", "k1"}, {"s2", "k2"}});
    auto store = open(syncDiskCredentials(), keys);
    ASSERT_TRUE(store->saveOutbox({{"s1", {syncOutboxEntry("m1")}}, {"s2", {syncOutboxEntry("m2")}}}));
    store->saveResentLocalIds({{"s1", {"l1"}}, {"s2", {"l2"}}});
    // A legacy keys file next to a keys store, so the deletion has to clear both places.
    writeDiskStoreFile(at("SessionKeys.json"), R"({"s1":"legacy"})");

    store->deleteSession("s1");
    EXPECT_EQ(store->loadOutbox().count("s1"), 0u);
    EXPECT_EQ(store->loadOutbox().count("s2"), 1u);
    EXPECT_EQ(keys->loadSessionKeys(), (std::map<std::string, std::string>{{"s2", "k2"}}));
    // The emptied file remains as an empty object and is not removed.
    EXPECT_EQ(json::parse(fileText(at("SessionKeys.json"))), Json::object());
    EXPECT_EQ(store->loadResentLocalIds().count("s1"), 0u);

    // After another instance changed the outbox, its bytes stay; keys and resent ids still go.
    auto other = open();
    // The second instance reads and then changes the outbox, which leaves the first with an
    // outdated idea of the file. Its deletion must then leave the outbox alone.
    other->loadOutbox();
    ASSERT_TRUE(other->saveOutbox({{"s2", {syncOutboxEntry("m2"), syncOutboxEntry("m3")}}}));
    const std::string changed = fileText(at("Outbox.json"));
    store->deleteSession("s2");
    EXPECT_TRUE(store->outboxUnavailable());
    EXPECT_EQ(fileText(at("Outbox.json")), changed);
    EXPECT_TRUE(keys->loadSessionKeys().empty());
    EXPECT_TRUE(store->loadResentLocalIds().empty());
}

#ifndef NDEBUG
namespace {

// A keys store that reaches back into the disk store that is calling it.
class SyncDiskReenteringKeys final : public SessionKeysStore {
public:
    // Not owned, and null until the store exists, so a call made while the store is being
    // constructed does nothing.
    SyncDiskStore* store = nullptr;
    std::map<std::string, std::string> loadSessionKeys() override {
        // The call goes back into the store while the store is still inside loadSessionKeys, which
        // is the nesting the death test provokes.
        if (store)
            store->pendingKeyWrites();
        return {};
    }
    void saveSessionKeys(const std::map<std::string, std::string>&) override {}
    void deleteSessionKeys() override {}
};

} // namespace

TEST(SyncDiskStoreDeathTest, AnOperationStartedInsideAnotherStopsInsteadOfDeadlocking) {
    // In this style GoogleTest starts the test binary anew for the dying statement instead of
    // continuing in a bare fork, which matters once other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, which has to die with a message matching the text at
    // the end. A deadlock would hang the child instead of ending it.
    EXPECT_DEATH(
        {
            TempDir dir("sync-reentry");
            auto keys = std::make_shared<SyncDiskReenteringKeys>();
            SyncDiskStore store(dir.path(), keys, syncDiskCredentials());
            keys->store = &store;
            store.loadSessionKeys();
        },
        "started inside another");
}
#endif
