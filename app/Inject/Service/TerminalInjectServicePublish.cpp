// The status documents of the inject service: built from an observation and the service's state,
// written by compare-and-set, one publication of a session after another.

// g++ 12 misreads asio's coroutine frame allocator here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Inject/Service/TerminalInjectService.hpp"
#include "kit/Crypto/DataKeySessionEncryptor.hpp"
#include "kit/Inject/TerminalInject.hpp"
#include "kit/Inject/TerminalInjectCodec.hpp"
#include "kit/KeyValue/UsageKeyValueTransport.hpp"
#include "platform/Json.hpp"
#include "platform/runtime/AsyncGate.hpp"

#include <algorithm>

namespace zentrova::app {

using platform::Async;

TerminalObservation
TerminalInjectService::observation(const std::optional<kit::TerminalInjectStatus>& status) {
    TerminalObservation o;
    if (!status)
        return o;
    o.state = status->state;
    o.options = status->options;
    o.draft = status->draft;
    o.choice = status->choice;
    o.menu = status->menu;
    o.slashCommands = status->slashCommands;
    o.suggestion = status->suggestion;
    if (status->backgroundTasks)
        o.backgroundTasks = int(*status->backgroundTasks);
    o.hostApp = status->terminalApp;
    return o;
}

bool TerminalInjectService::unchanged(const kit::TerminalInjectStatus& a,
                                      const kit::TerminalInjectStatus& b) {
    const auto phase = [](const kit::TerminalInjectStatus& s) {
        return s.handoff ? std::optional(s.handoff->phase) : std::nullopt;
    };
    return a.state == b.state && a.options == b.options && a.acks == b.acks && a.draft == b.draft &&
           a.choice == b.choice && phase(a) == phase(b) && a.files == b.files && a.reopening == b.reopening &&
           a.suggestion == b.suggestion && a.backgroundTasks == b.backgroundTasks && a.menu == b.menu &&
           a.slashCommands == b.slashCommands && a.snapshot == b.snapshot && a.terminalApp == b.terminalApp;
}

kit::TerminalInjectStatus
TerminalInjectService::makeStatus(const std::string& sessionId, const TerminalObservation& observation,
                                  const std::optional<std::vector<kit::TerminalFileStamp>>& files) const {
    kit::TerminalInjectStatus s;
    s.state = observation.state;
    s.options = observation.options;
    s.updatedAt = nowMs();
    const auto* r = findRecord(sessionId);
    if (r)
        s.acks = r->acks;
    if (observation.draft)
        s.draft = kit::TerminalInjectStatus::preview(*observation.draft);
    if (r && r->handoff && r->handoff->phase) {
        kit::TerminalHandoffProgress progress;
        progress.requestId = r->handoff->requestIds.empty() ? std::string() : r->handoff->requestIds.front();
        progress.phase = *r->handoff->phase;
        progress.updatedAt = nowMs();
        s.handoff = progress;
    }
    if (files) {
        std::vector<kit::TerminalInjectFileRecord> records;
        records.reserve(files->size());
        for (const auto& stamp : *files)
            records.push_back(kit::TerminalInjectFileRecord::of(platform::Json(stamp)));
        s.files = std::move(records);
    }
    s.choice = observation.choice;
    if (r && r->reopening)
        s.reopening = true;
    if (observation.suggestion)
        s.suggestion = kit::TerminalInjectStatus::preview(*observation.suggestion);
    if (observation.backgroundTasks)
        s.backgroundTasks = *observation.backgroundTasks;
    s.menu = observation.menu;
    s.slashCommands = observation.slashCommands;
    if (r && r->snapshot)
        s.snapshot = r->snapshot;
    if (observation.state == kit::TerminalInjectState::unsupported)
        s.terminalApp = observation.hostApp;
    return s;
}

Async<void> TerminalInjectService::publish(std::string sessionId, TerminalObservation observation,
                                           Transport transport, Encryptor encryptor, bool force,
                                           std::optional<std::vector<kit::TerminalFileStamp>> files) {
    assertOnStrand();
    // Publications of one session run one after another in call order; a waiting one whose task
    // is cancelled leaves the queue and publishes nothing.
    auto& slot = record(sessionId).publishTail;
    if (!slot)
        slot = std::make_shared<platform::AsyncGate>();
    const auto gate = slot;
    platform::AsyncGate::Ticket ticket = 0;
    try {
        auto turn = gate->acquire();
        ticket = co_await std::move(turn);
    } catch (...) {
        co_return;
    }
    try {
        auto write = publishNow(std::move(sessionId), std::move(observation), std::move(transport),
                                std::move(encryptor), force, std::move(files));
        co_await std::move(write);
    } catch (...) {
        // publishNow ends quietly on its own failures and leaves the last publication in place, so the
        // next pass publishes again; the gate is released below either way.
    }
    gate->release(ticket);
}

Async<void> TerminalInjectService::publishNow(std::string sessionId, TerminalObservation observation,
                                              Transport transport, Encryptor encryptor, bool force,
                                              std::optional<std::vector<kit::TerminalFileStamp>> files) {
    assertOnStrand();
    auto status = makeStatus(sessionId, observation, files);
    std::optional<std::int64_t> expected;
    if (const auto* r = findRecord(sessionId); r && r->published) {
        if (!force && unchanged(r->published->status, status) &&
            now() - r->published->at < unchangedStatusGap)
            co_return;
        expected = r->published->version;
    }
    const auto key = kit::TerminalInject::statusKey(sessionId);
    for (int attempt = 1; attempt <= maxPublishAttempts; ++attempt) {
        std::string sealed;
        try {
            sealed = kit::TerminalInjectCodec::seal(status, *encryptor);
        } catch (...) {
            co_return;
        }
        if (!expected) {
            std::optional<kit::KeyValueEntry> entry;
            try {
                auto read = transport->get(key);
                entry = co_await std::move(read);
            } catch (...) {
                co_return;
            }
            expected = entry ? entry->version : -1;
            // A document this run has not read yet (its first read failed) holds answers already
            // given: they are taken in before it is replaced, so that no ack is ever withdrawn.
            if (entry && !isPublished(sessionId)) {
                adoptStored(sessionId, *entry, encryptor);
                status = makeStatus(sessionId, observation, files);
                try {
                    sealed = kit::TerminalInjectCodec::seal(status, *encryptor);
                } catch (...) {
                    co_return;
                }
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
            record(sessionId).published = Published{std::move(status), result.version, now()};
            co_return;
        }
        if (result.current) {
            expected = result.current;
        } else {
            expected.reset();
            try {
                auto read = transport->get(key);
                const auto entry = co_await std::move(read);
                if (entry)
                    expected = entry->version;
            } catch (...) {
                // The version stays unknown: the next attempt reads the document again before it writes.
            }
        }
        if (attempt == maxPublishAttempts)
            co_return;
        status = makeStatus(sessionId, observation, files);
    }
}

Async<bool> TerminalInjectService::loadPublishedIfNeeded(std::string sessionId, Transport transport,
                                                         Encryptor encryptor) {
    assertOnStrand();
    if (isPublished(sessionId))
        co_return true;
    std::optional<kit::KeyValueEntry> entry;
    try {
        auto read = transport->get(kit::TerminalInject::statusKey(sessionId));
        entry = co_await std::move(read);
    } catch (...) {
        co_return false;
    }
    if (!entry || isPublished(sessionId))
        co_return true;
    adoptStored(sessionId, *entry, encryptor);
    co_return true;
}

void TerminalInjectService::adoptStored(const std::string& sessionId, const kit::KeyValueEntry& entry,
                                        const Encryptor& encryptor) {
    assertOnStrand();
    std::optional<kit::TerminalInjectStatus> stored;
    try {
        stored = kit::TerminalInjectCodec::openStatus(entry.value, *encryptor);
    } catch (...) {
        // A document this key cannot open holds nothing to keep; the next publication replaces it.
    }
    if (!stored) {
        record(sessionId).published = Published{kit::TerminalInjectStatus{}, entry.version, WallTime::min()};
        return;
    }
    auto& r = record(sessionId);
    r.published = Published{*stored, entry.version, WallTime::min()};
    auto list = r.acks;
    for (const auto& ack : stored->acks) {
        if (std::any_of(list.begin(), list.end(), [&](const auto& a) { return a.id == ack.id; }))
            continue;
        list.push_back(ack);
        if (ack.isHeld())
            heldPublished_.insert(ack.id);
    }
    const auto notes = noteStore().load(sessionId, *encryptor);
    for (auto& ack : list)
        if (!ack.replacedDraft)
            if (const auto note = notes.find(ack.id); note != notes.end())
                ack.replacedDraft = note->second;
    r.acks = std::move(list);
}

Async<void> TerminalInjectService::publishAckNow(std::string sessionId, bool typed, Transport transport,
                                                 Encryptor encryptor) {
    assertOnStrand();
    TerminalObservation o;
    if (typed) {
        o.state = kit::TerminalInjectState::busy;
    } else {
        const auto* r = findRecord(sessionId);
        o = observation(r && r->published ? std::optional(r->published->status) : std::nullopt);
    }
    auto write = publish(std::move(sessionId), std::move(o), std::move(transport), std::move(encryptor), true,
                         std::nullopt);
    co_await std::move(write);
}

} // namespace zentrova::app
