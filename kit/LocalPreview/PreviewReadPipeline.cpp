#include "kit/LocalPreview/PreviewReadPipeline.hpp"

#include "kit/LocalPreview/FileRangeError.hpp"
#include "kit/LocalPreview/PreviewErrorClass.hpp"
#include "kit/LocalPreview/PreviewPipelineError.hpp"
#include "platform/runtime/Cancellation.hpp"
#include "platform/text/Text.hpp"

#include <algorithm>
#include <stdexcept>
#include <string_view>

namespace zentrova::kit {

namespace {

using platform::Async;
using platform::Bytes;
using Entries = std::vector<MachineDirectoryEntry>;

bool isPipelineError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const PreviewPipelineError&) {
        return true;
    } catch (...) {
        // Any other failure is not one of the pipeline's own.
    }
    return false;
}

/// The parent directory and the last component, trailing slashes ignored ("/a/b/" gives "/a" and "b").
std::pair<std::string, std::string> splitPreviewPath(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {".", std::string(path)};
    return {slash == 0 ? std::string("/") : std::string(path.substr(0, slash)),
            std::string(path.substr(slash + 1))};
}

std::string joinPreviewPath(const std::string& directory, const std::string& name) {
    return directory.ends_with('/') ? directory + name : directory + "/" + name;
}

bool saysNoSuchFile(const std::string& message) {
    const auto lower = platform::text::lowercased(message);
    for (std::string_view word : {"enoent", "no such file", "not a regular file", "eisdir"})
        if (lower.find(word) != std::string::npos)
            return true;
    return false;
}

} // namespace

PreviewReadPipeline::PreviewReadPipeline(std::string sessionID, PreviewTransport transport,
                                         std::shared_ptr<SessionRPCHealthStore> health,
                                         PreviewPipelineConfig config)
    : sessionID_(std::move(sessionID))
    , transport_(std::move(transport))
    , health_(std::move(health))
    , config_(std::move(config)) {
    if (config_.sleeper == nullptr || config_.clock == nullptr)
        throw std::invalid_argument("a preview read pipeline needs its sleeper and clock");
}

Async<void> PreviewReadPipeline::pause(double seconds) const {
    const auto duration =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
    co_await config_.sleeper->sleepUnlessCancelled(duration);
}

template <typename T>
Async<T> PreviewReadPipeline::retrying(Instant deadline, bool silentIsTransient, double ackTimeout,
                                       std::function<Async<T>()> operation) const {
    for (int attempt = 0;; ++attempt) {
        co_await platform::throwIfCancelled();
        const auto current = now();
        if (current >= deadline)
            throw PreviewPipelineError::of(PreviewPipelineError::Code::deadline);
        const double left = std::chrono::duration<double>(deadline - current).count();
        const double timer = std::min(std::max(left, 0.05), ackTimeout + config_.queueSlack);
        std::exception_ptr failure;
        try {
            co_return co_await bounded<T>(*config_.sleeper, timer, operation());
        } catch (...) {
            failure = std::current_exception();
        }
        const auto kind = PreviewErrorClassifier::classify(failure);
        const bool passing = kind == PreviewErrorClass::transient ||
                             (kind == PreviewErrorClass::sessionSilent && silentIsTransient);
        if (!passing || attempt + 1 >= config_.attempts)
            std::rethrow_exception(failure);
        const auto& backoff = config_.backoff;
        const double wait =
            backoff.empty()
                ? 0.0
                : backoff[std::min<std::size_t>(static_cast<std::size_t>(attempt), backoff.size() - 1)];
        co_await pause(wait);
    }
}

template <typename T>
Async<T> PreviewReadPipeline::routed(std::function<Async<T>()> session, std::function<Async<T>()> daemon,
                                     bool allowDaemon, Instant deadline, double ackTimeout) const {
    const bool daemonRoute = daemon && allowDaemon;
    std::exception_ptr failure;
    if (daemonRoute && health_->isKnownDead(sessionID_)) {
        // The session was silent a moment ago: the daemon first, without waiting on the session again.
        try {
            co_return co_await retrying<T>(deadline, true, ackTimeout, daemon);
        } catch (...) {
            failure = std::current_exception();
        }
        if (PreviewErrorClassifier::classify(failure) == PreviewErrorClass::permanent ||
            isPipelineError(failure))
            std::rethrow_exception(failure);
        auto result = co_await retrying<T>(deadline, false, ackTimeout, session);
        health_->markAlive(sessionID_);
        co_return result;
    }
    try {
        auto result = co_await retrying<T>(deadline, false, ackTimeout, session);
        health_->markAlive(sessionID_);
        co_return result;
    } catch (...) {
        failure = std::current_exception();
    }
    if (PreviewErrorClassifier::classify(failure) != PreviewErrorClass::sessionSilent || !daemonRoute)
        std::rethrow_exception(failure);
    health_->markDead(sessionID_);
    co_return co_await retrying<T>(deadline, true, ackTimeout, daemon);
}

Async<Entries> PreviewReadPipeline::list(std::string directory, bool allowDaemon, Instant deadline) const {
    const double timeout = config_.listTimeout;
    std::function<Async<Entries>()> session = [this, directory, timeout] {
        return transport_.listSession(directory, timeout);
    };
    std::function<Async<Entries>()> daemon;
    if (transport_.listDaemon)
        daemon = [this, directory, timeout] { return transport_.listDaemon(directory, timeout); };
    co_return co_await routed<Entries>(std::move(session), std::move(daemon), allowDaemon, deadline, timeout);
}

FileRangeClient PreviewReadPipeline::rangeClient(bool allowDaemon, Instant deadline) const {
    return FileRangeClient([this, allowDaemon, deadline](std::string params) {
        const double timeout = config_.chunkTimeout;
        std::function<Async<Bytes>()> session = [this, params, timeout] {
            return transport_.readSession(params, timeout);
        };
        std::function<Async<Bytes>()> daemon;
        if (transport_.readDaemon)
            daemon = [this, params, timeout] { return transport_.readDaemon(params, timeout); };
        return routed<Bytes>(std::move(session), std::move(daemon), allowDaemon, deadline, timeout);
    });
}

Async<RemoteFileStat> PreviewReadPipeline::probeStat(std::string absolute, bool allowDaemon,
                                                     Instant deadline) const {
    auto client = rangeClient(allowDaemon, deadline);
    try {
        auto chunk = co_await client.readChunk(absolute, 0, 1);
        co_return RemoteFileStat{true, chunk.size.value_or(static_cast<std::int64_t>(chunk.data.size())),
                                 std::nullopt};
    } catch (const FileRangeError& e) {
        if (e.code != FileRangeError::Code::remote || !saysNoSuchFile(e.message))
            throw;
    }
    co_return RemoteFileStat{false, 0, std::nullopt};
}

Async<PreviewReadPipeline::StatAndSiblings>
PreviewReadPipeline::statWithSiblings(std::string absolute, bool allowDaemon, Instant deadline) const {
    const auto [parent, name] = splitPreviewPath(absolute);
    Entries entries;
    std::exception_ptr failure;
    try {
        entries = co_await list(parent, allowDaemon, deadline);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (isPipelineError(failure) || platform::isCancellation(failure) ||
            PreviewErrorClassifier::classify(failure) == PreviewErrorClass::permanent)
            std::rethrow_exception(failure);
        // Awaited on its own line: g++ 12 mishandles an await inside an aggregate's braces.
        auto probed = co_await probeStat(absolute, allowDaemon, deadline);
        co_return StatAndSiblings{probed, {}};
    }
    // Names may reach the phone composed or decomposed; compare them composed.
    const auto wanted = platform::text::nfc(name);
    for (const auto& entry : entries)
        if (!entry.isDirectory() && platform::text::nfc(entry.name) == wanted)
            co_return StatAndSiblings{{true, entry.size.value_or(0), entry.modified.value_or(0)}, entries};
    for (const auto& entry : entries)
        if (entry.isDirectory() && platform::text::nfc(entry.name) == wanted)
            co_return StatAndSiblings{{false, 0, std::nullopt}, entries};
    auto probed = co_await probeStat(absolute, allowDaemon, deadline);
    co_return StatAndSiblings{probed, entries};
}

Async<RemoteFileStat> PreviewReadPipeline::stat(std::string absolute, bool allowDaemon,
                                                std::optional<Instant> deadline) const {
    const auto until = deadline ? *deadline
                                : now() + std::chrono::duration_cast<Instant::duration>(
                                              std::chrono::duration<double>(config_.budget));
    auto found = co_await statWithSiblings(std::move(absolute), allowDaemon, until);
    co_return found.stat;
}

Async<PreviewReadPipeline::Output> PreviewReadPipeline::read(std::string absolute, std::int64_t limit,
                                                             bool allowDaemon) const {
    const auto deadline =
        now() + std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(config_.budget));
    const auto parent = splitPreviewPath(absolute).first;
    for (int changes = 0;;) {
        auto found = co_await statWithSiblings(absolute, allowDaemon, deadline);
        const auto& first = found.stat;
        if (!first.exists)
            throw PreviewPipelineError::of(PreviewPipelineError::Code::notFound);
        if (first.size > limit)
            throw PreviewPipelineError::tooLarge(first.size, limit);
        auto client = rangeClient(allowDaemon, deadline);
        if (first.size > config_.wholeFileLimit) {
            // A computer that ignores ranges would send the whole large file: ask a small sibling first.
            std::string probe = absolute;
            for (const auto& sibling : found.siblings) {
                if (!sibling.isDirectory() && sibling.size && *sibling.size <= 65536 &&
                    sibling.name != ".git" && sibling.name != ".zentrova" &&
                    sibling.name.find('/') == std::string::npos) {
                    probe = joinPreviewPath(parent, sibling.name);
                    break;
                }
            }
            auto chunk = co_await client.readChunk(probe, 0, 1);
            if (chunk.wholeFile)
                throw PreviewPipelineError::of(PreviewPipelineError::Code::rangesUnverified);
        }
        Bytes data;
        bool changed = false;
        try {
            data = co_await client.readAll(absolute, first.size, limit, nullptr,
                                           changes >= config_.changeRetries);
        } catch (const FileRangeError& e) {
            if (e.code != FileRangeError::Code::changedWhileReading || changes >= config_.changeRetries)
                throw;
            changed = true;
        }
        if (!changed && changes < config_.changeRetries) {
            std::optional<RemoteFileStat> again;
            try {
                again = co_await stat(absolute, allowDaemon, deadline);
            } catch (...) {
                // A failed check never discards what was read.
            }
            changed = again && again->exists && again->modified && first.modified &&
                      (again->size != first.size || *again->modified != *first.modified);
        }
        if (!changed)
            co_return Output{std::move(data), {true, first.size, first.modified}};
        co_await pause(0.5);
        ++changes;
    }
}

} // namespace zentrova::kit
