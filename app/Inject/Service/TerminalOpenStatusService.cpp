#include "app/Inject/Service/TerminalOpenStatusService.hpp"

#include "app/Inject/Injector/TerminalInjector.hpp"
#include "app/Sessions/ClaudeSessionRegistry.hpp"
#include "app/Sessions/MirrorStateStore.hpp"
#include "app/Sessions/ProcessTableInspector.hpp"
#include "domain/Security/FileLocationGuard.hpp"
#include "kit/API/PeltoAPI.hpp"
#include "kit/Crypto/Base64Coding.hpp"
#include "kit/Inject/TerminalInjectCodec.hpp"
#include "platform/Files.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/Sleeper.hpp"

#include <map>
#include <set>
#include <stdexcept>

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zentrova::app {

using kit::TerminalInjectState;
using kit::TerminalOpenSession;
using kit::TerminalOpenState;
using platform::Async;

namespace {

platform::Executor baseExecutor(const TerminalOpenStatusService::Configuration& c) {
    if (!c.executor)
        throw std::invalid_argument("TerminalOpenStatusService needs an executor");
    if (c.clock == nullptr)
        throw std::invalid_argument("TerminalOpenStatusService needs a clock");
    if (!c.sleeper)
        throw std::invalid_argument("TerminalOpenStatusService needs a sleeper");
    return platform::Runtime::makeStrand(*c.executor);
}

std::int64_t millisecondsSince1970(std::chrono::system_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
}

/// The session map of the mirror's state file; empty when it is missing, unreadable, undecodable or of
/// another version.
std::map<std::string, MirrorSessionState> mirroredSessions(const MirrorStateStore& store) {
    std::optional<std::string> bytes;
    try {
        bytes = platform::Files::read(store.fileURL());
    } catch (const std::exception&) {
        return {};
    }
    if (!bytes)
        return {};
    return MirrorState::load(*bytes).sessions;
}

} // namespace

std::shared_ptr<TerminalOpenStatusService> TerminalOpenStatusService::make(Configuration configuration) {
    return std::shared_ptr<TerminalOpenStatusService>(
        new TerminalOpenStatusService(std::move(configuration)));
}

TerminalOpenStatusService::TerminalOpenStatusService(Configuration c)
    : platform::Actor(baseExecutor(c))
    , injector_(std::move(c.injector))
    , registry_(std::move(c.registry))
    , transportFactory_(std::move(c.transportFactory))
    , contextProvider_(std::move(c.context))
    , mirrorEnabled_(std::move(c.mirrorEnabled))
    , injectEnabled_(std::move(c.injectEnabled))
    , stateDirectory_(std::move(c.stateDirectory))
    , clock_(c.clock)
    , sleeper_(c.sleeper) {
    const std::filesystem::path home = domain::FileLocationGuard::readOnlyHomeURL();
    if (!registry_)
        registry_ = std::make_shared<ClaudeSessionRegistry>(home / ".claude" / "sessions",
                                                            std::make_shared<ProcessTableInspector>());
}

TerminalOpenStatusService::~TerminalOpenStatusService() {
    loop_.cancel();
}

Async<void> TerminalOpenStatusService::start() {
    return isolated([this]() -> Async<void> {
        assertOnStrand();
        if (loop_.isValid() && !loop_.isFinished())
            co_return;
        std::weak_ptr<TerminalOpenStatusService> weak = weak_from_this();
        auto sleeper = sleeper_;
        loop_ = platform::Runtime::spawn(strand(), [weak, sleeper] { return loop(weak, sleeper); });
    });
}

Async<void> TerminalOpenStatusService::stop() {
    return isolated([this]() -> Async<void> {
        assertOnStrand();
        loop_.cancel();
        loop_ = {};
        co_return;
    });
}

Async<bool> TerminalOpenStatusService::tick() {
    return isolated<bool>([this]() -> Async<bool> { co_return co_await tickOnStrand(); });
}

Async<bool> TerminalOpenStatusService::isRunning() {
    return isolated<bool>([this]() -> Async<bool> {
        assertOnStrand();
        co_return loop_.isValid() && !loop_.isFinished();
    });
}

Async<void> TerminalOpenStatusService::loop(std::weak_ptr<TerminalOpenStatusService> weak,
                                            std::shared_ptr<platform::Sleeper> sleeper) {
    for (;;) {
        try {
            auto check = platform::throwIfCancelled();
            co_await std::move(check);
        } catch (...) {
            co_return;
        }
        {
            auto self = weak.lock();
            if (!self)
                co_return;
            try {
                auto pass = self->tickOnStrand();
                co_await std::move(pass);
            } catch (...) {
                // A pass fails only by cancellation; the check above ends the loop.
            }
        }
        try {
            auto sleep = sleeper->sleep(passInterval);
            co_await std::move(sleep);
        } catch (...) {
            // A sleep cut short only brings the next pass forward; the check above ends the loop.
        }
    }
}

TerminalOpenStatusService::Classification TerminalOpenStatusService::classify(const TerminalObservation& o) {
    Classification c;
    switch (o.state) {
    case TerminalInjectState::idle:
    case TerminalInjectState::draft:
        c.state = TerminalOpenState::idle;
        break;
    case TerminalInjectState::busy:
        c.state = TerminalOpenState::busy;
        break;
    case TerminalInjectState::waitingApproval:
        c.state = TerminalOpenState::approval;
        break;
    case TerminalInjectState::unsupportedDialog:
    case TerminalInjectState::notAttached:
    case TerminalInjectState::shell:
    case TerminalInjectState::unsupported:
    case TerminalInjectState::unknown:
        c.state = TerminalOpenState::unknown;
        break;
    }
    c.injectable = o.tty.has_value() && o.state != TerminalInjectState::notAttached &&
                   o.state != TerminalInjectState::unsupported && o.state != TerminalInjectState::unknown;
    return c;
}

std::string TerminalOpenStatusService::identity(const UsageAccountContext& context) {
    return context.serverURL.string() + "|" + kit::Base64Coding::encode(context.contentPublicKey) + "|" +
           context.machineId;
}

Async<bool> TerminalOpenStatusService::tickOnStrand() {
    assertOnStrand();
    if (!mirrorEnabled_ || !mirrorEnabled_())
        co_return false;
    std::optional<UsageAccountContext> context = contextProvider_ ? contextProvider_() : std::nullopt;
    if (!context || context->machineId.empty())
        co_return false;

    const std::string id = identity(*context);
    if (publishedIdentity_ != id) {
        hasPublished_ = false;
        version_.reset();
        published_.clear();
        lastPut_.reset();
    }
    if (lastPut_ && clock_->now() - *lastPut_ < passInterval)
        co_return false;

    const std::int64_t stamp = millisecondsSince1970(clock_->now());
    std::vector<TerminalOpenSession> list = co_await entries(*context, stamp);
    if (hasPublished_ && list == published_)
        co_return false;
    const bool written = co_await put(list, *context, stamp);
    if (written) {
        published_ = std::move(list);
        hasPublished_ = true;
        publishedIdentity_ = id;
    }
    co_return written;
}

Async<std::vector<TerminalOpenSession>> TerminalOpenStatusService::entries(const UsageAccountContext& context,
                                                                           std::int64_t stamp) {
    assertOnStrand();
    const MirrorStateStore store{stateDirectory_, context.contentPublicKey, context.serverURL.string()};
    const std::optional<std::set<std::string>> running = registry_->runningSessionIds();
    const bool observe = injector_ && injectEnabled_ && injectEnabled_();

    std::map<std::string, const TerminalOpenSession*> previous;
    for (const auto& entry : published_)
        previous.emplace(entry.sessionId, &entry);

    // The map is ordered by the Claude Code session id, which orders the list.
    std::vector<TerminalOpenSession> list;
    for (const auto& [sessionId, entry] : mirroredSessions(store)) {
        if (entry.managed || entry.ended || !entry.peltoSessionId)
            continue;
        TerminalOpenSession item;
        item.sessionId = *entry.peltoSessionId;
        item.open = running && running->contains(sessionId);
        if (item.open && observe && entry.path) {
            TerminalInjectTarget target{sessionId, *entry.path, TerminalAgent::claude(), std::nullopt};
            auto looking = injector_->observe(std::move(target));
            const TerminalObservation observation = co_await std::move(looking);
            const Classification c = classify(observation);
            item.state = c.state;
            item.injectable = c.injectable;
        }
        auto before = previous.find(item.sessionId);
        item.updatedAt = before != previous.end() && before->second->open == item.open &&
                                 before->second->injectable == item.injectable &&
                                 before->second->state == item.state
                             ? before->second->updatedAt
                             : stamp;
        list.push_back(std::move(item));
    }
    co_return list;
}

Async<bool> TerminalOpenStatusService::put(std::vector<TerminalOpenSession> sessions,
                                           UsageAccountContext context, std::int64_t stamp) {
    assertOnStrand();
    std::string sealed;
    try {
        sealed = kit::TerminalInjectCodec::sealOpenSessions(
            kit::TerminalOpenSessions(std::move(sessions), stamp), context.contentPublicKey);
    } catch (const std::exception&) {
        co_return false;
    }
    const std::shared_ptr<kit::UsageKeyValueTransport> transport = transportFactory_(context);
    if (!transport)
        co_return false;
    const std::string key = kit::TerminalOpen::key(context.machineId);
    lastPut_ = clock_->now();

    try {
        std::int64_t expected = -1;
        if (version_) {
            expected = *version_;
        } else {
            auto reading = transport->get(key);
            const std::optional<kit::KeyValueEntry> entry = co_await std::move(reading);
            expected = entry ? entry->version : -1;
        }
        for (int write = 1;; ++write) {
            auto writing = transport->put(key, sealed, expected);
            const kit::KeyValuePutResult result = co_await std::move(writing);
            if (result.isWritten()) {
                version_ = result.version;
                co_return true;
            }
            if (write >= maxWrites)
                co_return false;
            if (result.current) {
                expected = *result.current;
                continue;
            }
            // The relay named no version: read it, and once more when that read fails or finds nothing.
            std::optional<kit::KeyValueEntry> entry;
            bool readFailed = false;
            try {
                auto reread = transport->get(key);
                entry = co_await std::move(reread);
            } catch (const std::exception&) {
                readFailed = true;
            }
            if (readFailed || !entry) {
                auto again = transport->get(key);
                entry = co_await std::move(again);
            }
            expected = entry ? entry->version : -1;
        }
    } catch (const std::exception&) {
        co_return false;
    }
}

} // namespace zentrova::app
