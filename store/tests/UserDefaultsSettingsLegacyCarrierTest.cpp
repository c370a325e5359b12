/*
 * Checks how single settings travel between typed values and a plain defaults store, and which
 * registry settings name a legacy key. The fixture tests mostly write through the carrier and look
 * at the store directly, or plant raw data and read it through the carrier, so the stored form
 * itself is pinned and not just the round trip. Settings named with the notificationSettings.
 * prefix share one JSON object kept as bytes, while the others used here have an entry each. The
 * last test leaves the store out and compares the resolved key of each registry setting with a
 * fixed table.
 */
#include "store/Settings/UserDefaultsSettingsLegacyCarrier.hpp"

#include "platform/DefaultsStore.hpp"
#include "platform/Json.hpp"
#include "store/Settings/DynamicSettingKey.hpp"
#include "store/Settings/SettingKeys.hpp"
#include "store/Settings/SettingsStore.hpp"
#include "testing/TestEnvironment.hpp"

#include <gtest/gtest.h>

#include <map>
#include <thread>

using namespace zentrova::store;
using namespace zentrova;
using platform::DefaultsValue;
using Surface = db::SettingSurface;
using Type = db::SettingDefValueType;
using Carrier = UserDefaultsSettingsLegacyCarrier;

namespace {

// The order of the members matters: the store is built from the directory's path and the carrier
// from the store, and C++ initialises members in the order they are declared. They are destroyed
// in reverse, so the directory object outlives both.
class UserDefaultsSettingsLegacyCarrierTest : public ::testing::Test {
protected:
    zentrova::testing::TempDir config{"defaults"};
    platform::SystemDefaultsStore defaults{config.path(), "dev.zentrova.carrier-test"};
    Carrier carrier{defaults};

    // Goes around the carrier, so a test can plant text that the carrier would not write itself,
    // such as an array or broken JSON. The text is stored as bytes, not as a string value.
    void storeObject(const std::string& text) {
        defaults.set(Carrier::notificationSettingsKey, DefaultsValue::Data(text.begin(), text.end()));
    }
    // Returns the stored bytes unchanged, so comparisons also pin the member order and the spacing
    // of the JSON. The marker for a missing entry is no valid JSON and can't be mistaken for an
    // object.
    std::string storedObject() {
        auto data = defaults.dataValue(Carrier::notificationSettingsKey);
        return data ? std::string(data->begin(), data->end()) : "<none>";
    }
};

} // namespace

// Phone, watch and shared keys get the zentrova. prefix, while mac and cli keys are used as they
// are.
TEST_F(UserDefaultsSettingsLegacyCarrierTest, StorageKeysDependOnTheSurface) {
    EXPECT_EQ(Carrier::storageKey(Surface::phone, "sessions.compact.v1"), "zentrova.sessions.compact.v1");
    EXPECT_EQ(Carrier::storageKey(Surface::watch, "watch.voice-language"), "zentrova.watch.voice-language");
    EXPECT_EQ(Carrier::storageKey(Surface::shared, "large-text"), "zentrova.large-text");
    // A phone key that already starts with the prefix doesn't get it a second time.
    EXPECT_EQ(Carrier::storageKey(Surface::phone, "zentrova.hidden.v1"), "zentrova.hidden.v1");
    EXPECT_EQ(Carrier::storageKey(Surface::mac, "preventSleepWhileWorking"), "preventSleepWhileWorking");
    EXPECT_EQ(Carrier::storageKey(Surface::cli, "x"), "x");

    // Writing has to use the same mapping as storageKey, so the results are looked up in the store
    // under literal names.
    carrier.write(SettingValue(true), Surface::phone, "sessions.compact.v1", Type::boolean);
    EXPECT_EQ(defaults.value("zentrova.sessions.compact.v1"), DefaultsValue(true));
    // False is a stored value of its own and must not be treated like a missing setting.
    carrier.write(SettingValue(false), Surface::mac, "preventSleepWhileWorking", Type::boolean);
    EXPECT_EQ(defaults.value("preventSleepWhileWorking"), DefaultsValue(false));
}

// The steps build on each other: each expected object text depends on the writes and removals
// before it, so they can't be reordered.
TEST_F(UserDefaultsSettingsLegacyCarrierTest, NotificationMembersLiveInOneObject) {
    const char* key = "notificationSettings.voiceHapticsEnabled";
    // EXPECT_FALSE on a read means that no value came back. A stored false is a value and is
    // compared with SettingValue(false) further down.
    EXPECT_FALSE(carrier.read(Surface::phone, key, Type::boolean));
    // A user-defaults key of the full name is never consulted.
    defaults.set("zentrova.notificationSettings.voiceHapticsEnabled", true);
    storeObject("{\"quietHoursStartHour\":21}");
    // The object now exists but lacks this member, so a fallback to the entry planted above would
    // show up here as true.
    EXPECT_FALSE(carrier.read(Surface::phone, key, Type::boolean));
    EXPECT_EQ(carrier.read(Surface::phone, "notificationSettings.quietHoursStartHour", Type::integer),
              SettingValue(21));

    // A member write changes one member and keeps the rest: 21 stays, and the new member is named
    // by the part after the dot.
    carrier.write(SettingValue(false), Surface::phone, key, Type::boolean);
    EXPECT_EQ(storedObject(), "{\"quietHoursStartHour\":21,\"voiceHapticsEnabled\":false}");
    EXPECT_EQ(carrier.read(Surface::phone, key, Type::boolean), SettingValue(false));

    // An empty value is written as a JSON null, so the member stays in the object although reading
    // it gives nothing. A setting with its own entry behaves differently: there the same write
    // removes the entry.
    carrier.write(SettingValue(), Surface::phone, key, Type::boolean);
    EXPECT_EQ(storedObject(), "{\"quietHoursStartHour\":21,\"voiceHapticsEnabled\":null}");
    EXPECT_FALSE(carrier.read(Surface::phone, key, Type::boolean));

    // Unlike writing an empty value, removing takes the member's name out too and leaves its
    // neighbours in place.
    carrier.remove(Surface::phone, key);
    EXPECT_EQ(storedObject(), "{\"quietHoursStartHour\":21}");

    // Bytes that are no JSON object are replaced on write and left alone on remove.
    storeObject("[1,2]");
    carrier.remove(Surface::phone, key);
    EXPECT_EQ(storedObject(), "[1,2]");
    // An array has no named members, so the read ends without a value instead of failing.
    EXPECT_FALSE(carrier.read(Surface::phone, "notificationSettings.quietHoursStartHour", Type::integer));
    // The write starts a new object holding just this member, so nothing of [1,2] remains. An
    // enumeration is stored as its plain text.
    carrier.write(SettingValue("zh-CN"), Surface::phone, "notificationSettings.voiceRecognitionLanguage",
                  Type::enumeration);
    EXPECT_EQ(storedObject(), "{\"voiceRecognitionLanguage\":\"zh-CN\"}");
    storeObject("not json");
    // Text that can't be parsed reads as no value, so no exception reaches the caller.
    EXPECT_FALSE(carrier.read(Surface::phone, "notificationSettings.voiceRecognitionLanguage", Type::string));
}

// The conversion is called directly on the class, without touching the store, so each case depends
// on the stored value and the wanted type alone.
TEST_F(UserDefaultsSettingsLegacyCarrierTest, StoredObjectsAreBroughtToTheDeclaredType) {
    // Makes a bytes value, which is a different kind of stored value from a string. The table
    // needs both kinds, since "[1]" as a string and {"a":1} as bytes must each be parsed when JSON
    // is wanted.
    auto bytes = [](const std::string& text) {
        return DefaultsValue(DefaultsValue::Data(text.begin(), text.end()));
    };
    // An empty expected value means that the stored one can't be expressed in the wanted type.
    struct Case {
        DefaultsValue stored;
        Type type;
        std::optional<SettingValue> expected;
    };
    // Numbers are cut and not rounded, so 2.9 becomes 2, and 2 as a boolean is true. Words for
    // booleans are accepted in more than one case ("No", "yes"), but "maybe" gives nothing. When
    // JSON is wanted, "[1]" is parsed into an array, while "hello" doesn't parse and stays a
    // string. The byte 0xff is not valid UTF-8, so it yields no string, and an array isn't
    // flattened into one.
    const Case cases[] = {
        {DefaultsValue(std::int64_t{0}), Type::boolean, SettingValue(false)},
        {DefaultsValue(std::int64_t{2}), Type::boolean, SettingValue(true)},
        {DefaultsValue(true), Type::integer, SettingValue(1)},
        {DefaultsValue(2.9), Type::integer, SettingValue(2)},
        {DefaultsValue(std::int64_t{3}), Type::real, SettingValue(3.0)},
        {DefaultsValue("No"), Type::boolean, SettingValue(false)},
        {DefaultsValue("yes"), Type::boolean, SettingValue(true)},
        {DefaultsValue("maybe"), Type::boolean, std::nullopt},
        {DefaultsValue(std::int64_t{3}), Type::string, SettingValue("3")},
        {DefaultsValue(true), Type::string, SettingValue("true")},
        {DefaultsValue(std::int64_t{3}), Type::json, SettingValue(SettingJSONValue(3))},
        {DefaultsValue("[1]"), Type::json, SettingValue(SettingJSONValue(SettingJSONValue::Array{1}))},
        {DefaultsValue("hello"), Type::json, SettingValue("hello")},
        {bytes("{\"a\":1}"), Type::json, SettingValue(*SettingJSONValue::tryParse("{\"a\":1}"))},
        {bytes("12"), Type::integer, SettingValue(12)},
        {bytes("\xff"), Type::string, std::nullopt},
        {DefaultsValue(DefaultsValue::Array{DefaultsValue("a")}), Type::json,
         SettingValue(SettingJSONValue(SettingJSONValue::Array{"a"}))},
        {DefaultsValue(DefaultsValue::Array{DefaultsValue("a")}), Type::string, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = Carrier::convert(c.stored, c.type);
        // Presence is compared before content, so an unwanted value is reported with its JSON
        // text. The check below then dereferences the two optionals only when both hold something.
        EXPECT_EQ(got.has_value(), c.expected.has_value()) << (got ? got->jsonString() : "none");
        if (got && c.expected) {
            EXPECT_EQ(*got, *c.expected) << got->jsonString();
        }
    }
}

TEST_F(UserDefaultsSettingsLegacyCarrierTest, ValuesUnderTheirOwnKeyRoundTrip) {
    // The object is given with z before a, while the text expected below has a first, which shows
    // that the stored form doesn't depend on the order of construction.
    SettingJSONValue list(
        SettingJSONValue::Array{"b", SettingJSONValue(SettingJSONValue::Object{{"z", 1}, {"a", 2}})});
    carrier.write(SettingValue(list), Surface::phone, "sessions.collapsed.v1", Type::json);
    // A JSON setting with its own entry is stored as a string, unlike the notification object,
    // which is stored as bytes.
    EXPECT_EQ(defaults.stringValue("zentrova.sessions.collapsed.v1"), "[\"b\",{\"a\":2,\"z\":1}]");
    EXPECT_EQ(carrier.read(Surface::phone, "sessions.collapsed.v1", Type::json), SettingValue(list));
    // The same key is written three times with different types. Each write replaces both the value
    // and its stored kind: first the integer 7, then the real number 0.5, then nothing.
    carrier.write(SettingValue(7), Surface::phone, "k", Type::integer);
    EXPECT_EQ(defaults.value("zentrova.k"), DefaultsValue(std::int64_t{7}));
    carrier.write(SettingValue(0.5), Surface::phone, "k", Type::real);
    EXPECT_EQ(defaults.value("zentrova.k"), DefaultsValue(0.5));
    // With an entry of its own, an empty value deletes the entry, as there is no object around it
    // that could hold a null.
    carrier.write(SettingValue(), Surface::phone, "k", Type::real);
    EXPECT_FALSE(defaults.hasValue("zentrova.k"));
    carrier.write(SettingValue("x"), Surface::mac, "menuBarStyle", Type::enumeration);
    // Removal has to map the name as writing does. For mac that is the bare name, so the entry
    // written just before is the one that goes.
    carrier.remove(Surface::mac, "menuBarStyle");
    EXPECT_FALSE(defaults.hasValue("menuBarStyle"));
}

// Both members live in one stored object, so each write reads the object, changes a member and
// stores it whole. If two such updates could interleave, one thread would store a copy read before
// the other's change and undo it.
TEST_F(UserDefaultsSettingsLegacyCarrierTest, TwoThreadsUpdatingMembersLoseNeither) {
    constexpr int rounds = 200;
    std::thread a([&] {
        for (int i = 0; i < rounds; ++i)
            carrier.write(SettingValue(i), Surface::phone, "notificationSettings.first", Type::integer);
    });
    std::thread b([&] {
        for (int i = 0; i < rounds; ++i)
            carrier.write(SettingValue(i), Surface::phone, "notificationSettings.second", Type::integer);
    });
    // Both threads must finish before the object is read, and before the locals they capture by
    // reference go away. Destroying a thread that is still joinable would also end the program.
    a.join();
    b.join();
    // The last round has i = 199, so that is what each member must hold once neither update is
    // lost.
    EXPECT_EQ(storedObject(), "{\"first\":199,\"second\":199}");
}

// The table is the full expectation: a registry setting without a row here must resolve to
// nothing, so adding a setting with a usable key means adding a row as well. Several ids may share
// one key, as S-126 and S-130 do. Names appear as they are before storageKey maps them, for
// example sessions.compact.v1.
TEST(SettingsLegacyKeyTest, EveryRegistryRowResolvesAsItsTextSays) {
    // Every registry row whose legacy text names one usable key, with that key; all others name none.
    const std::map<std::string, std::string> usable = {
        {"S-001", "notificationSettings.approvalAlerts"},
        {"S-002", "notificationSettings.completionAlerts"},
        {"S-003", "notificationSettings.errorAlerts"},
        {"S-004", "notificationSettings.offlineAlerts"},
        {"S-005", "notificationSettings.fileAlerts"},
        {"S-006", "notificationSettings.quietHoursEnabled"},
        {"S-007", "notificationSettings.quietHoursStartHour"},
        {"S-008", "notificationSettings.quietHoursEndHour"},
        {"S-009", "notificationSettings.quietHoursTimeZoneIdentifier"},
        {"S-010", "notificationSettings.quietHoursApprovalException"},
        {"S-016", "liveActivities.v1"},
        {"S-017", "usageAlerts.v1"},
        {"S-021", "notificationSettings.defaultMachineID"},
        {"S-023", "confirmMachineBeforeNewTask"},
        {"S-024", "lastTaskDefaults"},
        {"S-025", "notificationSettings.voiceRecognitionLanguage"},
        {"S-026", "notificationSettings.voiceSendMode"},
        {"S-027", "notificationSettings.voiceHapticsEnabled"},
        {"S-028", "homeScope"},
        {"S-029", "home.newTaskButton.v1"},
        {"S-030", "home.layout.v1"},
        {"S-031", "computerColors"},
        {"S-032", "monitorOnlyMachines"},
        {"S-033", "sessions.grouping.v2"},
        {"S-034", "sessions.byMachine.v1"},
        {"S-035", "sessions.compact.v1"},
        {"S-036", "sessions.filterMachines.v1"},
        {"S-037", "sessions.filterAgents.v1"},
        {"S-038", "sessions.collapsed.v1"},
        {"S-039", "sessions.waitingCollapsed.v1"},
        {"S-040", "sessions.timelineDefault.v1"},
        {"S-041", "sessions.filter.v1"},
        {"S-042", "sessions.agentDefault.v2"},
        {"S-043", "sessions.pinned.v1"},
        {"S-047", "unreadSessions"},
        {"S-055", "quickPhrases.v1"},
        {"S-056", "diffComments.v1"},
        {"S-057", "reducedMotion"},
        {"S-058", "large-text"},
        {"S-059", "appLock.enabled"},
        {"S-060", "appLock.timeout"},
        {"S-061", "appLock.hideInSwitcher"},
        {"S-062", "appLock.autoDisabledNotice"},
        {"S-063", "diag.frameMonitor.enabled"},
        {"S-064", "experiments.launchAnimation.alwaysPlay.v1"},
        {"S-065", "launchAnimation.lastShownDay.v1"},
        {"S-072", "network-prompt-warmup-done"},
        {"S-073", "purgeMigration.v1"},
        {"S-077", "watch.voice-target.v1"},
        {"S-078", "watch.voice-language"},
        {"S-079", "watch.direct.enabled.v1"},
        {"S-080", "watch.dismissedFinishes"},
        {"S-082", "loginItemAutoRegistered"},
        {"S-083", "preventSleepWhileWorking"},
        {"S-084", "zentrova.showDockIcon"},
        {"S-085", "zentrova.menuBarTipDismissed"},
        {"S-086", "macOnboardingCompleted"},
        {"S-087", "sendToPhoneLegacyCleanupDone"},
        {"S-089", "useOfficialPelto"},
        {"S-090", "usageReportingEnabled"},
        {"S-091", "usageShowProjectNames"},
        {"S-092", "usageExperimentalAdapters"},
        {"S-097", "terminalInjectEnabled"},
        {"S-098", "terminalInjectConsented"},
        {"S-099", "terminalInjectAutomationAsked"},
        {"S-100", "terminalMirrorEnabled"},
        {"S-101", "dshMirrorEnabled"},
        {"S-102", "codexMirrorWindowDays"},
        {"S-103", "terminalMirrorExcludedProjects"},
        {"S-105", "phoneFileNotificationsEnabled"},
        {"S-106", "phoneInboxRememberedProjects"},
        {"S-126", "usage.prefs.v1.range"},
        {"S-127", "usage.prefs.v1.lastTab"},
        {"S-128", "usage.prefs.v1.showCost"},
        {"S-130", "usage.prefs.v1.range"},
        {"S-131", "usage.prefs.v1.lastTab"},
        {"S-132", "usage.prefs.v1.showCost"},
    };
    for (const auto& key : SettingKeys::all()) {
        auto found = usable.find(key->metadata().id);
        auto expected = found == usable.end() ? std::nullopt : std::optional<std::string>(found->second);
        // The id and key are printed on failure, because the loop would otherwise not tell which
        // setting differs.
        EXPECT_EQ(SettingsStore::resolvedLegacyKey(*key), expected)
            << key->metadata().id << " " << key->key();
    }
    // The permission template stays unresolved as itself and resolves for a built key.
    EXPECT_EQ(SettingsStore::resolvedLegacyKey(SettingKeys::Mac::permissionFingerprint("accessibility")),
              "permissionGrantFingerprint.accessibility");
    // Being built from a template isn't enough: this key is built for "codex" in the same way, yet
    // it names no usable legacy key.
    EXPECT_FALSE(SettingsStore::resolvedLegacyKey(SettingKeys::Mac::usageAgentEnabled("codex")));
    // A key that is not an instance of its template keeps its placeholder and names nothing.
    const auto& pattern = SettingKeys::Mac::permissionFingerprintPattern();
    // Pairs the template's metadata with a key of another shape. There is then no part of the key
    // that could fill the placeholder, as "accessibility" did above.
    DynamicSettingKey stranger(db::SettingSurface::mac, "other.key", pattern.metadata(), SettingValue());
    EXPECT_FALSE(SettingsStore::resolvedLegacyKey(stranger));
}
