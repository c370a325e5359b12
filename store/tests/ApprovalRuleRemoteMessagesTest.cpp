/*
 * Checks the messages exchanged with the computer that holds the rules, and their conversion to
 * and from local types. Proposals and stored rows become create requests, whose JSON uses
 * camelCase keys. Rules that come back use snake_case keys and are decoded, then turned into
 * database rows with record(). No store object, database or connection is involved.
 */
#include "platform/Json.hpp"
#include "store/Approvals/ApprovalRuleStore.hpp"

#include <gtest/gtest.h>

namespace {

using zentrova::db::ApprovalRuleMatchKind;
using zentrova::db::ApprovalRuleRiskCap;
using zentrova::db::ApprovalRuleScope;
using zentrova::platform::Json;
using namespace zentrova::store;

TEST(ApprovalRuleRemoteMessages, CreateRequestsFromProposalsAndRows) {
    // Both ids are set on purpose: with the machine scope, the expected JSON holds machineId and
    // no conversationId. The description stays local and is left out as well.
    ApprovalRuleProposal p{.scope = ApprovalRuleScope::machineAgent,
                           .conversationID = "c-1",
                           .machineID = "m-1",
                           .agentID = "codex",
                           .tool = "Edit",
                           .matchKind = ApprovalRuleMatchKind::pathPrefix,
                           .matchValue = "/w",
                           .riskCap = ApprovalRuleRiskCap::caution,
                           .sourceApprovalID = "ap",
                           .description = "not sent"};
    Json json = ApprovalRuleStore::request(p, "dev");
    EXPECT_EQ(json, Json::parse(R"({"scope":"machine_agent","machineId":"m-1","agentId":"codex","tool":"Edit",
        "matchKind":"path_prefix","matchValue":"/w","riskCap":"caution","sourceApprovalId":"ap",
        "originDeviceId":"dev"})"));

    // Optional fields without a value are omitted instead of written as null, and reading the
    // short form back gives an equal request.
    ApprovalRuleCreateRequest bare{
        .scope = "conversation", .tool = "Read", .matchKind = "tool", .riskCap = "low"};
    EXPECT_EQ(Json(bare),
              Json::parse(R"({"scope":"conversation","tool":"Read","matchKind":"tool","riskCap":"low"})"));
    EXPECT_EQ(Json(bare).get<ApprovalRuleCreateRequest>(), bare);

    // A stored row brings its own expiry and origin device, while for a proposal the device is
    // passed in separately.
    zentrova::db::ApprovalRule row;
    row.conversationID = "c-9";
    row.machineID = "m-9";
    row.tool = "Read";
    row.expiresMs = 77;
    row.originDeviceID = "dev-9";
    auto fromRow = ApprovalRuleStore::request(row);
    EXPECT_EQ(fromRow.conversationId, "c-9");
    EXPECT_EQ(fromRow.expiresMs, 77);
    EXPECT_EQ(fromRow.originDeviceId, "dev-9");
}

// Null for an optional field reads as absent, and unknown keys are ignored. A missing required
// field or one of the wrong type throws, so a damaged answer cannot turn into a rule with default
// values.
TEST(ApprovalRuleRemoteMessages, RemoteRulesDecodeStrictlyAndBecomeRows) {
    auto json =
        Json::parse(R"({"rule_id":"r","scope":"conversation","conversation_id":"remote-c","tool":"Bash",
        "match_kind":"command_prefix","match_value":"ls","risk_cap":"low","expires_ms":null,"used_count":3,
        "created_ms":1,"updated_ms":2,"description":"dropped","extra":true})");
    auto rule = json.get<ApprovalRuleRemoteRule>();
    EXPECT_EQ(rule.expires_ms, std::nullopt);
    EXPECT_EQ(Json(rule).get<ApprovalRuleRemoteRule>(), rule);
    auto missing = json;
    missing.erase("used_count");
    EXPECT_ANY_THROW(missing.get<ApprovalRuleRemoteRule>());
    auto wrongType = json;
    wrongType["tool"] = 5;
    EXPECT_ANY_THROW(wrongType.get<ApprovalRuleRemoteRule>());

    // The local conversation id passed in replaces the remote one; without it the remote id is
    // kept, as checked below. The new row starts at rev 0 with no origin device.
    auto row = rule.record("local-c");
    EXPECT_EQ(row.conversationID, "local-c");
    EXPECT_EQ(row.riskCap, ApprovalRuleRiskCap::low);
    EXPECT_EQ(row.matchKind, ApprovalRuleMatchKind::commandPrefix);
    EXPECT_EQ(row.v, 1);
    EXPECT_EQ(row.rev, 0);
    EXPECT_EQ(row.originDeviceID, std::nullopt);
    EXPECT_EQ(rule.record(std::nullopt).conversationID, "remote-c");

    // Words are compared exactly, so "LOW" and "Machine_Agent" are as unknown as "prefix". Each
    // falls back to a fixed value: caution, conversation and tool.
    rule.risk_cap = "LOW";
    rule.scope = "Machine_Agent";
    rule.match_kind = "prefix";
    row = rule.record(std::nullopt);
    EXPECT_EQ(row.riskCap, ApprovalRuleRiskCap::caution);
    EXPECT_EQ(row.scope, ApprovalRuleScope::conversation);
    EXPECT_EQ(row.matchKind, ApprovalRuleMatchKind::tool);
    // A machine rule belongs to no conversation, so even an id passed in explicitly is dropped.
    rule.scope = "machine_agent";
    EXPECT_EQ(rule.record("local-c").conversationID, std::nullopt);
}

} // namespace
