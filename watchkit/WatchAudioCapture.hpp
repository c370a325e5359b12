#pragma once
// The stop rules of a spoken reply being recorded on the watch: the meter level from the recorder's
// readings, and when recording stops (the speaker fell silent, the maximum length, nobody spoke).
// Reads no clock: every operation receives the current time.

#include "watchkit/WatchDate.hpp"

#include <optional>

namespace zentrova::watch {

struct WatchAudioCapture {
    static constexpr double silence = 1.2;
    static constexpr double maxDuration = 60;
    static constexpr double idleTimeout = 8;
    static constexpr float speechThreshold = -38.0f;
    static constexpr double minVoiced = 0.3;
    /// The most time one reading credits, so a stalled meter cannot fake speech.
    static constexpr double maxCredit = 0.5;

    enum class Stop { speechEnded, maxLength, noSpeech };

    std::optional<WatchTime> startedAt;
    std::optional<WatchTime> lastVoiceAt;
    double voicedTime = 0;
    std::optional<Stop> stopped;
    /// The meter level in [0, 1].
    double level = 0;

    bool hasSpeech() const { return voicedTime >= minVoiced; }
    void begin(WatchTime at);
    /// One level reading in decibels (0 dB full scale).
    void meter(float db, WatchTime at);
    /// The reason to stop, reported once.
    std::optional<Stop> tick(WatchTime at);

    friend bool operator==(const WatchAudioCapture&, const WatchAudioCapture&) = default;

private:
    std::optional<WatchTime> lastMeterAt_;
};

} // namespace zentrova::watch
