#include "kit/Realtime/RealtimeReconnectPolicy.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;

TEST(RealtimeReconnectPolicyTest, DecisionTable) {
    using C = ReconnectConnection;
    using T = ReconnectTrigger;
    using D = ReconnectDecision;
    struct Case {
        T trigger;
        C connection;
        D expected;
    };
    const Case cases[] = {
        {T::userRequest(), C::disconnected(), D::reconnectNow},
        {T::selfHeal(), C::connecting(1), D::ignore},
        {T::selfHeal(), C::connecting(2), D::reconnectNow},
        {T::livenessFailed(2), C::connected(1), D::reconnectNow},
        {T::livenessFailed(1), C::connected(1), D::probeFirst},
        {T::foreground(30), C::connected(4.9), D::ignore},
        {T::foreground(30), C::connected(60), D::probeFirst},
        {T::foreground(10), C::connected(60), D::ignore},
        {T::foreground(8), C::connected(60), D::ignore},
        {T::networkPathRestored(), C::connected(4), D::ignore},
        {T::networkPathRestored(), C::connected(5), D::probeFirst},
        {T::sendRecovery(), C::connected(6), D::probeFirst},
        {T::selfHeal(), C::connected(4.9), D::ignore},
        {T::selfHeal(), C::connected(5), D::reconnectNow},
        {T::userRequest(), C::connected(1), D::ignore},
        {T::userRequest(), C::connected(2), D::probeFirst},
        {T::userRequest(), C::connected(3600), D::probeFirst},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RealtimeReconnectPolicy::decide(c.trigger, c.connection), c.expected)
            << c.trigger.name() << " at " << c.connection.ageSeconds;
    EXPECT_EQ(T::livenessFailed(1).name(), "liveness");
    EXPECT_EQ(T::networkPathRestored().name(), "network-path");
}
