/*
 * Decides why a permission that looks switched on may still not hold, by comparing the running
 * build's fingerprint with the one remembered when the permission was last seen granted. The
 * annotating step takes a probed snapshot, records or looks up fingerprints through the history,
 * and writes a diagnosis into each item it covers. The history keeps its entries in the defaults
 * store, so what one pass records is what later passes compare against. A separate step turns a
 * diagnosis into the sentence to show.
 */
#include "app/System/PermissionDiagnosis.hpp"

#include "app/Localization/AppResources.hpp"
#include "app/System/PermissionModel.hpp"
#include "platform/DefaultsStore.hpp"

namespace zentrova::app {

std::string CodeIdentity::rawValue(Kind kind) {
    switch (kind) {
    case Kind::adHoc:
        return "adHoc";
    case Kind::signed_:
        return "signed";
    case Kind::unsigned_:
        return "unsigned";
    case Kind::unknown:
        break;
    }
    return "unknown";
}

// Searches by rawValue() so the two directions cannot drift apart, but a new Kind must also be
// added to this list. The text "unknown" gives Kind::unknown, while unrecognised text gives no
// value.
std::optional<CodeIdentity::Kind> CodeIdentity::kindFromRawValue(std::string_view raw) {
    for (Kind kind : {Kind::adHoc, Kind::signed_, Kind::unsigned_, Kind::unknown})
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

CodeIdentity CodeIdentity::current() {
    return CodeIdentity{Kind::unsigned_, std::nullopt, std::nullopt, std::nullopt};
}

// The ad hoc form includes the code hash, so a rebuild with different code changes it; the signed
// form leaves the hash out and survives updates under the same team and identifier.
std::string CodeIdentity::fingerprint() const {
    auto part = [](const std::optional<std::string>& value) { return value ? *value : std::string("?"); };
    switch (kind) {
    case Kind::adHoc:
        return "adhoc:" + part(identifier) + ":" + part(cdHash);
    case Kind::signed_:
        return "signed:" + part(teamID) + ":" + part(identifier);
    case Kind::unsigned_:
        return "unsigned";
    case Kind::unknown:
        break;
    }
    return "unknown";
}

std::optional<std::string> PermissionGrantHistory::fingerprint(const std::string& itemID) const {
    return defaults_.stringValue(std::string(keyPrefix) + itemID);
}

void PermissionGrantHistory::store(const std::string& itemID, const std::string& fingerprint) {
    defaults_.set(std::string(keyPrefix) + itemID, fingerprint);
}

const std::set<std::string>& PermissionAdvisor::diagnosedIDs() {
    static const std::set<std::string> ids = {"fullDiskAccess", "accessibility", "automation"};
    return ids;
}

// The order of the branches is the priority of the diagnoses. With "signed:T1:app" stored and
// "signed:T2:app" running, a denied item becomes staleGrant even if its settings were opened.
PermissionSnapshot PermissionAdvisor::annotate(PermissionSnapshot snapshot, const CodeIdentity& identity,
                                               PermissionGrantHistory& history,
                                               const std::set<std::string>& openedSettingsFor) {
    const bool identityKnown = identity.kind != CodeIdentity::Kind::unknown;
    for (auto& item : snapshot.items) {
        if (!diagnosedIDs().contains(item.id))
            continue;
        if (isInForce(item.state)) {
            // Only a real grant is recorded: notNeeded is in force too, but proves nothing about
            // this build. An unknown identity must not overwrite a useful earlier fingerprint.
            if (item.state == PermissionState::granted && identityKnown)
                history.store(item.id, identity.fingerprint());
            item.diagnosis.reset();
            continue;
        }
        const auto stored = history.fingerprint(item.id);
        // An absent childProcessCanRead compares unequal to true, so a child check that never ran
        // does not count as evidence.
        if (item.id == "fullDiskAccess" && item.childProcessCanRead == true)
            item.diagnosis = PermissionDiagnosis::relaunchRequired;
        else if (stored && identityKnown && *stored != identity.fingerprint())
            item.diagnosis = PermissionDiagnosis::staleGrant;
        else if (openedSettingsFor.contains(item.id))
            item.diagnosis = identity.kind == CodeIdentity::Kind::adHoc ? PermissionDiagnosis::staleGrant
                                                                        : PermissionDiagnosis::maybeRelaunch;
        else if (item.state == PermissionState::unknown)
            item.diagnosis = PermissionDiagnosis::unverifiable;
        else
            item.diagnosis.reset();
    }
    return snapshot;
}

std::string PermissionAdvisor::message(PermissionDiagnosis diagnosis, const CodeIdentity&) {
    switch (diagnosis) {
    case PermissionDiagnosis::relaunchRequired:
    case PermissionDiagnosis::maybeRelaunch:
        return AppResources::tr("已开启但还没生效，请重新打开 Zentrova");
    case PermissionDiagnosis::staleGrant:
        return AppResources::tr("更新后授权需要重新确认，请在系统的权限设置里先关掉再打开 Zentrova");
    case PermissionDiagnosis::unverifiable:
        break;
    }
    return AppResources::tr("暂时无法确认，请点 重新检查");
}

} // namespace zentrova::app
