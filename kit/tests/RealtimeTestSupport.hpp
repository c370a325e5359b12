#pragma once
// Stand-ins the realtime client's tests share: the scripted Socket.IO client (testing/) and a
// diagnostics ring of the test's own.

#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "kit/Realtime/PeltoRealtime.hpp"
#include "kit/tests/SystemRealtimeEnvironment.hpp"
#include "platform/Json.hpp"
#include "testing/FakeSocketFactory.hpp"
#include "testing/TestEnvironment.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zentrova::kit::testsupport {

using zentrova::testing::FakeSocketFactory;
using zentrova::testing::FakeSocketIOClient;

/// A diagnostics ring of the test's own, with the count of one kind of realtime event.
class TestDiagnostics {
public:
    TestDiagnostics()
        : ring(dir / "diagnostics.json") {}
    /// How often "realtime." + `event` was recorded with exactly `reason` (as stored, redacted).
    int count(const std::string& event, const std::optional<std::string>& reason) const {
        auto events = ring.events();
        return static_cast<int>(
            std::count_if(events.begin(), events.end(), [&](const PeltoDiagnosticEvent& e) {
                return e.kind == "realtime." + event && e.rawReason == reason;
            }));
    }
    zentrova::testing::TempDir dir{"realtime-diagnostics"};
    PeltoDiagnostics ring;
};

} // namespace zentrova::kit::testsupport
