#pragma once
// One visit to one desk from the phone: open the desk through the assistant, derive the stream keys,
// dial the relay, run the screen protocol over the encrypted frames, follow the control lease and
// send input while holding it. Everything reaches the owner as `events`, which end with exactly one
// `closed`. The session is an actor: the sender task holds it until the teardown has drained the
// outgoing queue (at most `drainLimit`); the relay loop, keep-alive, renew, busy retry and input
// ticks hold it weakly and run on its strand. Intervals run on the injected sleeper.

#include "platform/runtime/Actor.hpp"
#include "platform/runtime/AsyncChannel.hpp"
#include "platform/runtime/Clock.hpp"
#include "platform/runtime/OneShotEvent.hpp"
#include "platform/runtime/Runtime.hpp"
#include "platform/runtime/Sleeper.hpp"
#include "zent/ZentClient.hpp"
#include "zentlive/LiveControl.hpp"
#include "zentlive/LiveInputPipeline.hpp"
#include "zentlive/LiveKeySchedule.hpp"
#include "zentlive/LiveOpen.hpp"
#include "zentlive/LiveRelay.hpp"
#include "zentlive/LiveSessionEvent.hpp"
#include "zentlive/RFBClient.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::zentlive {

class ZentLiveSession final : public platform::Actor, public std::enable_shared_from_this<ZentLiveSession> {
public:
    struct Viewport {
        std::int64_t width = 0;
        std::int64_t height = 0;
    };

    struct Config {
        std::string machineID;
        std::string assistant;
        std::string deviceID;
        LiveQualityProfile quality = LiveQualityProfile::smooth;
        Viewport viewport;
        platform::Bytes machineKey;
        std::string serverURL;
        std::function<std::string()> bearerToken;
        std::optional<std::string> resumeToken;
    };

    struct Dependencies {
        zent::ZentClient client;
        LiveRelayDial dial;
        /// The clock (`now`) and the sleeper every interval waits on.
        platform::Clock* clock = nullptr;
        platform::Sleeper* sleeper = nullptr;
        std::function<platform::Bytes(std::size_t)> randomBytes;
        double pingInterval = 0;
        double renewInterval = 0;
        double inputTick = 0;
        double busyRetryDelay = 0;
    };

    /// How long the teardown waits for its last frames to leave before it closes the relay anyway.
    static constexpr std::chrono::seconds drainLimit{5};
    /// How long a session whose send failed waits for the relay to say why the link went (its
    /// close, which the read side reports) before it ends as disconnected.
    static constexpr std::chrono::seconds relayVerdictLimit{2};
    /// The stream factory's expiry of a minted stream id, in seconds.
    static constexpr double streamExpirySeconds = 30;

    /// A session on its own strand of `executor` (the shared pool when empty).
    static std::shared_ptr<ZentLiveSession> make(Config config, Dependencies dependencies,
                                                 platform::Executor executor = {});
    ~ZentLiveSession() override;

    /// The events; readable from any thread, without entering the actor.
    platform::AsyncChannel<LiveSessionEvent> events() const { return events_; }

    platform::Async<void> start();
    platform::Async<void> setQuality(LiveQualityProfile quality);
    platform::Async<void> acquireLease();
    platform::Async<void> releaseLease(LiveControl::ReleaseReason reason);
    platform::Async<void> input(std::vector<LiveInputEvent> events);
    /// Throws LiveInputError (notHolding without the lease; the pipeline's own errors).
    platform::Async<void> paste(std::string text, bool terminalStyle);
    platform::Async<void> keepControl();
    /// Leaves the desk and gives up control.
    platform::Async<void> stop();
    /// Leaves the desk and keeps control: `holdToken` stays readable for the next session's resume.
    platform::Async<void> suspend();

    platform::Async<std::shared_ptr<LiveFramebuffer>> framebuffer();
    platform::Async<RFBClient::Stats> decodeStats();

    struct Snapshot {
        std::optional<std::string> streamID;
        std::optional<LiveOpenResult> openResult;
        bool isClosed = false;
        bool welcomed = false;
        bool holding = false;
        std::optional<std::string> holdToken;
        std::int64_t leaseEpoch = 0;
    };
    /// The readable fields, as they are now.
    platform::Async<Snapshot> snapshot();

private:
    struct Outgoing {
        LiveStream::FrameType type;
        platform::Bytes payload;
    };

    ZentLiveSession(Config config, Dependencies dependencies, platform::Executor executor);
    platform::Async<void> onStrand(std::function<void(ZentLiveSession&)> step);

    // Start and attach.
    platform::Async<void> startSteps();
    bool attach(const LiveOpenResult& result, const LiveKeySchedule::EphemeralKeyPair& keys,
                const platform::Bytes& phonePub);
    // Frame traffic.
    void startOutbox();
    platform::Async<void> runSender(platform::AsyncChannel<Outgoing> channel);
    void startRelayLoop();
    void startPing();
    /// After a failed send: ends the session as disconnected unless the relay's close ends it first.
    void awaitRelayVerdict();
    void enqueue(LiveStream::FrameType type, const platform::Bytes& payload);
    void queueRaw(LiveStream::FrameType type, platform::Bytes payload);
    void onRelayEvent(const LiveRelayEvent& event);
    void receive(const platform::Bytes& bytes);
    void apply(const LiveDaemonMessage& message);
    void closeRelay(int code, const std::string& reason);
    // Lease and input.
    void doAcquire();
    void doRelease(LiveControl::ReleaseReason reason);
    void doInput(const std::vector<LiveInputEvent>& events);
    void beginHolding(std::int64_t epoch);
    void stopHolding();
    void retryAcquire(const std::string& reqID);
    void scheduleTick();
    // Teardown.
    void end(LiveCloseReason reason, bool sendBye = false, bool releaseLease = true);
    void emit(LiveSessionEvent event) { events_.send(std::move(event)); }
    platform::Clock::WallTime now() const { return deps_.clock->now(); }
    std::chrono::nanoseconds seconds(double value) const;

    platform::AsyncChannel<LiveSessionEvent> events_;
    const Config config_;
    const Dependencies deps_;
    LiveStreamFactory factory_{streamExpirySeconds};
    std::optional<std::string> streamID_;
    std::optional<LiveOpenResult> openResult_;
    bool isClosed_ = false;
    bool welcomed_ = false;
    RFBClient rfb_;
    std::shared_ptr<LiveStreamCipher> cipher_;
    std::shared_ptr<LiveRelayConnection> relay_;
    LiveHandshakeGuard guard_;
    std::optional<platform::AsyncChannel<Outgoing>> outbox_;
    std::vector<platform::TaskHandle> tasks_;
    platform::TaskHandle senderTask_;
    platform::OneShotEvent senderDone_;
    bool draining_ = false;
    std::optional<platform::Clock::WallTime> lastSentAt_;
    bool started_ = false;
    LiveInputPipeline pipeline_;
    bool holding_ = false;
    std::optional<std::string> holdToken_;
    std::int64_t leaseEpoch_ = 0;
    std::optional<std::string> pendingReqID_;
    bool busyRetried_ = false;
    bool tickScheduled_ = false;
    platform::TaskHandle renewTask_;
    std::optional<platform::Clock::WallTime> lastInputAt_;
};

} // namespace zentrova::zentlive
