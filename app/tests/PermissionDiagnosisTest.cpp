// The code identity's fingerprints and the advisor's rules over injected identities and grant history.

#include "app/System/PermissionDiagnosis.hpp"

#include "app/System/PermissionModel.hpp"
#include "platform/DefaultsStore.hpp"

#include <gtest/gtest.h>

namespace permission_diagnosis_test {

using namespace zentrova;
using namespace zentrova::app;
using State = PermissionState;
using D = PermissionDiagnosis;
using K = CodeIdentity::Kind;

namespace {

// An ad-hoc identity has no team, so the hash is what tells two builds apart: "old" and "new" give
// different fingerprints for the same application id.
CodeIdentity adHoc(const char* cdHash) {
    return {K::adHoc, "com.zentrova.app", std::nullopt, cdHash};
}
// A signed identity carries a team and no hash, so its fingerprint names the signer and the
// application rather than one particular build.
const CodeIdentity signedBuild{K::signed_, "com.zentrova.app", "TEAM1", std::nullopt};

// Leaving childRead out means that no child process result exists, which differs from a child that
// tried and could not read (false).
PermissionItem item(const char* id, State state, std::optional<bool> childRead = std::nullopt) {
    PermissionItem i;
    i.id = id;
    i.state = state;
    i.childProcessCanRead = childRead;
    return i;
}

} // namespace

TEST(PermissionDiagnosisTest, Fingerprints) {
    EXPECT_EQ(adHoc("ab01").fingerprint(), "adhoc:com.zentrova.app:ab01");
    EXPECT_EQ(signedBuild.fingerprint(), "signed:TEAM1:com.zentrova.app");
    // A missing part is written as "?" so the remaining parts keep their positions. The order
    // depends on the kind: signed puts the team before the id, ad hoc puts the id before the hash.
    EXPECT_EQ((CodeIdentity{K::signed_, "id", std::nullopt, std::nullopt}).fingerprint(), "signed:?:id");
    EXPECT_EQ((CodeIdentity{K::adHoc, std::nullopt, std::nullopt, std::nullopt}).fingerprint(), "adhoc:?:?");
    EXPECT_EQ(CodeIdentity::current().fingerprint(), "unsigned");
    EXPECT_EQ(CodeIdentity{}.fingerprint(), "unknown");
    for (K kind : {K::adHoc, K::signed_, K::unsigned_, K::unknown})
        EXPECT_EQ(CodeIdentity::kindFromRawValue(CodeIdentity::rawValue(kind)), kind);
    // The match is case-sensitive: "adhoc" is the prefix used in fingerprints, not the raw value
    // of the kind.
    EXPECT_EQ(CodeIdentity::kindFromRawValue("adhoc"), std::nullopt);
}

TEST(PermissionDiagnosisTest, TheAdvisorsRulesFirstMatchWins) {
    // Each row gives one item, the running build, the fingerprint stored at an earlier grant, the
    // ids whose settings were opened, and the expected diagnosis. Several rows satisfy more than
    // one rule to pin the order. In the first, the stored "old" differs from "new", which alone
    // would give staleGrant, but the child's successful read wins and gives relaunchRequired.
    const struct {
        const char* name;
        PermissionItem item;
        CodeIdentity identity;
        std::optional<std::string> stored;
        std::set<std::string> opened;
        std::optional<D> diagnosis;
    } cases[] = {
        {"child reads: relaunch, even with another stored build",
         item("fullDiskAccess", State::denied, true),
         adHoc("new"),
         "adhoc:com.zentrova.app:old",
         {},
         D::relaunchRequired},
        {"granted under another ad-hoc build",
         item("accessibility", State::optional),
         adHoc("new"),
         "adhoc:com.zentrova.app:old",
         {},
         D::staleGrant},
        {"denied, nothing stored, nothing opened",
         item("automation", State::denied),
         signedBuild,
         std::nullopt,
         {},
         std::nullopt},
        {"unknown, nothing stored",
         item("automation", State::unknown),
         signedBuild,
         std::nullopt,
         {},
         D::unverifiable},
        {"settings opened, signed",
         item("accessibility", State::optional),
         signedBuild,
         std::nullopt,
         {"accessibility"},
         D::maybeRelaunch},
        {"settings opened, ad hoc",
         item("accessibility", State::optional),
         adHoc("x"),
         std::nullopt,
         {"accessibility"},
         D::staleGrant},
        {"same build stored",
         item("accessibility", State::optional),
         signedBuild,
         "signed:TEAM1:com.zentrova.app",
         {},
         std::nullopt},
        {"an unknown build never calls a grant stale",
         item("accessibility", State::unknown),
         CodeIdentity{},
         "signed:TEAM1:com.zentrova.app",
         {},
         D::unverifiable},
        {"not needed is in force",
         item("fullDiskAccess", State::notNeeded, true),
         signedBuild,
         "other",
         {"fullDiskAccess"},
         std::nullopt},
        {"notifications are never diagnosed",
         item("notifications", State::unknown),
         signedBuild,
         std::nullopt,
         {"notifications"},
         std::nullopt},
        {"nor is the login item",
         item("loginItem", State::denied),
         adHoc("x"),
         "other",
         {"loginItem"},
         std::nullopt},
    };
    for (const auto& c : cases) {
        // A fresh store for each row keeps a fingerprint written by one case from reaching the
        // next.
        platform::InMemoryDefaultsStore defaults;
        PermissionGrantHistory history(defaults);
        // With no value the key stays absent, which is the state of a permission never seen as
        // granted.
        if (c.stored)
            history.store(c.item.id, *c.stored);
        const auto result = PermissionAdvisor::annotate({{c.item}}, c.identity, history, c.opened);
        // Stops the test here if the count is wrong, since the checks below index the first item.
        ASSERT_EQ(result.items.size(), 1u);
        EXPECT_EQ(result.items[0].diagnosis, c.diagnosis) << c.name;
        auto expected = c.item;
        // Comparing the whole item shows that annotate changes the diagnosis and leaves the id,
        // state and child result as they were.
        expected.diagnosis = c.diagnosis;
        EXPECT_EQ(result.items[0], expected) << c.name;
    }
}

TEST(PermissionDiagnosisTest, GrantedItemsRecordTheBuildUnlessItIsUnknown) {
    platform::InMemoryDefaultsStore defaults;
    PermissionGrantHistory history(defaults);
    history.store("accessibility", "signed:OLD:x");
    PermissionSnapshot snapshot{{item("accessibility", State::granted), item("notifications", State::granted),
                                 item("automation", State::notNeeded)}};
    // A leftover diagnosis on a granted item, which annotate has to clear rather than carry over.
    snapshot.items[0].diagnosis = D::staleGrant;

    auto result = PermissionAdvisor::annotate(snapshot, CodeIdentity{}, history, {});
    EXPECT_EQ(result.items[0].diagnosis, std::nullopt);
    // The unknown build cannot be compared later, so the older fingerprint stays in place instead
    // of being replaced.
    EXPECT_EQ(history.fingerprint("accessibility"), "signed:OLD:x");

    // The same snapshot under a known build overwrites the old fingerprint.
    result = PermissionAdvisor::annotate(snapshot, signedBuild, history, {});
    EXPECT_EQ(defaults.stringValue("permissionGrantFingerprint.accessibility"),
              "signed:TEAM1:com.zentrova.app");
    // Notifications are granted in the snapshot yet leave no record, matching the rule that they
    // are never diagnosed. Automation is left out because notNeeded is not a grant.
    EXPECT_FALSE(defaults.hasValue("permissionGrantFingerprint.notifications"));
    EXPECT_FALSE(defaults.hasValue("permissionGrantFingerprint.automation"));
    // An opened settings id without a matching item adds nothing: annotate works on the items it
    // is given.
    EXPECT_EQ(PermissionAdvisor::annotate({}, signedBuild, history, {"accessibility"}), PermissionSnapshot{});
}

TEST(PermissionDiagnosisTest, MessagesDoNotDependOnTheIdentity) {
    // Both relaunch diagnoses share one text, and the differing identities on the two sides show
    // that the build does not alter it.
    EXPECT_EQ(PermissionAdvisor::message(D::relaunchRequired, signedBuild),
              PermissionAdvisor::message(D::maybeRelaunch, adHoc("x")));
    EXPECT_NE(PermissionAdvisor::message(D::staleGrant, signedBuild),
              PermissionAdvisor::message(D::unverifiable, signedBuild));
}

} // namespace permission_diagnosis_test
