// The sealed files of the sync directory against an independent reading of their layout (Node's
// crypto in sync-interop/sync-files.js, standing in for another device): what the store seals opens
// there, and what is sealed there the store opens.

#include "kit/Sync/SessionSummaryCodec.hpp"
#include "kit/Sync/SyncDiskStore.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace zentrova::kit;
using zentrova::platform::Json;
namespace json = zentrova::platform::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* interopSecret = "interop-account-secret";
constexpr const char* interopServer = "https://relay.example/";

// Quotes one argument for a POSIX shell. Inside single quotes the shell takes everything literally
// except a single quote, so that one closes the string, adds an escaped quote and reopens it: it's
// becomes 'it'\''s'.
std::string interopQuoted(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs the Node side; its standard output, or nothing when it failed.
std::optional<std::string> runSyncFilesNode(const std::vector<std::string>& arguments) {
    // Checked on its own so that a missing Node is reported as such and not as a failed script.
    if (std::system("command -v node >/dev/null 2>&1") != 0) {
        ADD_FAILURE() << "node is not on PATH; run scripts/install-deps";
        return std::nullopt;
    }
    std::string command = "node " + interopQuoted((zentrova::testing::TestEnvironment::sourceDir() /
                                                   "kit/tests/sync-interop/sync-files.js")
                                                      .string());
    for (const auto& argument : arguments)
        command += " " + interopQuoted(argument);
    // popen hands the line to a shell, which is why the arguments above are quoted. Mode "r"
    // captures standard output; standard error stays with the test's own.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string out;
    char buffer[4096];
    // Appending by count keeps zero bytes in the output. A count of 0, at the end or on an error,
    // ends the loop.
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    // pclose waits for the command and returns its status, so output gathered before a failing
    // exit is dropped instead of being compared.
    if (pclose(pipe) != 0) {
        ADD_FAILURE() << "the Node side failed: " << command;
        return std::nullopt;
    }
    return out;
}

// The address ends in "/", while the sealing calls to Node below pass it without one.
Credentials interopCredentials() {
    Credentials credentials;
    credentials.secret = interopSecret;
    credentials.serverURL = *zentrova::platform::Url::parse(interopServer);
    return credentials;
}

// Fixed values, built anew by each call, so the same function supplies both what is saved and what
// is expected. The non-ASCII title takes UTF-8 through the seal.
PersistedListCache interopListCache() {
    SessionSummary session;
    session.id = "s1";
    session.title = "会话 one";
    session.agent = SyncAgent::dsh;
    session.resumeUnavailableReason = ResumeUnavailableReason::machineOffline;
    session.messageSeq = 12;
    MachineSummary machine("m1", "studio", std::nullopt, "linux", true, 5, false, std::nullopt, std::nullopt,
                           std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2, false,
                           7777, std::nullopt);
    return {{session}, {machine}};
}

SyncDiskStore::Outbox interopOutbox() {
    PersistedOutboxMessage message;
    message.localId = "m1";
    message.encryptedContent = "ZW5j";
    message.plaintext = "再来一次";
    message.createdAt = 1'700'000'000'000;
    message.deliveryState = OutboxDeliveryState::sending;
    return {{"s1", {message}}};
}

} // namespace

TEST(SyncDiskStoreInteropIntegrationTest, AnotherDeviceOpensOurSealedFilesAndWeOpenItsOwn) {
    zentrova::testing::TempDir dir("sync-interop");
    SyncDiskStore store(dir.path(), nullptr, interopCredentials());
    ASSERT_TRUE(store.saveOutbox(interopOutbox()));
    store.saveListCache(interopListCache());

    // The header and the key label are spelled out here instead of taken from the store's
    // constants, so changing a constant in the store alone makes this test fail.
    const auto outbox = runSyncFilesNode({"open", (dir / "Outbox.json").string(), "ZVQ1",
                                          "Tarnish/PendingSends/s2", interopSecret, interopServer});
    ASSERT_TRUE(outbox);
    EXPECT_EQ(PersistedOutboxDocument::decode(json::parse(*outbox)), interopOutbox());
    const auto list = runSyncFilesNode({"open", (dir / "ListCache.json").string(), "ZVL1",
                                        "Quills/RosterShade/g4", interopSecret, interopServer});
    ASSERT_TRUE(list);
    EXPECT_EQ(PersistedListCache::decode(json::parse(*list)), interopListCache());

    // Sealed there, opened here; the trailing "/" of the server plays no part on either side.
    zentrova::testing::TempDir other("sync-interop-node");
    PersistedListCache theirs = interopListCache();
    // Makes this cache differ from the one saved above, so the later comparison can only pass with
    // what Node sealed.
    theirs.sessions.front().id = "from-node";
    // The plain inputs go to the first folder; the folder the reader opens receives the sealed
    // files alone.
    const auto listJSON = dir.write("list.json", theirs.encode().dump());
    ASSERT_TRUE(
        runSyncFilesNode({"seal", (other / "ListCache.json").string(), "ZVL1", "Quills/RosterShade/g4",
                          interopSecret, "https://relay.example", listJSON.string()}));
    auto outboxMessages = interopOutbox();
    outboxMessages["s2"] = outboxMessages["s1"];
    const auto outboxJSON = dir.write("outbox.json", PersistedOutboxDocument::encode(outboxMessages).dump());
    ASSERT_TRUE(runSyncFilesNode({"seal", (other / "Outbox.json").string(), "ZVQ1", "Tarnish/PendingSends/s2",
                                  interopSecret, "https://relay.example", outboxJSON.string()}));
    SyncDiskStore reader(other.path(), nullptr, interopCredentials());
    EXPECT_EQ(reader.loadListCache(), theirs);
    EXPECT_EQ(reader.loadOutbox(), outboxMessages);
    // Asked after the load, because the flag tells how that read went.
    EXPECT_FALSE(reader.outboxUnavailable());
}
