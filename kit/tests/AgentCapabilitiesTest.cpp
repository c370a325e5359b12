/*
 * Pins the answers of AgentCapabilities for six sync kinds: picker support, starting and approving
 * from a phone, and the approval protocol. The second test follows what a computer reported:
 * MachineSummary::isInstalled answers yes, no or not reported, and isOffered takes an optional
 * bool of that same shape.
 */
#include "kit/Agents/AgentCapabilities.hpp"

#include "kit/Localization/KitResources.hpp"
#include "kit/Sync/MachineSummary.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

TEST(AgentCapabilitiesTest, PickersNotesAndApprovalProtocolsPerKind) {
    using P = AgentPickerSupport;
    struct Case {
        SyncAgent agent;
        P permission, model;
        bool startable, approval;
        AgentApprovalProtocol protocol;
    };
    using S = AgentApprovalProtocol::SessionScope;
    // Starting and approval are separate: openclaw can be started from a phone but not approved
    // there. Only codex has "abort" as its last protocol value, and only claude has both protocol
    // flags set.
    const Case cases[] = {
        {SyncAgent::codex,
         P::catalog,
         P::catalog,
         true,
         true,
         {S::approvedForSession, false, false, "abort"}},
        {SyncAgent::claude, P::catalog, P::catalog, true, true, {S::allowTool, true, true, "denied"}},
        {SyncAgent::kimi,
         P::spawnOnly,
         P::unsupported,
         true,
         true,
         {S::approvedForSession, false, false, "denied"}},
        {SyncAgent::dsh,
         P::sessionReported,
         P::sessionReported,
         true,
         true,
         {S::none, false, false, "denied"}},
        {SyncAgent::openclaw, P::unsupported, P::unsupported, true, false, {S::none, false, false, "denied"}},
        {SyncAgent::unknown, P::unsupported, P::unsupported, false, false, {S::none, false, false, "denied"}},
    };
    for (const auto& c : cases) {
        const auto name = syncAgentWire.name(c.agent);
        EXPECT_EQ(AgentCapabilities::picker(c.agent, AgentPickerKind::permission), c.permission) << name;
        EXPECT_EQ(AgentCapabilities::picker(c.agent, AgentPickerKind::model), c.model) << name;
        // Effort has no column of its own, because its support equals that of the model picker in
        // each of these rows. A kind where the two differ would need a new column.
        EXPECT_EQ(AgentCapabilities::picker(c.agent, AgentPickerKind::effort), c.model) << name;
        EXPECT_EQ(AgentCapabilities::isPhoneStartable(c.agent), c.startable) << name;
        EXPECT_EQ(AgentCapabilities::supportsPhoneApproval(c.agent), c.approval) << name;
        EXPECT_EQ(AgentCapabilities::approvalProtocol(c.agent), c.protocol) << name;
    }
    EXPECT_EQ(AgentCapabilities::unsupportedNote(SyncAgent::unknown, AgentPickerKind::model),
              KitResources::tr("不支持"));
    // The note depends on the reason: this one says that the choice exists only when a task is
    // created, the one above just says unsupported.
    EXPECT_EQ(AgentCapabilities::unsupportedNote(SyncAgent::hermes, AgentPickerKind::permission),
              KitResources::tr("不支持（只能在新建任务时选择）"));
    // The table gives dsh a sessionReported model picker, so there is nothing to explain and no
    // note.
    EXPECT_FALSE(AgentCapabilities::unsupportedNote(SyncAgent::dsh, AgentPickerKind::model));
    EXPECT_EQ(AgentCapabilities::displayName(SyncAgent::unknown), KitResources::tr("智能体"));
}

TEST(AgentCapabilitiesTest, OfferedAndInstalledFollowWhatTheComputerReported) {
    // Without a report the kind decides: claude is offered and kimi is not. A report, true or
    // false, overrides that.
    EXPECT_TRUE(AgentCapabilities::isOffered(SyncAgent::claude, std::nullopt));
    EXPECT_FALSE(AgentCapabilities::isOffered(SyncAgent::kimi, std::nullopt));
    EXPECT_FALSE(AgentCapabilities::isOffered(SyncAgent::claude, false));
    EXPECT_FALSE(AgentCapabilities::isOffered(SyncAgent::kimi, false));
    EXPECT_TRUE(AgentCapabilities::isOffered(SyncAgent::kimi, true));

    MachineSummary summary;
    // Nothing reported must stay distinct from false, because isOffered treats the two
    // differently.
    EXPECT_EQ(summary.isInstalled(SyncAgent::dsh), std::nullopt);
    // codex has a field of its own, while dsh is found by name in the map; hermes is in neither
    // and stays unreported.
    summary.codexAvailable = false;
    summary.agentAvailability = std::map<std::string, bool>{{"dsh", true}};
    EXPECT_EQ(summary.isInstalled(SyncAgent::codex), false);
    EXPECT_EQ(summary.isInstalled(SyncAgent::dsh), true);
    EXPECT_EQ(summary.isInstalled(SyncAgent::hermes), std::nullopt);
    EXPECT_EQ(summary.isInstalled(SyncAgent::unknown), std::nullopt);
}

} // namespace
} // namespace zentrova::kit
