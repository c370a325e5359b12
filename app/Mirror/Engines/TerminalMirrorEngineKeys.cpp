// Before writing to an existing relay session the engine makes sure its key is the one this computer
// derives now; each check leaves one line in the mirror key log.

// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Localization/AppResources.hpp"
#include "app/Mirror/Engines/TerminalMirrorEngine.hpp"

namespace zentrova::app {

using platform::Async;

namespace {

// The unknown case leaves the switch, so a value outside the enum also gets a text.
std::string verdictText(kit::KeyVerdict verdict) {
    switch (verdict) {
    case kit::KeyVerdict::match:
        return "match";
    case kit::KeyVerdict::stale:
        return "stale";
    case kit::KeyVerdict::unknown:
        break;
    }
    return "unknown";
}

} // namespace

// True means the old relay session was archived and `session` was reset to a blank record with
// just the path, so the caller has to start a new mirror. On false the relay id still stands. If
// the server check or the archiving throws, the exception reaches the caller and the record keeps
// its relay id.
Async<bool> TerminalMirrorEngine::retireIfKeyIsStale(MirrorSessionState& session, std::string claudeId,
                                                     std::string path, UsageAccountContext context,
                                                     const kit::MirrorSessionWriter& writer, bool force) {
    assertOnStrand();
    if (!session.peltoSessionId || session.shared.value_or(false)) {
        co_return false;
    }
    // One settled check per session lasts as long as keyVerified_ remembers it; force asks again
    // regardless.
    if (!force && keyVerified_.contains(claudeId)) {
        co_return false;
    }
    const auto local = writer.keyCheck(context.machineId, claudeId);
    std::string trigger;
    std::string stored = session.keyCheck.value_or("none");
    // An equal stored fingerprint settles the question without a request to the server, unless the
    // check is forced.
    if (session.keyCheck && *session.keyCheck == local) {
        if (!force) {
            keyVerified_.insert(claudeId);
            co_return false;
        }
        trigger = "revive";
    } else if (session.keyCheck) {
        // The trigger only feeds the log line; it has no influence on the verdict.
        trigger = force ? "revive" : "fingerprint-mismatch";
    } else {
        trigger = force ? "revive" : "no-fingerprint";
    }
    const std::string peltoId = *session.peltoSessionId;
    const std::string head = "claude=" + claudeId + " session=" + peltoId + " trigger=" + trigger;
    std::exception_ptr failure;
    kit::KeyVerification verification;
    try {
        auto verify = writer.verifyServerKey(peltoId, context.machineId, claudeId, context.masterSecret);
        verification = co_await std::move(verify);
    } catch (...) {
        // Held back so that the log line is written first. The id is not added to keyVerified_, so
        // a failed check does not count as done.
        failure = std::current_exception();
    }
    if (failure) {
        config_.keyLog(head + " verdict=unknown reason=network-error derived=" + local + " local=" + stored +
                       " action=none");
        std::rethrow_exception(failure);
    }
    std::string line = head + " verdict=" + verdictText(verification.verdict) +
                       " reason=" + verification.reason + " derived=" + verification.derived +
                       " local=" + stored + " server=" + verification.record.value_or("n/a");
    switch (verification.verdict) {
    case kit::KeyVerdict::match:
        // Keeping the fingerprint lets a later check end at the local comparison, even when
        // keyVerified_ has been emptied.
        session.keyCheck = local;
        keyVerified_.insert(claudeId);
        config_.keyLog(line + " action=none");
        co_return false;
    case kit::KeyVerdict::unknown:
        // No verdict is no reason to archive. The session keeps its mirror and is not asked about
        // again without force, but the stored fingerprint stays as it was.
        keyVerified_.insert(claudeId);
        config_.keyLog(line + " action=none");
        co_return false;
    case kit::KeyVerdict::stale:
        break;
    }
    {
        // Archiving comes before the reset: if it throws, the record still holds the old relay id
        // and the whole step can be repeated.
        auto archived = writer.end(peltoId);
        co_await std::move(archived);
    }
    config_.keyLog(line + " action=archived old " + peltoId + " -> " +
                   kit::MirrorSessionWriter::nativeKeyId(std::nullopt, claudeId));
    // Subagent runs and pending slashes gathered for the old mirror must not leak into the new
    // one.
    subagents_.erase(claudeId);
    pendingSlashes_.erase(claudeId);
    // A fresh record also drops the read position, line counter and fingerprint, which all
    // belonged to the archived session.
    session = MirrorSessionState();
    session.path = path;
    co_return true;
}

// Unlike retireIfKeyIsStale, this checks under the given keyId and never archives: on a stale key
// the relay session is left as it is and only the local record lets go of it. A failed check is
// neither caught nor logged here.
Async<bool> TerminalMirrorEngine::takeoverIsUnreadable(MirrorSessionState& session, std::string claudeId,
                                                       std::string keyId, UsageAccountContext context,
                                                       const kit::MirrorSessionWriter& writer) {
    assertOnStrand();
    if (!session.peltoSessionId) {
        co_return false;
    }
    const std::string peltoId = *session.peltoSessionId;
    auto verify = writer.verifyServerKey(peltoId, context.machineId, keyId, context.masterSecret);
    const auto verification = co_await std::move(verify);
    const std::string line = "claude=" + claudeId + " session=" + peltoId +
                             " trigger=takeover verdict=" + verdictText(verification.verdict) +
                             " reason=" + verification.reason + " derived=" + verification.derived +
                             " server=" + verification.record.value_or("n/a");
    switch (verification.verdict) {
    case kit::KeyVerdict::match:
        // The key the check derived becomes the stored fingerprint, which retireIfKeyIsStale later
        // compares with its own.
        session.keyCheck = verification.derived;
        config_.keyLog(line + " action=none");
        co_return false;
    case kit::KeyVerdict::unknown:
        config_.keyLog(line + " action=none");
        co_return false;
    case kit::KeyVerdict::stale:
        break;
    }
    config_.keyLog(line + " action=skipped (not written, not archived)");
    // Without the relay id, code working on this record has nothing left to write to. True tells
    // the caller that the takeover did not happen.
    session.peltoSessionId.reset();
    takeoverBlocked_.insert(claudeId);
    setProblem(AppResources::tr("有一个会话的密钥无法读取，已暂停同步该会话"));
    co_return true;
}

} // namespace zentrova::app
