// The capability document, the bridge table of direct sessions and their bridge key documents.

// g++ 12 misreads asio's coroutine frame allocator here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Inject/Service/SystemTerminalBridgeScanner.hpp"
#include "app/Inject/Service/TerminalInjectService.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Inject/TerminalBridgeKey.hpp"
#include "kit/Inject/TerminalInject.hpp"
#include "kit/Inject/TerminalInjectCapability.hpp"
#include "kit/Inject/TerminalInjectCodec.hpp"
#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "platform/runtime/Cancellation.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <algorithm>

namespace zentrova::app {

using platform::Async;
using namespace boost::asio::experimental::awaitable_operators;

namespace {

/// A duration as seconds, the unit the bridge entries keep their times in.
double secondsOf(std::chrono::duration<double> duration) {
    return duration.count();
}

} // namespace

Async<void> TerminalInjectService::publishCapability(bool enabled) {
    return isolated([this, enabled]() -> Async<void> {
        assertOnStrand();
        auto publishing = publishCapabilityOnStrand(enabled);
        co_await std::move(publishing);
    });
}

Async<void> TerminalInjectService::publishCapabilityOnStrand(bool enabled) {
    assertOnStrand();
    const auto context = contextProvider_ ? contextProvider_() : std::nullopt;
    if (!context || context->machineId.empty())
        co_return;
    const auto identity = context->serverURL.string() + "|" +
                          kit::Base64Coding::encode(context->contentPublicKey) + "|" + context->machineId;
    if (publishedCapability_ && publishedCapability_->identity == identity &&
        publishedCapability_->enabled == enabled && now() - publishedCapability_->at < capabilityGap)
        co_return;
    if (!transportFactory_)
        co_return;
    const auto transport = transportFactory_(*context);
    if (!transport)
        co_return;
    const auto key = kit::TerminalInject::capabilityKey(context->machineId);
    bool handoff = false;
    if (handoffCommandProvider_)
        if (const auto command = handoffCommandProvider_())
            handoff = command->isSafe();
    const kit::TerminalInjectCapability capability(enabled, nowMs(), handoff, true, true, true, true, true,
                                                   true);
    std::string sealed;
    try {
        sealed = kit::TerminalInjectCodec::sealCapability(capability, context->contentPublicKey);
    } catch (...) {
        co_return;
    }
    std::optional<std::int64_t> expected;
    for (int attempt = 1; attempt <= maxPublishAttempts; ++attempt) {
        if (!expected) {
            try {
                auto read = transport->get(key);
                const auto entry = co_await std::move(read);
                expected = entry ? entry->version : -1;
            } catch (...) {
                co_return;
            }
        }
        kit::KeyValuePutResult result;
        try {
            auto write = transport->put(key, sealed, *expected);
            result = co_await std::move(write);
        } catch (...) {
            co_return;
        }
        if (result.isWritten()) {
            publishedCapability_ = PublishedCapability{identity, enabled, now()};
            co_return;
        }
        expected = result.current;
    }
}

Async<void> TerminalInjectService::refreshBridge(UsageAccountContext, platform::Bytes, Transport) {
    assertOnStrand();
    const auto start = now();
    if (lastBridgeScan_ != WallTime::min() && start - lastBridgeScan_ < bridgeScanGap)
        co_return;
    lastBridgeScan_ = start;
    std::vector<TerminalBridgeScanItem> items;
    if (bridgeScanner_) {
        auto scan = bridgeScanner_->scan();
        items = co_await std::move(scan);
    }
    const auto at = now();
    const double nowSeconds = TerminalInjectHandledStore::secondsSince1970(at);
    std::map<std::string, PinnedProcess> pins;
    std::set<std::string> owned;
    bool changed = false;
    for (const auto& item : items) {
        pins[item.peltoSessionId] = PinnedProcess{std::int32_t(item.pid), item.tty};
        if (item.daemonOwned)
            owned.insert(item.peltoSessionId);
        auto& r = record(item.peltoSessionId);
        if (r.bridge && r.bridge->agentSessionId == item.agentSessionId && r.bridge->cwd == item.cwd &&
            nowSeconds - r.bridge->seenAt <= secondsOf(bridgeConfirmGap))
            continue;
        r.bridge =
            TerminalBridgeEntry{item.peltoSessionId, item.agentSessionId, item.cwd, item.agent, nowSeconds};
        changed = true;
    }
    bool dropped = false;
    for (auto& [id, r] : sessions_)
        if (r.bridge && r.bridge->seenAt < nowSeconds - secondsOf(bridgeStale)) {
            r.bridge.reset();
            dropped = true;
        }
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        auto& r = it->second;
        if (dropped && !r.bridge) {
            // The watchers' and the bridge keys' bookkeeping goes with the session's bridge entry.
            r.announcedChoice.reset();
            r.approvalSeen = 0;
            r.approvalAnnounced = false;
            r.bridgeKeyPublishedAt.reset();
        }
        const auto pin = pins.find(it->first);
        r.pin = pin == pins.end() ? std::nullopt : std::optional(pin->second);
        r.daemonOwnedPush = owned.contains(it->first);
        it = r.empty() ? sessions_.erase(it) : std::next(it);
    }
    if (changed || dropped)
        bridgeStore_.save(bridgeTable());
}

std::vector<std::string> TerminalInjectService::dueBridgeKeys() const {
    std::vector<const SessionState*> entries;
    for (const auto& [id, r] : sessions_)
        if (r.bridge)
            entries.push_back(&r);
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto* a, const auto* b) { return a->bridge->seenAt > b->bridge->seenAt; });
    const auto at = now();
    std::vector<std::string> due;
    for (const auto* r : entries) {
        if (!r->bridgeKeyPublishedAt || at - *r->bridgeKeyPublishedAt >= bridgeKeyRepublish)
            due.push_back(r->bridge->peltoSessionId);
        if (due.size() == bridgeKeysPerPass)
            break;
    }
    return due;
}

Async<bool> TerminalInjectService::publishBridgeKey(std::string sessionId, const UsageAccountContext& context,
                                                    const platform::Bytes& seed, const Transport& transport) {
    const auto dataKey = kit::MirrorSessionWriter::dataKey(seed, context.machineId, "direct|" + sessionId);
    std::string sealed;
    try {
        sealed = kit::TerminalInjectCodec::sealBridgeKey(kit::TerminalBridgeKey(dataKey),
                                                         context.contentPublicKey);
    } catch (...) {
        co_return false;
    }
    const auto key = kit::TerminalInject::bridgeKey(sessionId);
    try {
        auto read = transport->get(key);
        const auto entry = co_await std::move(read);
        auto write = transport->put(key, sealed, entry ? entry->version : -1);
        const auto result = co_await std::move(write);
        co_return result.isWritten();
    } catch (...) {
        co_return false;
    }
}

Async<void> TerminalInjectService::bridgeKeyWorker(std::shared_ptr<std::vector<std::string>> ids,
                                                   std::shared_ptr<std::size_t> next,
                                                   UsageAccountContext context, platform::Bytes seed,
                                                   Transport transport) {
    assertOnStrand();
    while (*next < ids->size()) {
        const auto id = (*ids)[(*next)++];
        auto write = publishBridgeKey(id, context, seed, transport);
        if (co_await std::move(write))
            record(id).bridgeKeyPublishedAt = now();
    }
}

Async<void> TerminalInjectService::publishBridgeKeys(UsageAccountContext context, platform::Bytes seed,
                                                     Transport transport) {
    assertOnStrand();
    auto ids = std::make_shared<std::vector<std::string>>(dueBridgeKeys());
    if (ids->empty())
        co_return;
    auto next = std::make_shared<std::size_t>(0);
    std::function<Async<void>()> worker = [&]() {
        return bridgeKeyWorker(ids, next, context, seed, transport);
    };
    auto all = fanOut(std::min<std::size_t>(ids->size(), bridgeKeysInFlight), std::move(worker));
    co_await std::move(all);
}

} // namespace zentrova::app
