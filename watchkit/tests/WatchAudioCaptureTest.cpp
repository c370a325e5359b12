#include "watchkit/WatchAudioCapture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace zentrova::watch {
namespace {

using Stop = WatchAudioCapture::Stop;

WatchTime captureAt(double seconds) {
    return WatchTime(std::chrono::duration_cast<WatchTime::duration>(
        std::chrono::duration<double>(1'777'000'000.0 + seconds)));
}

/// A scripted recording: level readings and ticks with their times, in order.
struct CaptureStep {
    double at;
    std::optional<float> db; // a reading, else a tick
};

/// Feeds the steps and gives the first stop a tick reports, with the time it came.
std::optional<std::pair<Stop, double>> runCaptureTrack(WatchAudioCapture& capture,
                                                       const std::vector<CaptureStep>& steps) {
    capture.begin(captureAt(0));
    for (const auto& step : steps) {
        if (step.db)
            capture.meter(*step.db, captureAt(step.at));
        else if (const auto stop = capture.tick(captureAt(step.at)))
            return std::pair{*stop, std::round(step.at * 1000) / 1000}; // times to the millisecond
    }
    return std::nullopt;
}

/// Loud readings every 0.1 s from `from` to `to`, with a tick after each.
std::vector<CaptureStep> captureSpeech(double from, double to, float db = -20) {
    std::vector<CaptureStep> steps;
    for (int k = 0; from + k * 0.1 <= to + 1e-9; ++k) {
        const double t = from + k * 0.1;
        steps.push_back({t, db});
        steps.push_back({t, std::nullopt});
    }
    return steps;
}

std::vector<CaptureStep> captureTicks(std::vector<double> times) {
    std::vector<CaptureStep> steps;
    for (double t : times)
        steps.push_back({t, std::nullopt});
    return steps;
}

std::vector<CaptureStep> operator+(std::vector<CaptureStep> a, const std::vector<CaptureStep>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(WatchAudioCaptureTest, WholeRecordings) {
    struct Row {
        const char* name;
        std::vector<CaptureStep> steps;
        std::optional<std::pair<Stop, double>> expected;
    };
    const std::vector<Row> rows{
        {"speech then 1.2 s of silence", captureSpeech(1, 2) + captureTicks({3.1, 3.2}),
         std::pair{Stop::speechEnded, 3.2}},
        {"nobody speaks", captureSpeech(0, 2, -50) + captureTicks({7.9, 8.0}),
         std::pair{Stop::noSpeech, 8.0}},
        {"speech to the limit", captureSpeech(1, 60), std::pair{Stop::maxLength, 60.0}},
        {"threshold is speech", captureSpeech(1, 1.5, -38.0f) + captureTicks({2.6, 2.7}),
         std::pair{Stop::speechEnded, 2.7}},
        {"just below threshold", captureSpeech(1, 1.5, -38.01f) + captureTicks({7.9, 8}),
         std::pair{Stop::noSpeech, 8.0}},
        {"one loud reading alone", std::vector<CaptureStep>{{1, -10.0f}} + captureTicks({7.99, 8}),
         std::pair{Stop::noSpeech, 8.0}},
        {"silent after speech, first tick at 60 s",
         std::vector<CaptureStep>{{1, -10.0f}, {1.5, -10.0f}} + captureTicks({60}),
         std::pair{Stop::maxLength, 60.0}},
        {"too little speech by 60 s",
         std::vector<CaptureStep>{{1, -10.0f}, {1.2, -10.0f}} + captureTicks({60}),
         std::pair{Stop::noSpeech, 60.0}},
    };
    for (const auto& row : rows) {
        WatchAudioCapture capture;
        EXPECT_EQ(runCaptureTrack(capture, row.steps), row.expected) << row.name;
        if (row.expected) {
            EXPECT_EQ(capture.stopped, row.expected->first) << row.name;
        }
    }
}

TEST(WatchAudioCaptureTest, CreditLevelAndStopOnce) {
    WatchAudioCapture capture;
    capture.meter(-10, captureAt(0)); // before begin: ignored
    EXPECT_EQ(capture, WatchAudioCapture());
    EXPECT_EQ(capture.tick(captureAt(100)), std::nullopt);

    capture.begin(captureAt(0));
    capture.meter(-10, captureAt(1));
    EXPECT_EQ(capture.voicedTime, 0); // the first reading credits nothing
    capture.meter(-10, captureAt(3));
    EXPECT_DOUBLE_EQ(capture.voicedTime, 0.5); // a 2 s gap credits at most 0.5 s
    EXPECT_TRUE(capture.hasSpeech());

    struct LevelRow {
        float db;
        double level;
    };
    for (const auto& row : std::vector<LevelRow>{{-90, 0}, {-60, 0}, {-30, 0.5}, {0, 1}, {6, 1}}) {
        capture.meter(row.db, captureAt(3));
        EXPECT_DOUBLE_EQ(capture.level, row.level) << row.db;
    }

    WatchAudioCapture exact;
    exact.begin(captureAt(0));
    exact.meter(-10, captureAt(0));
    exact.meter(-10, captureAt(0.3));
    EXPECT_TRUE(exact.hasSpeech());
    exact.meter(-50, captureAt(0.4));
    EXPECT_EQ(exact.tick(captureAt(1.4)), std::nullopt);
    EXPECT_EQ(exact.tick(captureAt(1.5)), Stop::speechEnded);
    const auto level = exact.level;
    exact.meter(0, captureAt(1.6));
    EXPECT_EQ(exact.level, level); // after a stop readings change nothing
    EXPECT_EQ(exact.tick(captureAt(100)), std::nullopt);
    EXPECT_EQ(exact.stopped, Stop::speechEnded);
    exact.begin(captureAt(200));
    EXPECT_EQ(exact.stopped, std::nullopt);
    EXPECT_EQ(exact.voicedTime, 0);
    EXPECT_EQ(exact.startedAt, captureAt(200));
}

} // namespace
} // namespace zentrova::watch
