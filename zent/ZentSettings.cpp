/*
 * Reads the notification and approval settings from JSON; only the approval setting is also
 * written back.
 */
#include "zent/ZentSettings.hpp"

#include "domain/Zent/ZentWire.hpp"

namespace zentrova::zent {

using platform::Json;
namespace w = domain::zentwire;

ZentNotifyState ZentNotifyState::decode(const Json& j) {
    w::requireObject(j, "notification setting");
    // changed and appliesTo may be missing, so one decoder serves both the get and the set answer.
    return {w::assistant(j), w::requiredBool(j, "enabled"), w::optionalBool(j, "changed"),
            w::optionalString(j, "appliesTo")};
}

ZentApprovalsInfo ZentApprovalsInfo::decode(const Json& j) {
    w::requireObject(j, "approval setting");
    // Both keys use the same name table, so mode and allowed accept the same words.
    return {w::requiredEnum(j, "mode", zentApprovalsModeNames),
            w::requiredEnumList(j, "allowed", zentApprovalsModeNames)};
}

Json ZentApprovalsInfo::encode() const {
    Json list = Json::array();
    for (auto value : allowed)
        list.push_back(zentApprovalsModeNames.name(value));
    return Json{{"mode", zentApprovalsModeNames.name(mode)}, {"allowed", std::move(list)}};
}

} // namespace zentrova::zent
