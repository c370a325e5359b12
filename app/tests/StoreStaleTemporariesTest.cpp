// Each store that owns a folder removes there the temporaries of writes a killed process left, when it
// opens the folder or writes into it, and leaves a write that may still be under way.

#include "app/Daemon/PendingRevokeStore.hpp"
#include "app/Inject/Service/TerminalInjectService.hpp"
#include "app/MCP/McpEndpointStore.hpp"
#include "app/Mirror/Engines/TerminalMirrorEngine.hpp"
#include "app/SessionsWindow/AccountReplyReceipts.hpp"
#include "app/SessionsWindow/AccountTranscriptVersion.hpp"
#include "app/Usage/UsagePendingWithdrawals.hpp"
#include "app/Usage/UsagePriceTable.hpp"
#include "app/tests/SystemProcessListing.hpp"
#include "app/tests/SystemTimeParts.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/Inbox/AgentInbox.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/Files.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "store/Import/LegacyImport.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>

namespace zentrova::app {
namespace {

namespace fs = std::filesystem;
using Files = platform::Files;

struct StoreCase {
    const char* name;
    /// Opens (or writes through) the store whose folder is `folder`; what it answers is kept until the
    /// folder has been looked at.
    std::function<std::shared_ptr<void>(const fs::path& folder)> open;
};

// Builds an equal value on each call. The receipts case relies on that: it writes the file for one
// copy and finishes the entry through another, and both must lead to the same file.
AccountTranscriptVersion conversation() {
    return {*platform::Url::parse("https://relay.test/api"),
            platform::Bytes(4, 1),
            "mac-1",
            "s1",
            5,
            1,
            2,
            true,
            std::nullopt};
}

// Lists the ways into a folder. Most cases only construct the store; the price cache, the receipts
// and the legacy backup write through it and have no object to keep, so they return an empty
// pointer.
std::vector<StoreCase> stores() {
    return {
        {"defaults",
         [](const fs::path& folder) {
             return std::make_shared<platform::SystemDefaultsStore>(folder, "app");
         }},
        {"diagnostics",
         [](const fs::path& folder) {
             // Takes a file path, not a folder, so the folder to be cleaned is the one that holds
             // the file. The other cases that pass a file name work the same way.
             return std::make_shared<kit::PeltoDiagnostics>(folder / "diagnostics.json");
         }},
        {"inbox pending marks",
         [](const fs::path& folder) {
             return std::make_shared<kit::AgentInbox>(nullptr, platform::Bytes(32, 1), platform::Bytes(32, 2),
                                                      std::nullopt, std::nullopt, folder / "account.pending",
                                                      platform::Runtime::pool());
         }},
        {"pending revoke",
         [](const fs::path& folder) {
             return std::make_shared<PendingRevokeStore>(folder / "pending-revoke.json");
         }},
        {"pending withdrawals",
         [](const fs::path& folder) {
             return std::make_shared<UsagePendingWithdrawals>(folder / "usage-pending-withdrawals.json");
         }},
        {"price cache",
         [](const fs::path& folder) {
             // Writing is what touches the folder here. The table is a temporary that is gone
             // after the statement.
             UsagePriceTable{}.writeCache(folder / "model-prices-cache.json",
                                          std::chrono::system_clock::now(), std::nullopt);
             return std::shared_ptr<void>();
         }},
        {"reply receipts",
         [](const fs::path& folder) {
             // Finishing one of two entries writes the other back.
             const AccountReplyReceipts receipts{folder};
             // The stream is a temporary and closes at the end of the statement, so the whole JSON
             // is on disk before finish() reads it.
             std::ofstream(receipts.file(conversation()))
                 << R"([{"id":"A","envelope":{"t":"x","c":"y"},"after":1},)"
                 << R"({"id":"B","envelope":{"t":"x","c":"y"},"after":1}])";
             receipts.finish({"A"}, conversation());
             return std::shared_ptr<void>();
         }},
        {"inject state",
         [](const fs::path& folder) {
             TerminalInjectService::Configuration c;
             // The service gets the folder only through its configuration, and constructing it has
             // to be enough for the cleaning, as nothing is started or called afterwards.
             c.stateDirectory = folder;
             c.clock = &platform::SystemClock::shared();
             c.sleeper = testsupport::systemSleeper();
             c.transferClock = testsupport::systemTransferClock();
             c.diagnostics = &kit::PeltoDiagnostics::shared();
             c.processes = testsupport::systemProcessListing();
             c.executor = platform::Runtime::pool();
             return std::make_shared<TerminalInjectService>(std::move(c));
         }},
        {"mirror state",
         [](const fs::path& folder) {
             TerminalMirrorEngine::Configuration c;
             c.stateDirectory = folder;
             c.clock = testsupport::systemClock();
             c.sleeper = testsupport::systemSleeper();
             c.executor = platform::Runtime::pool();
             // Discards what it is given, so the case leaves no key log behind.
             c.keyLog = [](const std::string&) {};
             return TerminalMirrorEngine::make(std::move(c));
         }},
        {"local tool endpoint",
         [](const fs::path& folder) {
             auto store = std::make_shared<mcp::McpEndpointStore>(folder);
             // The folder already exists at this point, so the cleaning may not depend on the call
             // having created it.
             store->ensureDirectory();
             return store;
         }},
        {"legacy backups",
         [](const fs::path& folder) {
             store::LegacyImport::writeBackup(
                 "defaults", {{"key", platform::DefaultsValue(std::string("v"))}}, folder, 1'700'000'000'000);
             return std::shared_ptr<void>();
         }},
    };
}

// Puts two temporaries into the folder of each store, one old and one new, lets the store open or
// write, and expects just the old one to be gone.
TEST(StoreStaleTemporariesTest, AStoreRemovesTheTemporariesKilledWritesLeftInItsFolder) {
    for (const auto& store : stores()) {
        SCOPED_TRACE(store.name);
        zentrova::testing::TempDir dir{"stale-temporaries"};
        const fs::path folder = dir.path() / "store";
        fs::create_directories(folder);
        // create_directories leaves the mode to the umask. This gives access to the owner alone,
        // whatever the umask is.
        fs::permissions(folder, fs::perms::owner_all);
        // The names come from the same helper that platform::Files offers for temporaries, so they
        // have the form a real write would leave. The targets are not the files named in the cases
        // above, so a store has to look beyond its own file name.
        const auto stranded = Files::temporaryPathFor(folder / "state.json");
        const auto underWay = Files::temporaryPathFor(folder / "other.json");
        std::ofstream(stranded) << "partial";
        std::ofstream(underWay) << "partial";
        // Has to follow the write, which would set the time to now again. At five minutes old this
        // one counts as abandoned, while the other, written a moment ago, may still belong to a
        // running write.
        fs::last_write_time(stranded, fs::file_time_type::clock::now() - std::chrono::minutes(5));

        // Declared after the temporary directory, so the store is destroyed first and its folder
        // still exists while it shuts down.
        const auto opened = store.open(folder);
        EXPECT_FALSE(fs::exists(stranded));
        EXPECT_TRUE(fs::exists(underWay));
    }
}

} // namespace
} // namespace zentrova::app
