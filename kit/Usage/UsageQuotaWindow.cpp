/*
 * Converts a quota window to and from JSON and works out the share left from the share used. Both
 * directions name the same members, so a new field has to be added to decode and encode alike or
 * it is lost on a round trip. decode applies no range check of its own to the used share; that
 * test waits in remainingPercent.
 */
#include "kit/Usage/UsageQuotaWindow.hpp"

#include "kit/Usage/UsageJsonFields.hpp"

namespace zentrova::kit {

using namespace usagejson;

std::optional<double> UsageQuotaWindow::remainingPercent() const {
    // The presence test has to come first, since the later ones read the value. Both bounds are
    // inclusive: 0 leaves 100 and 100 leaves 0, while 100.5 or -1 gives nothing instead of a
    // clamped figure.
    if (!usedPercent || !std::isfinite(*usedPercent) || *usedPercent > 100 || *usedPercent < 0)
        return std::nullopt;
    return 100 - *usedPercent;
}

UsageQuotaWindow UsageQuotaWindow::decode(const Json& j) {
    json::requireObject(j, "quota window");
    auto id = json::tolerantString(j, "id");
    // missing() has to leave by throwing, because the id is dereferenced below without another
    // test.
    if (!id)
        missing("id", "window without id");
    UsageQuotaWindow w;
    w.id = std::move(*id);
    w.usedPercent = json::tolerantDouble(j, "usedPercent");
    w.windowMinutes = json::tolerantInt(j, "windowMinutes");
    w.resetsAt = tolerantDate(j, "resetsAt");
    w.status = tolerantEnum(j, "status", usageWindowStatusNames, UsageWindowStatus::unknown);
    w.statusDerived = json::tolerantBool(j, "statusDerived");
    w.planType = json::tolerantString(j, "planType");
    w.observedAt = tolerantDate(j, "observedAt");
    w.source = tolerantRecord<UsageSource>(j, "source");
    w.stale = json::tolerantBool(j, "stale");
    w.isPlaceholder = json::tolerantBool(j, "isPlaceholder");
    w.usageKnown = json::tolerantBool(j, "usageKnown");
    w.accountRef = json::tolerantString(j, "accountRef");
    w.expectedUsedPercent = json::tolerantDouble(j, "expectedUsedPercent");
    w.deltaPercent = json::tolerantDouble(j, "deltaPercent");
    w.etaSeconds = json::tolerantDouble(j, "etaSeconds");
    w.willLastToReset = json::tolerantBool(j, "willLastToReset");
    w.paceConfidence = tolerantEnum(j, "paceConfidence", usagePaceConfidenceNames, UsagePaceConfidence::low);
    return w;
}

Json UsageQuotaWindow::encode() const {
    // The id is written directly, as the one field that is not optional and the one decode cannot
    // do without.
    Json j = {{"id", id}};
    putNumber(j, "usedPercent", usedPercent);
    put(j, "windowMinutes", windowMinutes);
    putDate(j, "resetsAt", resetsAt);
    putEnum(j, "status", status, usageWindowStatusNames);
    put(j, "statusDerived", statusDerived);
    put(j, "planType", planType);
    putDate(j, "observedAt", observedAt);
    putRecord(j, "source", source);
    put(j, "stale", stale);
    put(j, "isPlaceholder", isPlaceholder);
    put(j, "usageKnown", usageKnown);
    put(j, "accountRef", accountRef);
    putNumber(j, "expectedUsedPercent", expectedUsedPercent);
    putNumber(j, "deltaPercent", deltaPercent);
    putNumber(j, "etaSeconds", etaSeconds);
    put(j, "willLastToReset", willLastToReset);
    putEnum(j, "paceConfidence", paceConfidence, usagePaceConfidenceNames);
    return j;
}

} // namespace zentrova::kit
