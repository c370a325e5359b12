#pragma once
// What the composition root gives every model, for a test's model: the process's own main queue,
// clock, sleeper, pool, store provider and relay session, where the test gave none of its own.

#include "app/ZentrovaModelParts.hpp"
#include "app/tests/SystemProcessListing.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Diagnostics/PeltoDiagnostics.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/MainQueue.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "platform/runtime/TransferBootClock.hpp"
#include "store/Conversation/KXStoreProvider.hpp"

namespace zentrova::app::testsupport {

inline void fillPlatformParts(ZentrovaModelParts& parts) {
    if (parts.mainQueue == nullptr)
        parts.mainQueue = &platform::MainQueue::shared();
    if (!parts.clock)
        parts.clock = std::shared_ptr<const platform::Clock>(&platform::SystemClock::shared(),
                                                             [](const platform::Clock*) {});
    if (!parts.sleeper)
        parts.sleeper =
            std::shared_ptr<platform::Sleeper>(&platform::SystemSleeper::shared(), [](platform::Sleeper*) {});
    if (!parts.pool)
        parts.pool = platform::Runtime::pool();
    if (!parts.systemClock)
        parts.systemClock = std::shared_ptr<const platform::Clock>(&platform::SystemClock::shared(),
                                                                   [](const platform::Clock*) {});
    if (!parts.systemSleeper)
        parts.systemSleeper =
            std::shared_ptr<platform::Sleeper>(&platform::SystemSleeper::shared(), [](platform::Sleeper*) {});
    if (!parts.transferClock)
        parts.transferClock = std::shared_ptr<const platform::Clock>(&platform::TransferBootClock::shared(),
                                                                     [](const platform::Clock*) {});
    if (parts.storeProvider == nullptr)
        parts.storeProvider = &store::KXStoreProvider::shared();
    if (!parts.relaySession)
        parts.relaySession = kit::PeltoAPI::defaultSession();
    if (parts.diagnostics == nullptr)
        parts.diagnostics = &kit::PeltoDiagnostics::shared();
    if (!parts.processListing)
        parts.processListing = systemProcessListing();
}

} // namespace zentrova::app::testsupport
