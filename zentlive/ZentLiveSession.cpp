/*
 * Runs one live screen session over a relay: it opens a stream by a call, derives a cipher, dials
 * the relay, then exchanges sealed frames. Outgoing data goes through the outbox to a single
 * sender task that seals and sends; incoming frames are opened, checked by the handshake guard and
 * passed to the RFB client or to apply. Public calls hop onto the session's strand, where the
 * shared state lives. Control of the desk depends on a lease, which gates input and is renewed by
 * a timer. All shutdowns pass through end, which takes effect once.
 */
#include "zentlive/ZentLiveSession.hpp"

#include "platform/runtime/Cancellation.hpp"
#include "zent/ZentDeadline.hpp"

#include <algorithm>

namespace zentrova::zentlive {

using platform::Async;
using platform::Bytes;
using platform::Runtime;
using FT = LiveStream::FrameType;
using CK = LiveCloseReason::Kind;
using M = LiveDaemonMessage;

namespace {

// Uses the steady clock, so that the decode times the RFB client measures are not disturbed when
// the wall clock is set.
std::uint64_t liveSessionMonotonicNanoseconds() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

double liveSessionSecondsSince1970(std::chrono::system_clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

/// The code of a failed open call that the owner sees.
std::string liveOpenFailureCode(const std::exception_ptr& error) {
    try {
        // Rethrowing is the way to look inside an exception_ptr; the handlers then sort the
        // failure by type.
        std::rethrow_exception(error);
    } catch (const zent::ZentClientError& e) {
        switch (e.kind) {
        case zent::ZentClientError::Kind::hostOffline:
            return "host-offline";
        case zent::ZentClientError::Kind::rpc:
            return e.failure.code;
        case zent::ZentClientError::Kind::malformedResponse:
            return "malformed-response";
        }
    } catch (...) {
        // Any other failure is reported under the generic name.
    }
    return "error";
}

} // namespace

// The tasks use shared_from_this and weak_from_this, which work only for an object owned by a
// shared_ptr, so the session is put into one as it is created.
std::shared_ptr<ZentLiveSession> ZentLiveSession::make(Config config, Dependencies dependencies,
                                                       platform::Executor executor) {
    return std::shared_ptr<ZentLiveSession>(
        new ZentLiveSession(std::move(config), std::move(dependencies), std::move(executor)));
}

ZentLiveSession::ZentLiveSession(Config config, Dependencies dependencies, platform::Executor executor)
    : Actor(executor ? executor : Runtime::pool())
    , config_(std::move(config))
    , deps_(std::move(dependencies))
    , rfb_(liveSessionMonotonicNanoseconds) {
    // The screen protocol's callbacks hold the event channel, not the session.
    auto events = events_;
    rfb_.onUpdate = [events] { events.send(LiveSessionEvent::of(LiveSessionEvent::Kind::frameUpdated)); };
    rfb_.onResize = [events](int width, int height) {
        events.send(LiveSessionEvent::resized(width, height));
    };
}

ZentLiveSession::~ZentLiveSession() {
    // Only reached once nothing holds the session: its tasks are finished or hold it weakly. The
    // keys do not outlive it in any case.
    for (auto& task : tasks_)
        task.cancel();
    renewTask_.cancel();
    if (cipher_)
        cipher_->destroy();
}

// Negative values become zero, and fractions survive down to the nanosecond: 0.25 gives
// 250,000,000 ns.
std::chrono::nanoseconds ZentLiveSession::seconds(double value) const {
    return std::chrono::nanoseconds(static_cast<std::int64_t>(std::max(0.0, value) * 1e9));
}

// Runs a plain function as one step on the strand. The body holds a strong reference, so the
// session stays alive until the step has run, even if the caller lets go of it meanwhile.
Async<void> ZentLiveSession::onStrand(std::function<void(ZentLiveSession&)> step) {
    auto self = shared_from_this();
    std::function<Async<void>()> body = [self, step = std::move(step)]() -> Async<void> {
        step(*self);
        co_return;
    };
    co_await isolated(std::move(body));
}

// ---- Start and attach ----------------------------------------------------------------------------

Async<void> ZentLiveSession::start() {
    auto self = shared_from_this();
    std::function<Async<void>()> body = [self]() -> Async<void> { co_await self->startSteps(); };
    co_await isolated(std::move(body));
}

Async<void> ZentLiveSession::startSteps() {
    // A second start returns without effect, also after the session has closed: a session is not
    // restarted.
    if (started_)
        co_return;
    started_ = true;
    emit(LiveSessionEvent::of(LiveSessionEvent::Kind::connecting));
    // The pair is made before the call because its public half travels in the open request; attach
    // needs the same pair afterwards to derive the cipher.
    LiveKeySchedule::EphemeralKeyPair keys;
    const Bytes phonePub = keys.publicKey();
    Bytes submissionID = deps_.randomBytes(16);
    const auto openedAt = now();

    std::optional<LiveOpenResult> result;
    std::exception_ptr failure;
    try {
        result =
            co_await liveOpen(deps_.client, config_.machineID, config_.assistant, config_.quality, phonePub,
                              config_.deviceID, config_.resumeToken, std::move(submissionID), openedAt);
    } catch (...) {
        failure = std::current_exception();
    }
    // If stop or suspend closed the session while the call ran, this end does nothing, and the
    // earlier reason stands.
    if (!result) {
        end(LiveCloseReason::openFailed(liveOpenFailureCode(failure)));
        co_return;
    }
    if (isClosed_)
        co_return; // stopped or suspended while the call ran: nothing is attached or dialled
    if (!attach(*result, keys, phonePub)) {
        end(LiveCloseReason::of(CK::protocolError));
        co_return;
    }
    auto url = LiveRelayURL::make(config_.serverURL, *streamID_, "phone");
    if (!url) {
        end(LiveCloseReason::of(CK::protocolError));
        co_return;
    }
    const std::string token = config_.bearerToken ? config_.bearerToken() : std::string();
    relay_ = deps_.dial(*url, token, strand());
    // The outbox must exist before anything is enqueued, because enqueue silently drops data
    // without one. Nothing suspends between here and the hello below, so hello is the first frame
    // in the queue.
    startOutbox();
    startRelayLoop();
    enqueue(FT::control,
            LiveControl::hello(config_.quality, config_.viewport.width, config_.viewport.height, {}));
    startPing();
}

// Checks the opened stream's values and builds the cipher. The result and stream ID are stored
// before the checks, so after a failure snapshot still shows them and end can still report the
// stream to the factory.
bool ZentLiveSession::attach(const LiveOpenResult& result, const LiveKeySchedule::EphemeralKeyPair& keys,
                             const Bytes& phonePub) {
    openResult_ = result;
    streamID_ = result.streamID;
    auto streamBytes = liveBytesFromBase64URL(result.streamID);
    auto daemonPub = liveBytesFromBase64URL(result.daemonPub);
    // Both values must decode and have their exact length, the desk's public key 32 bytes, before
    // they reach the key derivation.
    if (!streamBytes || streamBytes->size() != LiveStream::streamIDBytes || !daemonPub ||
        daemonPub->size() != 32)
        return false;
    // A single clock reading serves both calls, so mint and attach see the same time for this
    // stream.
    const double at = liveSessionSecondsSince1970(now());
    try {
        factory_.mint(result.streamID, at);
        cipher_ = factory_.attach(LiveStream::Role::phone, result.streamID, *streamBytes, keys, phonePub,
                                  *daemonPub, config_.machineKey, result.deskID, at);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// ---- Frame traffic -------------------------------------------------------------------------------

void ZentLiveSession::startOutbox() {
    outbox_.emplace();
    auto channel = *outbox_;
    // The sender holds the session strongly, unlike the other loops, so queued frames can still
    // leave after the owner has dropped it. It ends when the outbox is finished or the task is
    // cancelled.
    auto self = shared_from_this();
    auto done = senderDone_;
    senderTask_ = Runtime::spawn(strand(), [self, channel, done]() -> Async<void> {
        // The destructor sets the event on each way out of the coroutine, including an exception,
        // so the shutdown task waiting on senderDone_ does not have to sit out its whole limit.
        struct Signal {
            platform::OneShotEvent event;
            ~Signal() { event.set(); }
        } signal{done};
        co_await self->runSender(channel);
    });
}

// Takes queued items one at a time. Since sealing happens here and not in enqueue, frames are
// sealed in the same order in which they are sent.
Async<void> ZentLiveSession::runSender(platform::AsyncChannel<Outgoing> channel) {
    for (;;) {
        auto item = co_await channel.next();
        if (!item)
            co_return;
        // After a close the sender goes on only while draining_ is set, which lets out the key
        // releases, lease release and bye that end has queued.
        if ((isClosed_ && !draining_) || !cipher_)
            co_return;
        Bytes frame;
        try {
            frame = cipher_->seal(item->type, item->payload);
        } catch (const std::exception&) {
            end(LiveCloseReason::of(CK::protocolError));
            co_return;
        }
        if (cipher_->needsRekey())
            end(LiveCloseReason::of(CK::counterExhausted));
        // The local copy keeps the relay alive across the suspension in send.
        auto relay = relay_;
        bool sent = true;
        try {
            co_await relay->send(std::move(frame));
        } catch (...) {
            sent = false;
        }
        if (!sent) {
            // A send fails once the relay has let the link go, often in the moment between the
            // relay's close reaching the socket and the read side reporting it: the close says why
            // (the desk found a damaged frame, say), a plain loss only when none comes.
            awaitRelayVerdict();
            co_return;
        }
        // Set only after a successful send; startPing reads it to decide whether the link has been
        // quiet.
        lastSentAt_ = now();
    }
}

// Passes relay events to the session through a weak reference. The lock is taken after each wait
// and dropped before the next, so a loop waiting for events does not keep the session alive.
void ZentLiveSession::startRelayLoop() {
    std::weak_ptr<ZentLiveSession> weak = weak_from_this();
    auto relay = relay_;
    tasks_.push_back(Runtime::spawn(strand(), [weak, relay]() -> Async<void> {
        auto events = relay->events();
        for (;;) {
            auto event = co_await events.next();
            auto self = weak.lock();
            if (!self)
                co_return;
            // The event stream ran out. If a close or rejection was handled before, the session is
            // already closed and this end changes nothing.
            if (!event) {
                self->end(LiveCloseReason::of(CK::disconnected));
                co_return;
            }
            if (!self->isClosed_)
                self->onRelayEvent(*event);
        }
    }));
}

// Gives the relay loop time to report the real close reason. If it does so first, its call to end
// cancels this task; otherwise the session ends as disconnected once the limit has passed.
void ZentLiveSession::awaitRelayVerdict() {
    std::weak_ptr<ZentLiveSession> weak = weak_from_this();
    auto* sleeper = deps_.sleeper;
    tasks_.push_back(Runtime::spawn(strand(), [weak, sleeper]() -> Async<void> {
        co_await sleeper->sleep(relayVerdictLimit); // cancelled when the close ends the session
        if (auto self = weak.lock(); self && !self->isClosed_)
            self->end(LiveCloseReason::of(CK::disconnected));
    }));
}

void ZentLiveSession::startPing() {
    std::weak_ptr<ZentLiveSession> weak = weak_from_this();
    auto* sleeper = deps_.sleeper;
    const auto interval = seconds(deps_.pingInterval);
    // The slack matters because lastSentAt_ is taken after the ping has gone out, slightly later
    // than the wake-up that queued it. The next wake-up therefore measures a little less than a
    // full interval, and a threshold of exactly one interval could skip every second ping. With an
    // interval of 20 s the threshold is 19 s.
    const double threshold = 0.95 * deps_.pingInterval;
    tasks_.push_back(Runtime::spawn(strand(), [weak, sleeper, interval, threshold]() -> Async<void> {
        for (;;) {
            co_await sleeper->sleep(interval); // a cancelled sleep ends the task
            auto self = weak.lock();
            if (!self || self->isClosed_)
                co_return;
            const bool quiet =
                !self->lastSentAt_ ||
                std::chrono::duration<double>(self->now() - *self->lastSentAt_).count() >= threshold;
            if (quiet && self->outbox_)
                self->outbox_->send(Outgoing{FT::ping, {}});
        }
    }));
}

// Queues a payload, cut into pieces of at most maxPayloadBytes, each with the same type and in
// order. A payload one byte over twice the limit makes three frames, the last holding one byte; an
// empty one still makes one frame. Before the outbox exists or after the close, the data is
// dropped without an error.
void ZentLiveSession::enqueue(FT type, const Bytes& payload) {
    if (isClosed_ || !outbox_)
        return;
    if (payload.size() <= LiveStream::maxPayloadBytes) {
        outbox_->send(Outgoing{type, payload});
        return;
    }
    for (std::size_t offset = 0; offset < payload.size(); offset += LiveStream::maxPayloadBytes) {
        const auto end = std::min(payload.size(), offset + LiveStream::maxPayloadBytes);
        outbox_->send(Outgoing{type, Bytes(payload.begin() + static_cast<std::ptrdiff_t>(offset),
                                           payload.begin() + static_cast<std::ptrdiff_t>(end))});
    }
}

// Unlike enqueue, this neither splits the payload nor looks at isClosed_, so the caller must pass
// something that fits in one frame.
void ZentLiveSession::queueRaw(FT type, Bytes payload) {
    if (outbox_)
        outbox_->send(Outgoing{type, std::move(payload)});
}

void ZentLiveSession::onRelayEvent(const LiveRelayEvent& event) {
    switch (event.kind) {
    case LiveRelayEvent::Kind::message:
        receive(event.bytes);
        return;
    case LiveRelayEvent::Kind::closed:
        end(LiveCloseReason::from(event.code, event.reason));
        return;
    case LiveRelayEvent::Kind::rejected:
        end(LiveCloseReason::fromHTTPStatus(event.httpStatus));
        return;
    }
}

void ZentLiveSession::closeRelay(int code, const std::string& reason) {
    // There is no relay yet when the session ends before dialling, for instance after a failed
    // open call.
    if (relay_)
        relay_->close(code, reason);
}

// Handles one sealed frame from the relay: open it, check the key limit, let the guard judge it,
// then dispatch by type. Any failure on the way ends the session, so no later frame is processed.
void ZentLiveSession::receive(const Bytes& bytes) {
    if (!cipher_)
        return;
    std::optional<LiveOpenedFrame> frame;
    try {
        frame = cipher_->open(bytes);
    } catch (const LiveStreamError& e) {
        switch (e.kind) {
        case LiveStreamError::Kind::authFailed:
            // The specific close code goes out before end, because end closes the relay itself
            // with 1000 and "bye". Swapping the two would hide the cause from the other side; the
            // same order holds for the failures below.
            closeRelay(e.closeCode(), "auth-failed");
            end(LiveCloseReason::of(CK::linkDamaged));
            return;
        case LiveStreamError::Kind::counterExhausted:
            closeRelay(e.closeCode(), "counter-exhausted");
            end(LiveCloseReason::of(CK::counterExhausted));
            return;
        case LiveStreamError::Kind::protocolViolation:
        case LiveStreamError::Kind::badInput:
        case LiveStreamError::Kind::destroyed:
            closeRelay(e.closeCode(), "protocol");
            end(LiveCloseReason::of(CK::protocolError));
            return;
        }
    } catch (const std::exception&) {
        end(LiveCloseReason::of(CK::protocolError));
        return;
    }
    // The frame that brings the cipher to its limit is discarded even though it opened correctly.
    if (cipher_->needsRekey()) {
        closeRelay(4205, "counter-exhausted");
        end(LiveCloseReason::of(CK::counterExhausted));
        return;
    }
    // The guard sees each opened frame before its content is used, and for control frames it also
    // supplies the parsed message that apply receives.
    auto outcome = guard_.onFrame(frame->type, frame->payload);
    if (outcome.verdict == LiveHandshakeGuard::Verdict::protocolViolation) {
        closeRelay(4203, "protocol");
        end(LiveCloseReason::of(CK::protocolError));
        return;
    }
    switch (frame->type) {
    case FT::rfb: {
        try {
            // The update and resize callbacks fire inside this call and send their events. A throw
            // leaves the RFB client failed for good, so the session cannot carry on and ends.
            rfb_.feed(frame->payload);
        } catch (const std::exception&) {
            closeRelay(4203, "protocol");
            end(LiveCloseReason::of(CK::protocolError));
            return;
        }
        // Feeding may have produced protocol replies, such as handshake answers or the next update
        // request; they go back as RFB frames.
        Bytes output = rfb_.drainOutput();
        if (!output.empty())
            enqueue(FT::rfb, output);
        return;
    }
    case FT::control:
        if (outcome.message)
            apply(*outcome.message);
        return;
    case FT::ping:
        return;
    }
}

// Updates the lease state from a control message and tells the owner through events. Messages that
// close the session emit their own event first, since end finishes the event channel.
void ZentLiveSession::apply(const M& message) {
    if (const auto* w = message.as<M::Welcome>()) {
        welcomed_ = true;
        // A lease can carry over from an earlier session. Holding starts here only if the desk
        // says the lease is ours and this session was configured with a resume token, which then
        // serves as the hold token.
        if (w->lease.mine && config_.resumeToken) {
            holdToken_ = config_.resumeToken;
            beginHolding(w->lease.epoch);
        }
        emit(LiveSessionEvent::welcome(w->width, w->height, w->quality, w->lease));
    } else if (const auto* s = message.as<M::LeaseState>()) {
        // While holding, a new epoch must be taken over, because renewals and the release quote
        // it. If the lease is no longer ours, holding stops but holdToken_ stays, whereas a
        // LeaseLost message clears it too. When not holding, the state is only passed on.
        if (holding_) {
            if (s->lease.mine)
                leaseEpoch_ = s->lease.epoch;
            else
                stopHolding();
        }
        emit(LiveSessionEvent::leaseChanged(s->lease));
    } else if (const auto* a = message.as<M::LeaseAcquired>()) {
        // Answers are matched by request ID. A late one, for example after doRelease has cleared
        // the pending request, is ignored and does not start holding.
        if (pendingReqID_ != a->reqID)
            return;
        pendingReqID_.reset();
        holdToken_ = a->holdToken;
        beginHolding(a->epoch);
        emit(LiveSessionEvent::leaseAcquired(a->epoch, a->holdToken));
    } else if (const auto* d = message.as<M::LeaseDenied>()) {
        if (pendingReqID_ != d->reqID)
            return;
        pendingReqID_.reset();
        emit(LiveSessionEvent::leaseDenied(d->reason));
    } else if (const auto* l = message.as<M::LeaseLost>()) {
        stopHolding();
        holdToken_.reset();
        emit(LiveSessionEvent::leaseLost(l->reason, l->epoch));
    } else if (const auto* p = message.as<M::PauseStatus>()) {
        emit(LiveSessionEvent::pause(p->turns, p->jobs, p->queued));
    } else if (const auto* e = message.as<M::Error>()) {
        // The first busy answer to the pending request is retried quietly with the same ID; a
        // second one is reported as a denial. A busy error for another request falls through to
        // the general error event.
        if (e->code == "busy" && e->reqID && pendingReqID_ == e->reqID) {
            if (!busyRetried_) {
                busyRetried_ = true;
                retryAcquire(*e->reqID);
            } else {
                pendingReqID_.reset();
                emit(LiveSessionEvent::leaseDenied("busy"));
            }
            return;
        }
        emit(LiveSessionEvent::daemonError(e->code));
        // Most daemon errors are only reported. A failed ticket closes the session with its own
        // reason, and any error after which the guard counts the handshake as ended closes it with
        // the generic one.
        if (e->code == "ticket-failed")
            end(LiveCloseReason::of(CK::ticketFailed));
        else if (guard_.state() == LiveHandshakeGuard::State::ended)
            end(LiveCloseReason::of(CK::generic));
    } else if (message.as<M::Bye>()) {
        end(LiveCloseReason::of(CK::byUser));
    }
}

Async<void> ZentLiveSession::setQuality(LiveQualityProfile quality) {
    // Built before the await: g++ 12 mishandles temporaries inside a co_await's operands.
    std::function<void(ZentLiveSession&)> step = [quality](ZentLiveSession& s) {
        s.enqueue(FT::control, LiveControl::qualitySet(quality));
    };
    co_await onStrand(std::move(step));
}

Async<std::shared_ptr<LiveFramebuffer>> ZentLiveSession::framebuffer() {
    auto self = shared_from_this();
    std::function<Async<std::shared_ptr<LiveFramebuffer>>()> body =
        [self]() -> Async<std::shared_ptr<LiveFramebuffer>> { co_return self->rfb_.framebuffer(); };
    co_return co_await isolated(std::move(body));
}

Async<RFBClient::Stats> ZentLiveSession::decodeStats() {
    auto self = shared_from_this();
    std::function<Async<RFBClient::Stats>()> body = [self]() -> Async<RFBClient::Stats> {
        co_return self->rfb_.stats();
    };
    co_return co_await isolated(std::move(body));
}

// All fields are copied in one step on the strand without suspending, so they belong together:
// holding_ and leaseEpoch_, for instance, cannot come from different moments.
Async<ZentLiveSession::Snapshot> ZentLiveSession::snapshot() {
    auto self = shared_from_this();
    std::function<Async<Snapshot>()> body = [self]() -> Async<Snapshot> {
        co_return Snapshot{self->streamID_, self->openResult_, self->isClosed_,  self->welcomed_,
                           self->holding_,  self->holdToken_,  self->leaseEpoch_};
    };
    co_return co_await isolated(std::move(body));
}

// ---- Lease and input -----------------------------------------------------------------------------

Async<void> ZentLiveSession::acquireLease() {
    // Built before the await: g++ 12 mishandles temporaries inside a co_await's operands.
    std::function<void(ZentLiveSession&)> step = [](ZentLiveSession& s) { s.doAcquire(); };
    co_await onStrand(std::move(step));
}

void ZentLiveSession::doAcquire() {
    // Does nothing before the welcome, after the close, while holding, or while a request is
    // pending, so repeated calls send one request.
    if (!welcomed_ || isClosed_ || holding_ || pendingReqID_)
        return;
    // Nine random bytes are 72 bits, which make exactly 12 base64url characters with no padding.
    pendingReqID_ = liveBase64URL(deps_.randomBytes(9));
    busyRetried_ = false;
    enqueue(FT::control, LiveControl::leaseAcquire(*pendingReqID_));
}

Async<void> ZentLiveSession::releaseLease(LiveControl::ReleaseReason reason) {
    // Built before the await: g++ 12 mishandles temporaries inside a co_await's operands.
    std::function<void(ZentLiveSession&)> step = [reason](ZentLiveSession& s) { s.doRelease(reason); };
    co_await onStrand(std::move(step));
}

// Gives the lease back. A pending request is forgotten even when nothing is held, which also stops
// a waiting busy retry.
void ZentLiveSession::doRelease(LiveControl::ReleaseReason reason) {
    if (isClosed_)
        return;
    pendingReqID_.reset();
    if (!holding_)
        return;
    // The key and button releases are queued ahead of the lease release, so they reach the desk
    // while the lease still stands. In the other order, keys could stay pressed there.
    Bytes releases = pipeline_.releaseAll();
    if (!releases.empty())
        enqueue(FT::rfb, releases);
    enqueue(FT::control, LiveControl::leaseRelease(leaseEpoch_, reason));
    holding_ = false;
    renewTask_.cancel();
    renewTask_ = {};
    // Clearing the flag lets a later hold schedule its own tick. A tick still sleeping from this
    // hold returns without sending if nothing is held when it wakes.
    tickScheduled_ = false;
    holdToken_.reset();
}

Async<void> ZentLiveSession::input(std::vector<LiveInputEvent> events) {
    // Built before the await: g++ 12 mishandles temporaries inside a co_await's operands.
    std::function<void(ZentLiveSession&)> step = [events = std::move(events)](ZentLiveSession& s) {
        s.doInput(events);
    };
    co_await onStrand(std::move(step));
}

// Input without the lease is dropped silently. Accepted events wait in the pipeline for the next
// tick, and the time noted here restarts the idle time that renewals report.
void ZentLiveSession::doInput(const std::vector<LiveInputEvent>& events) {
    if (!holding_ || isClosed_ || events.empty())
        return;
    pipeline_.append(events);
    lastInputAt_ = now();
    scheduleTick();
}

Async<void> ZentLiveSession::paste(std::string text, bool terminalStyle) {
    // Built before the await: g++ 12 mishandles temporaries inside a co_await's operands.
    std::function<void(ZentLiveSession&)> step = [text = std::move(text), terminalStyle](ZentLiveSession& s) {
        // Unlike plain input, a paste without the lease is an error. It is thrown after the close
        // too, because end clears holding_.
        if (!s.holding_)
            throw LiveInputError::notHolding;
        s.doInput(LiveInputPipeline::pasteEvents(text, terminalStyle));
    };
    co_await onStrand(std::move(step));
}

Async<void> ZentLiveSession::keepControl() {
    // Built before the await: g++ 12 mishandles temporaries inside a co_await's operands.
    std::function<void(ZentLiveSession&)> step = [](ZentLiveSession& s) {
        // Repeats the last pointer position with the same buttons, which counts as fresh input
        // without moving the pointer. A position of 0,0 is taken as no pointer yet and replaced by
        // the centre, 960,540 on a 1920 by 1080 screen; without a framebuffer it stays 0,0.
        auto [x, y] = s.pipeline_.lastPointer();
        if (x == 0 && y == 0) {
            if (auto framebuffer = s.rfb_.framebuffer()) {
                x = framebuffer->width() / 2;
                y = framebuffer->height() / 2;
            }
        }
        s.doInput({LiveInputEvent::pointer(x, y, s.pipeline_.buttons())});
    };
    co_await onStrand(std::move(step));
}

// Starts a hold and its renewal loop. The old loop is cancelled first so that two never renew side
// by side, and the idle time starts from zero.
void ZentLiveSession::beginHolding(std::int64_t epoch) {
    holding_ = true;
    leaseEpoch_ = epoch;
    lastInputAt_ = now();
    renewTask_.cancel();
    std::weak_ptr<ZentLiveSession> weak = weak_from_this();
    auto* sleeper = deps_.sleeper;
    const auto interval = seconds(deps_.renewInterval);
    renewTask_ = Runtime::spawn(strand(), [weak, sleeper, interval]() -> Async<void> {
        for (;;) {
            co_await sleeper->sleep(interval);
            auto self = weak.lock();
            if (!self)
                co_return;
            // This check skips a renewal but does not end the loop; that is done by cancelling
            // renewTask_ or by the session going away.
            if (!self->holding_ || self->isClosed_)
                continue;
            const auto idle =
                self->lastInputAt_ ? self->now() - *self->lastInputAt_ : std::chrono::nanoseconds(0);
            // The session's clock is wall time and can be set back, which would make the idle time
            // negative; it is then reported as 0. Input 3.2 s ago is reported as 3200.
            const auto idleMs = std::max<std::int64_t>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(idle).count());
            if (self->outbox_)
                self->outbox_->send(
                    Outgoing{FT::control, LiveControl::leaseRenew(self->leaseEpoch_, idleMs)});
        }
    });
}

// Ends a hold on this side only, for when the desk has already taken the lease. The hold token is
// left alone, so a caller that wants it gone must reset it.
void ZentLiveSession::stopHolding() {
    holding_ = false;
    renewTask_.cancel();
    renewTask_ = {};
    (void)pipeline_.releaseAll(); // the lease is gone: nothing is sent, pressed keys are forgotten
    tickScheduled_ = false;
}

void ZentLiveSession::retryAcquire(const std::string& reqID) {
    std::weak_ptr<ZentLiveSession> weak = weak_from_this();
    auto* sleeper = deps_.sleeper;
    const auto delay = seconds(deps_.busyRetryDelay);
    tasks_.push_back(Runtime::spawn(strand(), [weak, sleeper, delay, reqID]() -> Async<void> {
        co_await sleeper->sleep(delay);
        auto self = weak.lock();
        // The wait may have outlived the request. A release, an answer or a newer request changes
        // pendingReqID_, and then no retry is sent.
        if (!self || self->isClosed_ || self->pendingReqID_ != reqID)
            co_return;
        self->enqueue(FT::control, LiveControl::leaseAcquire(reqID));
    }));
}

// Batches input: the first event starts a timer, and events that arrive before it fires join the
// same batch. The flag keeps it to one timer at a time.
void ZentLiveSession::scheduleTick() {
    if (tickScheduled_ || !pipeline_.hasPending())
        return;
    tickScheduled_ = true;
    std::weak_ptr<ZentLiveSession> weak = weak_from_this();
    auto* sleeper = deps_.sleeper;
    const auto tick = seconds(deps_.inputTick);
    tasks_.push_back(Runtime::spawn(strand(), [weak, sleeper, tick]() -> Async<void> {
        co_await sleeper->sleep(tick);
        auto self = weak.lock();
        if (!self)
            co_return;
        // Must be cleared before the scheduleTick call below, which would otherwise return at once
        // and leave the rest of the input waiting for a new event.
        self->tickScheduled_ = false;
        if (self->isClosed_ || !self->holding_)
            co_return;
        auto drained = self->pipeline_.drain(LiveInputPipeline::maxEventsPerTick);
        if (!drained.bytes.empty())
            self->enqueue(FT::rfb, drained.bytes);
        // One tick drains at most maxEventsPerTick, so a long paste is spread over several ticks
        // instead of going out at once.
        if (drained.more)
            self->scheduleTick();
    }));
}

// ---- Teardown ------------------------------------------------------------------------------------

Async<void> ZentLiveSession::stop() {
    // Built before the await: g++ 12 mishandles temporaries inside a co_await's operands.
    std::function<void(ZentLiveSession&)> step = [](ZentLiveSession& s) {
        // Says bye and gives the lease back, which also clears the hold token.
        s.end(LiveCloseReason::of(CK::byUser), true, true);
    };
    co_await onStrand(std::move(step));
}

Async<void> ZentLiveSession::suspend() {
    // Built before the await: g++ 12 mishandles temporaries inside a co_await's operands.
    std::function<void(ZentLiveSession&)> step = [](ZentLiveSession& s) {
        // Says bye but keeps the lease and hold token, so that a later session can present the
        // token as its resume token. Pressed keys are still released.
        s.end(LiveCloseReason::of(CK::byUser), true, false);
    };
    co_await onStrand(std::move(step));
}

// The one way a session closes. The first reason wins and later calls return at once, so the
// failure paths may call it without checking. It does not suspend: sending the last frames is left
// to a separate task.
void ZentLiveSession::end(LiveCloseReason reason, bool sendBye, bool releaseLease) {
    if (isClosed_)
        return;
    // Last frames make sense only after the welcome and with a cipher to seal them; otherwise the
    // session is torn down at once, even on stop.
    const bool lastFrames = sendBye && welcomed_ && cipher_;
    if (lastFrames) {
        draining_ = true;
        if (holding_) {
            Bytes releases = pipeline_.releaseAll();
            if (!releases.empty())
                queueRaw(FT::rfb, std::move(releases));
            if (releaseLease) {
                queueRaw(FT::control,
                         LiveControl::leaseRelease(leaseEpoch_, LiveControl::ReleaseReason::closed));
                holdToken_.reset();
            }
        }
        queueRaw(FT::control, LiveControl::bye());
    }
    renewTask_.cancel();
    renewTask_ = {};
    holding_ = false;
    isClosed_ = true;
    // Finishing takes no new items but lets the sender work through those already queued, after
    // which it stops and sets senderDone_.
    if (outbox_)
        outbox_->finish();
    // The list may include the task that called end, such as the relay loop or the ping.
    for (auto& task : tasks_)
        task.cancel();
    tasks_.clear();

    if (lastFrames) {
        // The last frames leave while the sender drains, for at most drainLimit; then the relay is
        // closed, the sender cancelled and the keys destroyed whatever the relay did. This task holds
        // the sender, the relay and the cipher, not the session.
        const zent::ZentTiming timing{deps_.clock, deps_.sleeper};
        Runtime::spawn(strand(),
                       [done = senderDone_, sender = senderTask_, relay = relay_, cipher = cipher_,
                        timing]() -> Async<void> {
                           std::function<Async<void>()> drained = [done]() -> Async<void> {
                               co_await done.wait();
                           };
                           bool finished = false;
                           try {
                               finished = co_await zent::ZentDeadline::raceOperation(
                                   timing, std::chrono::duration_cast<std::chrono::nanoseconds>(drainLimit),
                                   std::move(drained));
                           } catch (...) {
                               // Counts as not drained: the sender is cancelled below before the relay
                               // closes.
                           }
                           if (!finished)
                               sender.cancel();
                           if (relay)
                               relay->close(1000, "bye");
                           // Comes last because the sender seals with this cipher until it has
                           // drained or been cancelled.
                           if (cipher)
                               cipher->destroy();
                       });
    } else {
        // With nothing left to deliver, the sender is stopped before the relay and the keys it
        // uses are taken away.
        senderTask_.cancel();
        closeRelay(1000, "bye");
        if (cipher_)
            cipher_->destroy();
    }
    // The stream ID is set even when attach failed, so the factory hears of the end in that case
    // too.
    if (streamID_)
        factory_.socketClosed(*streamID_);
    // The closed event must precede finish, and it is the last event the owner receives.
    emit(LiveSessionEvent::closed(std::move(reason)));
    events_.finish();
}

} // namespace zentrova::zentlive
