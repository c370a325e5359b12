// The desk viewer against the real RFB server: fixtures painted on the server's display
// (testing/deskpainter) arrive in the session's framebuffer as drawn, a resize arrives in either
// desktop-size form, and pointer, keys and paste reach the X server.

#include "platform/SecureRandom.hpp"
#include "testing/DeskPainter.hpp"
#include "testing/DeskServer.hpp"
#include "zentlive/LiveKeyboard.hpp"
#include "zentlive/ZentLiveSession.hpp"
#include "zentlive/tests/LiveDeskStandIn.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

using namespace std::chrono_literals;
using namespace zentrova::domain;
using namespace zentrova::zent;
using namespace zentrova::zentlive;
using zentrova::platform::Async;
using zentrova::platform::Json;
using zentrova::platform::MainQueue;
using zentrova::platform::Runtime;
using zentrova::testing::DeskPainter;
using zentrova::zentlive::livetest::LiveDeskStandIn;
using zentrova::zentlive::livetest::LiveDeskVisit;
using Bytes = std::vector<std::uint8_t>;
using ViewerKind = LiveSessionEvent::Kind;

namespace {

/// How far the framebuffer is from the display, over blue, green and red.
struct LiveViewerDifference {
    bool sameSize = false;
    int largest = 0;
    double mean = 0;
};

LiveViewerDifference liveViewerCompare(const LiveFramebuffer& frame, const DeskPainter::Picture& picture) {
    return frame.withPixels([&](const std::uint8_t* pixels, int width, int height) {
        LiveViewerDifference d;
        if (width != picture.width || height != picture.height)
            return d;
        d.sameSize = true;
        std::uint64_t total = 0;
        const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        for (std::size_t i = 0; i < count; ++i)
            for (std::size_t c = 0; c < 3; ++c) {
                const int diff = std::abs(int{pixels[i * 4 + c]} - int{picture.bgrx[i * 4 + c]});
                d.largest = std::max(d.largest, diff);
                total += static_cast<std::uint64_t>(diff);
            }
        d.mean = static_cast<double>(total) / static_cast<double>(count * 3);
        return d;
    });
}

/// The real server, the relay, the stand-in (with its script) and the painter, and one session that
/// has been welcomed and has a framebuffer.
struct LiveViewerDesk {
    zentrova::testing::DeskServer vnc;
    zentrova::testing::LocalRelay relay;
    Bytes machineKey = zentrova::platform::SecureRandom::bytes(32);
    LiveDeskStandIn desk;
    DeskPainter painter;
    MainQueue queue;
    std::unique_ptr<LiveDeskVisit> visit;

    /// With ZV_LIVE_RECORD_DIR set, the stand-in keeps what the server sent in <dir>/<recordAs>.rfb
    /// (the fuzz seeds of the RFB client come from there).
    LiveViewerDesk(int width, int height, Json script, const std::string& recordAs = {})
        : vnc(width, height)
        , desk(relay.baseURL(), machineKey, vnc.port(), width, height)
        , painter(vnc.display()) {
        if (const char* dir = std::getenv("ZV_LIVE_RECORD_DIR"); dir && !recordAs.empty())
            script["record"] = std::string(dir) + "/" + recordAs + ".rfb";
        desk.post("/script", script.dump());
        visit = std::make_unique<LiveDeskVisit>(queue, relay, desk, machineKey, 5);
        if (!queue.runUntil([&] { return visit->count(ViewerKind::frameUpdated) > 0 || visit->ended; },
                            20s) ||
            visit->ended)
            throw std::runtime_error("the session saw no first update");
    }
    ~LiveViewerDesk() {
        if (!visit->ended) {
            visit->act(queue, [](ZentLiveSession& s) { return s.stop(); });
            queue.runUntil([&] { return visit->ended; }, 10s);
            queue.runUntil([] { return false; }, 300ms); // the last frames leave
        }
    }

    std::shared_ptr<LiveFramebuffer> framebuffer() {
        std::shared_ptr<LiveFramebuffer> out;
        bool done = false;
        Runtime::spawn(queue.executor(), [&, s = visit->session]() -> Async<void> {
            out = co_await s->framebuffer();
            done = true;
        });
        queue.runUntil([&] { return done; }, 5s);
        return out;
    }

    /// Waits until the frame shows the display within `largest` per channel (and a mean within
    /// `mean`); the last difference seen.
    LiveViewerDifference settle(int largest, double mean) {
        const auto picture = painter.dump();
        LiveViewerDifference d;
        queue.runUntil(
            [&] {
                auto frame = framebuffer();
                d = frame ? liveViewerCompare(*frame, picture) : LiveViewerDifference{};
                return d.sameSize && d.largest <= largest && d.mean <= mean;
            },
            10s);
        return d;
    }

    void input(std::vector<LiveInputEvent> events) {
        visit->act(queue, [events = std::move(events)](ZentLiveSession& s) { return s.input(events); });
        queue.runUntil([] { return false; }, 300ms);
    }
};

// Fixtures for a 640 × 480 desk: fills, patterns of two and of many colours, a gradient, a noisy
// photo-like area and a moved region.
const char* const liveViewerFixtures[] = {
    "fill 0 0 640 480 204060",    "fill 40 30 200 120 ff8000", "two 300 40 160 96 ffffff 000000",
    "many 40 200 240 120 12",     "gradient 320 200 256 160",  "noise 0 380 640 100 7",
    "copy 40 30 200 120 400 300", "copy 300 40 160 96 310 50",
};

} // namespace

TEST(LiveDeskViewerIntegrationTest, PaintedFixturesArriveAsDrawn) {
    struct Mode {
        const char* name;
        Json drop;
        int largest;
        double mean;
    };
    // Raw and lossless Tight must be exact; the JPEG level the client asks for is the lowest, so
    // its pictures are only near the display (measured: at most 35 off in a channel, a mean of 1.8
    // over the whole desk).
    const Mode modes[] = {
        {"raw", Json::array({"tight"}), 0, 0},
        {"lossless-tight", Json::array({"jpeg"}), 0, 0},
        {"jpeg", Json::array(), 80, 4},
    };
    for (const auto& mode : modes) {
        LiveViewerDesk d(640, 480, {{"drop", mode.drop}}, mode.name);
        for (const char* fixture : liveViewerFixtures) {
            d.painter.command(fixture);
            const auto diff = d.settle(mode.largest, mode.mean);
            EXPECT_TRUE(diff.sameSize) << mode.name << ": " << fixture;
            EXPECT_LE(diff.largest, mode.largest) << mode.name << ": " << fixture;
            EXPECT_LE(diff.mean, mode.mean) << mode.name << ": " << fixture;
        }
        EXPECT_FALSE(d.visit->ended) << mode.name;
    }
}

TEST(LiveDeskViewerIntegrationTest, AResizeArrivesInEitherDesktopSizeForm) {
    for (bool extended : {true, false}) {
        LiveViewerDesk d(640, 480, {{"drop", extended ? Json::array() : Json::array({"extdesktop"})}});
        const std::string display = d.vnc.display();
        const auto before = d.visit->events.size();
        ASSERT_EQ(std::system(("xrandr -display " + display + " -s 800x600 >/dev/null 2>&1").c_str()), 0)
            << "xrandr (package x11-xserver-utils) is missing or failed";
        auto resizes = [&] {
            std::vector<LiveSessionEvent> out;
            for (std::size_t i = before; i < d.visit->events.size(); ++i)
                if (d.visit->events[i].kind == ViewerKind::resized)
                    out.push_back(d.visit->events[i]);
            return out;
        };
        const auto resizedTo800 = LiveSessionEvent::resized(800, 600);
        ASSERT_TRUE(d.queue.runUntil(
            [&] {
                auto r = resizes();
                return (!r.empty() && r.back() == resizedTo800) || d.visit->ended;
            },
            10s))
            << extended;
        d.queue.runUntil([] { return false; }, 300ms);
        // The server may announce a layout more than once (the old one among them); the last word is
        // the new size.
        for (const auto& e : resizes())
            EXPECT_TRUE(e == resizedTo800 || e == LiveSessionEvent::resized(640, 480))
                << e.width << "x" << e.height;
        EXPECT_EQ(resizes().back(), resizedTo800);
        // Later updates cover the new size.
        d.painter.command("fill 0 0 800 600 336699");
        d.painter.command("two 600 400 200 200 ff0000 00ff00");
        const auto diff = d.settle(0, 0);
        EXPECT_TRUE(diff.sameSize) << extended;
        EXPECT_EQ(diff.largest, 0) << extended;
    }
}

TEST(LiveDeskViewerIntegrationTest, PointerKeysAndPasteReachTheServerAndNothingStaysHeld) {
    LiveViewerDesk d(640, 480, {{"drop", Json::array()}});
    d.painter.command("window");
    d.visit->act(d.queue, [](ZentLiveSession& s) { return s.acquireLease(); });
    ASSERT_TRUE(d.queue.runUntil(
        [&] { return d.visit->count(ViewerKind::leaseAcquired) > 0 || d.visit->ended; }, 10s));

    d.input({LiveInputEvent::pointer(123, 45, 0)});
    EXPECT_EQ(d.painter.command("pointer"), "123 45 0");
    d.input({LiveInputEvent::pointer(200, 100, 1), LiveInputEvent::pointer(200, 100, 0)});
    EXPECT_EQ(d.painter.typed().second, 1);

    // A sticky Ctrl holds around the next character only. (A sticky Shift is no test here: the
    // server types the keysym it is given, so Shift with "a" still gives "a".)
    LiveKeyboard keyboard;
    keyboard.toggleSticky(LiveModifier::ctrl);
    auto keys = keyboard.type("ab c");
    d.input(keys);
    EXPECT_EQ(d.painter.typed().first, "\x01"
                                       "b c");

    d.visit->act(d.queue, [](ZentLiveSession& s) { return s.paste("pasted from the phone", false); });
    d.queue.runUntil([] { return false; }, 500ms);
    EXPECT_EQ(d.painter.clipboard(), "pasted from the phone");

    // A key and a button left down are released with the lease.
    d.input({LiveInputEvent::key(0xffe3, true), LiveInputEvent::pointer(10, 10, 4)});
    EXPECT_NE(d.painter.command("held"), "0 0");
    d.visit->act(d.queue,
                 [](ZentLiveSession& s) { return s.releaseLease(LiveControl::ReleaseReason::user); });
    d.queue.runUntil([] { return false; }, 500ms);
    EXPECT_EQ(d.painter.command("held"), "0 0");
}
