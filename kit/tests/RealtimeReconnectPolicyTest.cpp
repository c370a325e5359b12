/*
 * Checks which decision the reconnect policy gives for a trigger and the state and age of the
 * connection. One table pairs both inputs with the wanted decision, and a single loop hands the
 * rows to decide(). The ages are literal durations in the rows, so a limit can be hit exactly
 * without waiting for time to pass.
 */
#include "kit/Realtime/RealtimeReconnectPolicy.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using namespace std::chrono_literals;

TEST(RealtimeReconnectPolicyTest, DecisionTable) {
    using C = ReconnectConnection;
    using T = ReconnectTrigger;
    using D = ReconnectDecision;
    struct Case {
        T trigger;
        C connection;
        D expected;
    };
    // Neighbouring rows pin the limits from both sides. A restored path is ignored at 4s and
    // probed at 5s, self-heal is ignored at 4900ms and reconnects at 5s, and one failed liveness
    // probe asks for another while two reconnect.
    const Case cases[] = {
        {T::userRequest(), C::disconnected(), D::reconnectNow},
        {T::selfHeal(), C::connecting(1s), D::ignore},
        {T::selfHeal(), C::connecting(2s), D::reconnectNow},
        {T::livenessFailed(2), C::connected(1s), D::reconnectNow},
        {T::livenessFailed(1), C::connected(1s), D::probeFirst},
        {T::foreground(30s), C::connected(4900ms), D::ignore},
        {T::foreground(30s), C::connected(60s), D::probeFirst},
        {T::foreground(10s), C::connected(60s), D::ignore},
        {T::foreground(8s), C::connected(60s), D::ignore},
        {T::networkPathRestored(), C::connected(4s), D::ignore},
        {T::networkPathRestored(), C::connected(5s), D::probeFirst},
        {T::sendRecovery(), C::connected(6s), D::probeFirst},
        {T::selfHeal(), C::connected(4900ms), D::ignore},
        {T::selfHeal(), C::connected(5s), D::reconnectNow},
        {T::userRequest(), C::connected(1s), D::ignore},
        {T::userRequest(), C::connected(2s), D::probeFirst},
        {T::userRequest(), C::connected(1h), D::probeFirst},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RealtimeReconnectPolicy::decide(c.trigger, c.connection), c.expected)
            << c.trigger.name() << " at " << c.connection.age.count() << " ns";
    EXPECT_EQ(T::livenessFailed(1).name(), "liveness");
    EXPECT_EQ(T::networkPathRestored().name(), "network-path");
}
