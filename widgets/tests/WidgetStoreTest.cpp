/*
 * Runs the two file-backed stores against a temporary directory and then checks the refresh rules
 * and dialog texts, which need no files. Both stores write into the same group container: a
 * snapshot stays there to be read again, while a task request is taken out by the first consume
 * that gets through. Replaceable file operations let the tests break or interrupt the removal
 * step.
 */
#include "widgets/WidgetStore.hpp"

#include "kit/Localization/KitResources.hpp"
#include "platform/Files.hpp"
#include "platform/Json.hpp"
#include "testing/TestEnvironment.hpp"
#include "widgets/WidgetTimelinePolicy.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zentrova::widgets {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Takes fractions of a second, so tests can check what becomes of them in the written files.
WidgetTime storeAt(double seconds) {
    return WidgetTime(
        std::chrono::duration_cast<WidgetTime::duration>(std::chrono::duration<double>(seconds)));
}

// The order of the members matters: they are initialised from top to bottom, and both the
// containers and the path below are built from the temporary directory. Only the default group is
// listed, which makes any other id an unknown one.
struct WidgetStoreRig {
    testing::TempDir dir{"widget-store"};
    AppGroupContainers containers{dir.path() / "groups",
                                  {std::string(WidgetSnapshotStore::defaultAppGroupID)}};
    fs::path container = dir.path() / "groups" / std::string(WidgetSnapshotStore::defaultAppGroupID);
    WidgetStoreRig() { fs::create_directories(container); }
};

TEST(WidgetStoreTest, RequestsAreNormalisedAndWrittenAsTheWidgetReadsThem) {
    // Outer blanks go from each field, but only the agent id is lower-cased. A blank computer
    // counts as none and its key is left out of the JSON. The time is written in whole seconds, so
    // 100.75 becomes 00:01:40.
    const auto request =
        WidgetTaskIntentRequest::make("  Claude\n", std::string("   "), "  Fix the Build ", storeAt(100.75));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->agentID, "claude");
    EXPECT_EQ(request->task, "Fix the Build");
    EXPECT_FALSE(request->machineID);
    EXPECT_EQ(WidgetTaskIntentStore::encode(*request),
              R"({"agentID":"claude","createdAt":"1970-01-01T00:01:40Z","task":"Fix the Build"})");
    // A request needs both an agent and a task; if either is blank, none is made.
    EXPECT_FALSE(WidgetTaskIntentRequest::make("claude", std::nullopt, " \n ", storeAt(0)));
    EXPECT_FALSE(WidgetTaskIntentRequest::make(" ", std::nullopt, "task", storeAt(0)));
    // Slashes are written as \/ and keys come in alphabetical order. The time is a whole second,
    // so the text form loses nothing and the decoded request can be equal.
    const auto onComputer = WidgetTaskIntentRequest::make("codex", std::string(" m/1 "), "a/b", storeAt(5));
    EXPECT_EQ(WidgetTaskIntentStore::encode(*onComputer),
              R"({"agentID":"codex","createdAt":"1970-01-01T00:00:05Z","machineID":"m\/1","task":"a\/b"})");
    EXPECT_EQ(WidgetTaskIntentStore::decode(WidgetTaskIntentStore::encode(*onComputer)), *onComputer);
}

TEST(WidgetStoreTest, FilesAreWholeOwnerOnlyAndReadBackEqual) {
    WidgetStoreRig rig;
    WidgetSnapshotStore store(rig.containers);
    // A file that does not exist yet gives an empty result and not an error.
    EXPECT_FALSE(store.readFromGroup(WidgetSnapshotStore::defaultAppGroupID));

    WidgetSnapshot snapshot;
    snapshot.generatedAt = storeAt(1'777'624'200);
    snapshot.sessions = {WidgetSessionItem::make("s1", "a/b", "codex", "Codex", WidgetSessionState::working,
                                                 "", std::nullopt, std::nullopt, storeAt(1'777'624'100.5))};
    const auto file = store.writeToGroup(snapshot, WidgetSnapshotStore::defaultAppGroupID);
    EXPECT_EQ(file, rig.container / "WidgetSnapshot.json");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask strips the file type bits; what remains must be read and write for the owner and
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(*platform::Files::read(file), WidgetSnapshotStore::encode(snapshot));
    EXPECT_NE(platform::Files::read(file)->find(R"("a\/b")"), std::string::npos);
    EXPECT_EQ(store.readFromGroup(WidgetSnapshotStore::defaultAppGroupID), snapshot);

    // This is valid JSON without the fields of a snapshot. Reading must throw and leave the file
    // as it was.
    platform::Files::writeAtomically(file, "{}");
    EXPECT_THROW(store.read(rig.container), platform::JsonError);
    EXPECT_EQ(*platform::Files::read(file), "{}");

    EXPECT_THROW(store.writeToGroup(snapshot, "group.other"), WidgetSnapshotStoreError);
    try {
        store.readFromGroup("group.other");
        FAIL();
    } catch (const WidgetSnapshotStoreError& error) {
        EXPECT_EQ(error.appGroupID, "group.other");
    }
    WidgetTaskIntentStore intents(rig.containers);
    // Consuming from an unknown group just finds nothing, whereas writing to one throws, since the
    // request would otherwise be lost without notice.
    EXPECT_FALSE(intents.consumeFromGroup("group.other"));
    EXPECT_THROW(intents.writeToGroup(*WidgetTaskIntentRequest::make("a", std::nullopt, "t", storeAt(0)),
                                      "group.other"),
                 WidgetSnapshotStoreError);
    // The id is refused even though it is listed, as joined to the root it would name the parent
    // directory.
    EXPECT_FALSE(AppGroupContainers(rig.dir.path(), {".."}).containerURL(".."));
}

TEST(WidgetStoreTest, ConsumeHandsARequestOverOnce) {
    WidgetStoreRig rig;
    const auto first = *WidgetTaskIntentRequest::make("claude", std::nullopt, "first", storeAt(10));
    const auto second = *WidgetTaskIntentRequest::make("codex", std::nullopt, "second", storeAt(20));

    WidgetTaskIntentStore store(rig.containers);
    store.writeToGroup(first, WidgetSnapshotStore::defaultAppGroupID);
    // Reading leaves the request in place; consuming hands it over and removes it, so the second
    // consume finds nothing.
    EXPECT_EQ(store.read(rig.container), first);
    EXPECT_EQ(store.consumeFromGroup(WidgetSnapshotStore::defaultAppGroupID), first);
    EXPECT_FALSE(store.consumeFromGroup(WidgetSnapshotStore::defaultAppGroupID));

    // A request taken and never removed, by a process that died after taking it or a removal that
    // failed, is handed over again by the next consume, once; a newer request written meanwhile
    // replaced it: the newer one is handed over and the old one is dropped.
    WidgetFileOperations dying{[](const fs::path&) {}};
    WidgetFileOperations failing{[](const fs::path& path) {
        throw platform::FileError(platform::FileError::Code::accessDenied, path, EACCES, "remove");
    }};
    // Each round takes the request through a store whose removal has no effect, then carries on
    // with the ordinary store, as a later process would.
    for (const auto& lost : {dying, failing}) {
        store.write(first, rig.container);
        EXPECT_EQ(WidgetTaskIntentStore(rig.containers, lost).consume(rig.container), first);
        EXPECT_EQ(store.consume(rig.container), first);
        EXPECT_FALSE(store.consume(rig.container));

        store.write(first, rig.container);
        EXPECT_EQ(WidgetTaskIntentStore(rig.containers, lost).consume(rig.container), first);
        store.write(second, rig.container);
        EXPECT_EQ(store.consume(rig.container), second);
        EXPECT_FALSE(store.consume(rig.container));
    }
    // The stale-temporary sweep of a later write into the container leaves a request taken long ago
    // alone.
    store.write(first, rig.container);
    EXPECT_EQ(WidgetTaskIntentStore(rig.containers, dying).consume(rig.container), first);
    // Backdates all entries by an hour, so that the taken request looks old to the sweep that the
    // snapshot write below sets off.
    for (const auto& entry : fs::directory_iterator(rig.container))
        fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - 1h);
    WidgetSnapshotStore(rig.containers).write(WidgetSnapshot{}, rig.container);
    EXPECT_EQ(store.consume(rig.container), first);
    EXPECT_FALSE(store.consume(rig.container));
    // The snapshot has done its work and must go, because the count at the end expects no visible
    // files.
    fs::remove(WidgetSnapshotStore::fileURL(rig.container));

    // A request written while another is being read stays for the next consume: here the intent
    // writes while the store removes what it took.
    WidgetFileOperations racing{[&](const fs::path& path) {
        // The new request is written before the old one is removed. If consume removed the path
        // that writers use, this order would delete the new request along with the old.
        store.write(second, rig.container);
        platform::Files::remove(path);
    }};
    WidgetTaskIntentStore racy(rig.containers, racing);
    store.write(first, rig.container);
    EXPECT_EQ(racy.consume(rig.container), first);
    EXPECT_EQ(store.consume(rig.container), second);

    // A file that does not read stays, and fails each consume until a new request replaces it.
    platform::Files::writeAtomically(WidgetTaskIntentStore::fileURL(rig.container), R"({"agentID":"x"})");
    // The JSON is valid but lacks the task and the time. The second call shows that the first
    // failure did not remove the file.
    EXPECT_THROW(store.consume(rig.container), platform::JsonError);
    EXPECT_THROW(store.consume(rig.container), platform::JsonError);
    store.write(second, rig.container);
    EXPECT_EQ(store.consume(rig.container), second);
    // Names with a leading dot are not counted, so this checks only for visible leftovers.
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(rig.container))
        entries += entry.path().filename().string().starts_with(".") ? 0 : 1;
    EXPECT_EQ(entries, 0u);
}

TEST(WidgetStoreTest, TimelineAndReloadPolicyAndDialogs) {
    const auto now = storeAt(1'000'000);
    WidgetSnapshot snapshot;
    // With nothing scheduled, the next refresh comes after 15 minutes.
    EXPECT_EQ(WidgetTimelinePolicy::nextRefreshDate(snapshot, now), now + 900s);
    // A scheduled item brings the refresh forward only if it lies ahead and within those 900
    // seconds. At 901 the cap applies, and an item due now or already past is ignored, as it would
    // ask for a refresh at once.
    for (const auto& [due, expected] :
         std::vector<std::pair<std::chrono::seconds, WidgetTime>>{{300s, now + 300s},
                                                                  {900s, now + 900s},
                                                                  {901s, now + 900s},
                                                                  {0s, now + 900s},
                                                                  {-5s, now + 900s}}) {
        SCOPED_TRACE(due.count());
        snapshot.nextScheduled = WidgetScheduledItem::make("s", std::nullopt, std::nullopt, now + due, true);
        EXPECT_EQ(WidgetTimelinePolicy::nextRefreshDate(snapshot, now), expected);
    }

    WidgetSnapshot previous;
    WidgetSnapshot current;
    current.runningCount = 4;
    using WidgetTimelinePolicy::shouldReload;
    // A change in the running count alone waits until 60 seconds have passed since the last
    // reload: 59 is too soon, 60 is enough. Without a last reload or an earlier snapshot there is
    // nothing to wait for.
    EXPECT_FALSE(shouldReload(previous, current, now - 59s, now));
    EXPECT_TRUE(shouldReload(previous, current, now - 60s, now));
    EXPECT_TRUE(shouldReload(previous, current, std::nullopt, now));
    EXPECT_TRUE(shouldReload(std::nullopt, current, now, now));
    // A change in the waiting count skips that wait, so one second after the last reload is
    // enough.
    current.waitingCount = 1;
    EXPECT_TRUE(shouldReload(previous, current, now - 1s, now));
    EXPECT_TRUE(WidgetTimelinePolicy::requiresImmediateReload(previous, current));
    current.waitingCount = 0;
    EXPECT_FALSE(WidgetTimelinePolicy::requiresImmediateReload(previous, current));

    using kit::KitResources;
    // A negative count means the state could not be read, which must not sound like nothing
    // waiting.
    EXPECT_EQ(WidgetIntentDialogs::waiting(-1), KitResources::tr("暂时读不到状态，请打开 Zentrova 看看。"));
    EXPECT_EQ(WidgetIntentDialogs::waiting(0), KitResources::tr("现在没有等你的事。"));
    EXPECT_EQ(WidgetIntentDialogs::waiting(1), KitResources::tr("有 1 件事在等你。"));
    EXPECT_EQ(WidgetIntentDialogs::waiting(7), KitResources::tr("有 %lld 件事在等你。", {7LL}));
    // The comparison above would also pass if both sides kept the placeholder, so this checks that
    // the number really appears.
    EXPECT_NE(WidgetIntentDialogs::waiting(7).find('7'), std::string::npos);
    // The expected text is fixed, so the task passed in must not show up in the dialog.
    EXPECT_EQ(WidgetIntentDialogs::taskDraftOpened("secret task"),
              KitResources::tr("已打开 Zentrova，确认后才会发送。"));
}

} // namespace
} // namespace zentrova::widgets
