/*
 * Runs one recording as a small state machine: begin resets it, meter adds up voiced time from
 * level readings, and tick turns that total into a stop reason, after which both do nothing until
 * the next begin.
 */
#include "watchkit/WatchAudioCapture.hpp"

#include <algorithm>
#include <chrono>

namespace zentrova::watch {

namespace {

double watchCaptureSeconds(WatchTime from, WatchTime to) {
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

void WatchAudioCapture::begin(WatchTime at) {
    *this = WatchAudioCapture();
    startedAt = at;
}

void WatchAudioCapture::meter(float db, WatchTime at) {
    if (!startedAt || stopped)
        return;
    // Maps -60 to 0 dB onto 0 to 1, so -30 dB gives 0.5.
    const float scaled = db < 0 ? (std::max(db, -60.0f) + 60.0f) / 60.0f : 1.0f;
    level = static_cast<double>(scaled);
    // The first reading credits nothing, having no predecessor; a loud one 2 s after the last
    // credits 0.5.
    const double credit = lastMeterAt_ ? std::min(watchCaptureSeconds(*lastMeterAt_, at), maxCredit) : 0;
    lastMeterAt_ = at;
    if (db >= speechThreshold) {
        voicedTime += credit;
        lastVoiceAt = at;
    }
}

std::optional<WatchAudioCapture::Stop> WatchAudioCapture::tick(WatchTime at) {
    if (!startedAt || stopped)
        return std::nullopt;
    const double elapsed = watchCaptureSeconds(*startedAt, at);
    std::optional<Stop> stop;
    // Tested first so that unbroken speech still ends at 60 s.
    if (elapsed >= maxDuration)
        stop = hasSpeech() ? Stop::maxLength : Stop::noSpeech;
    else if (!hasSpeech()) {
        if (elapsed >= idleTimeout)
            stop = Stop::noSpeech;
    } else if (lastVoiceAt && watchCaptureSeconds(*lastVoiceAt, at) >= silence)
        stop = Stop::speechEnded;
    stopped = stop;
    return stop;
}

} // namespace zentrova::watch
